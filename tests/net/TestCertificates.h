#pragma once

// Certificates made by the test itself (P-256 keys, so making them is quick): a test authority
// and server certificates. The good, expired, stranger and self-signed ones name "localhost" and
// the address 127.0.0.1 (so a host-name check alone never refuses them); the wrong-name one is
// valid and from the test authority but names another host only.
#include <QString>

struct TestPki {
    QString caFile;                        // the trusted test authority (PEM)
    QString goodCert, goodKey;             // valid now, issued by the test authority
    QString expiredCert, expiredKey;       // issued by the test authority, expired days ago
    QString strangerCert, strangerKey;     // valid now, issued by an authority not in caFile
    QString wrongNameCert, wrongNameKey;   // valid now, from the test authority, for another host
    QString selfSignedCert, selfSignedKey; // valid now, signed by its own key
};

// The names the good certificate carries, as subject-alternative-name entries.
constexpr const char* kTestCertHostName = "localhost";
constexpr const char* kTestCertAddress = "127.0.0.1";

// Writes the files into dir and returns their paths.
TestPki MakeTestPki(const QString& dir);
