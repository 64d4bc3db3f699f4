#pragma once

// Certificates made by the test itself (P-256 keys, so making them is quick): a test authority
// and server certificates for a host name other than 127.0.0.1, one of them long expired and
// one issued by an authority nobody trusts.
#include <QString>

struct TestPki {
    QString caFile;                    // the trusted test authority (PEM)
    QString goodCert, goodKey;         // valid now, issued by the test authority
    QString expiredCert, expiredKey;   // issued by the test authority, expired days ago
    QString strangerCert, strangerKey; // valid now, issued by an authority not in caFile
};

// Writes the files into dir and returns their paths.
TestPki MakeTestPki(const QString& dir);
