#pragma once

// Settings that only tests change, so that a hanging server costs a second instead of a minute
// and a test's own certificate authority can stand in for the system's trust store. They are
// process-wide and read when a CHttpClient is constructed; the product never sets them.
#include <QString>

struct HttpTestOverrides {
    int connectTimeoutMs = 0; // 0: the product's 60000 ms
    int receiveTimeoutMs = 0; // 0: the product's 60000 ms (rounded up to whole seconds)
    QString caBundle;         // a PEM file of trusted issuers; empty: the system's trust store
};

void SetHttpTestOverrides(const HttpTestOverrides& overrides);
HttpTestOverrides CurrentHttpTestOverrides();
