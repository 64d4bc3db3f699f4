#include "net/UrlDownload.h"

#include "net/CurlLibrary.h"
#include "net/TransportOptions.h"

#include <QFile>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Transfer {
    int fd = -1;
    std::int64_t maxBytes = 0;
    std::int64_t received = 0;
    std::int64_t writebackStarted = 0; // bytes already handed to the kernel's write-back
    bool tooLarge = false;
    bool writeFailed = false;
    CURL* curl = nullptr;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // Only a 200's body is the file; an error page is read and dropped (the result says 404 and
    // the like, the file is removed).
    long status = 0;
    Curl().easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200)
        return n;
    if (t->received + static_cast<std::int64_t>(n) > t->maxBytes) {
        t->tooLarge = true;
        return 0; // a short count stops the transfer
    }
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(t->fd, data + done, n - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            t->writeFailed = true;
            return 0;
        }
        done += static_cast<size_t>(w);
    }
    t->received += static_cast<std::int64_t>(n);
    // Start writing what arrived to the disk while the rest still comes in, so the sync before the
    // rename has little left to wait for. Advisory: a failure only leaves it to that sync.
    constexpr std::int64_t kWritebackStep = 4 << 20;
    if (t->received - t->writebackStarted >= kWritebackStep) {
        ::sync_file_range(t->fd, t->writebackStarted, t->received - t->writebackStarted,
                          SYNC_FILE_RANGE_WRITE);
        t->writebackStarted = t->received;
    }
    return n;
}

// Stops the transfer before any byte is written when the announced size is already too large.
int OnProgress(void* user, curl_off_t dlTotal, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (dlTotal > t->maxBytes) {
        t->tooLarge = true;
        return 1;
    }
    return 0;
}

DWORD CodeOf(CURLcode rc, const Transfer& t) {
    if (t.tooLarge)
        return DOWNLOAD_E_TOO_LARGE;
    if (t.writeFailed)
        return DOWNLOAD_E_DISK_FULL;
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return INET_E_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
        return INET_E_CONNECTION_TIMEOUT;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return INET_E_UNKNOWN_PROTOCOL;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
        return INET_E_INVALID_CERTIFICATE;
    default:
        return INET_E_DOWNLOAD_FAILURE;
    }
}

} // namespace

DWORD UrlDownloadToFile(const QString& url, const QString& target, const UrlDownloadOptions& options) {
    if (options.httpsOnly && !url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return INET_E_UNKNOWN_PROTOCOL;
    if (!LoadCurlLibrary())
        return INET_E_DOWNLOAD_FAILURE;
    // Beside the target, so the rename is atomic; the name is unique per download, so two checks
    // that download at once never write into one file.
    QByteArray tempPath = QFile::encodeName(target + QStringLiteral(".partXXXXXX"));
    const int fd = ::mkstemp(tempPath.data());
    if (fd < 0)
        return DOWNLOAD_E_CANNOT_WRITE;
    ::fchmod(fd, static_cast<mode_t>(options.fileMode));

    Transfer t;
    t.fd = fd;
    t.maxBytes = options.maxBytes;

    DWORD result = INET_E_DOWNLOAD_FAILURE;
    CURL* curl = Curl().easy_init();
    if (curl) {
        t.curl = curl;
        const std::string address = url.toStdString();
        Curl().easy_setopt(curl, CURLOPT_URL, address.c_str());
        SetCommonTransportOptions(curl);
        const char* protocols = options.httpsOnly ? "https" : "http,https";
        Curl().easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
        Curl().easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        Curl().easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        Curl().easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
        Curl().easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBytes));
        // Larger reads than libcurl's default 16 KiB mean fewer callbacks and writes for a file
        // of many megabytes (the curl tool reads 100 KiB at a time too); memory stays this one buffer.
        Curl().easy_setopt(curl, CURLOPT_BUFFERSIZE, 102400L);
        Curl().easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
        Curl().easy_setopt(curl, CURLOPT_WRITEDATA, &t);
        Curl().easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
        Curl().easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
        Curl().easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        const CURLcode rc = Curl().easy_perform(curl);
        long status = 0;
        Curl().easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (rc == CURLE_FILESIZE_EXCEEDED)
            t.tooLarge = true;
        if (rc != CURLE_OK)
            result = CodeOf(rc, t);
        else if (status != 200)
            result = INET_E_RESOURCE_NOT_FOUND;
        else
            result = 0;
        Curl().easy_cleanup(curl);
    }

    if (result == 0 && ::fsync(fd) != 0)
        result = DOWNLOAD_E_DISK_FULL;
    ::close(fd);
    const QString temp = QFile::decodeName(tempPath);
    if (result == 0 && options.accept && !options.accept(temp))
        result = DOWNLOAD_E_REFUSED;
    if (result == 0 && ::rename(tempPath.constData(), QFile::encodeName(target).constData()) != 0)
        result = DOWNLOAD_E_CANNOT_WRITE;
    if (result != 0)
        ::unlink(tempPath.constData());
    return result;
}
