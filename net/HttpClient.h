#pragma once

// The one component through which the system talks HTTP to the service. A worker thread builds
// its own client, makes one or a few requests in a row and destroys it; a client is never shared
// between threads. Both operations are synchronous and return a transport code
// (net/TransportCode.h): 0 when the exchange completed, whatever the HTTP status.
//
// The session is one libcurl easy handle kept for the client's life, so what libcurl caches per
// handle (the resolver's answers, the loaded trust store) serves every request of the client.
// Each request opens its own connection and closes it before the operation returns.
#include "platform/Types.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <string>

class CHttpClient {
public:
    CHttpClient();
    virtual ~CHttpClient();
    CHttpClient(const CHttpClient&) = delete;
    CHttpClient& operator=(const CHttpClient&) = delete;

    // POSTs body as UTF-8 with a Content-Type of JSON (isJson) or form encoding, adding header1
    // and header2 (complete header lines such as "sn:1234", empty for none) unless a header of
    // the same name is already present. On a completed exchange reply is replaced by the body
    // whatever the status; status is set once the reply's headers have arrived.
    DWORD HttpPost(const QString& url, const QString& body, std::string& reply, DWORD& status, bool isJson,
                   QString header1 = QString(), QString header2 = QString());
    // GETs url; reply is replaced only when the status is 200.
    DWORD HttpGet(const QString& url, std::string& reply, DWORD& status);

    // Releases the request of the current operation; the operations call it on every path.
    void CloseRequest();

    static std::string UnicodeToUtf8(const QString& text);
    static QString Utf8ToUnicode(const std::string& bytes);

private:
    struct Request;

    // body null: GET. headers: lines to add, each only if its name is not present yet.
    DWORD Exchange(const QString& url, const std::string* body, const QStringList& headers,
                   std::string& reply, DWORD& status);

    // libcurl has no connection object of its own: the connection lives inside the handle for
    // one request (CURLOPT_FORBID_REUSE closes it as the request ends), so the session and the
    // request object are all the client holds.
    void* m_pSession = nullptr;       // the libcurl easy handle (CURL*)
    std::unique_ptr<Request> m_pFile; // null between requests
};
