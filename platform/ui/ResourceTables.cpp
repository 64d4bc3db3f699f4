/*
 * Keeps process-wide id-to-path tables for PNG pictures and icons, guarded by one mutex. Each
 * loader copies the path under the lock and then reads and decodes the file outside it, so file
 * I/O never holds the mutex. Every decode goes through DecodePng. LoadPngResource and
 * LoadIconImage convert their result to premultiplied ARGB32.
 */
#include "platform/ui/ResourceTables.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPixmap>

#include <map>
#include <mutex>
#include <vector>

namespace {

struct Tables {
    std::mutex mutex;
    // Only the pointers are stored, so the path strings must outlive every lookup.
    std::map<UINT, const char*> pictures;
    std::map<UINT, std::vector<const char*>> icons;
};

Tables& T() {
    static Tables* t = new Tables;
    return *t;
}

} // namespace

void SetPictureTable(std::span<const PictureEntry> entries) {
    std::lock_guard<std::mutex> lock(T().mutex);
    for (const PictureEntry& e : entries)
        T().pictures[e.id] = e.path;
}

void SetIconTable(std::span<const IconEntry> entries) {
    std::lock_guard<std::mutex> lock(T().mutex);
    for (const IconEntry& e : entries)
        T().icons[e.id] = std::vector<const char*>(e.paths.begin(), e.paths.end());
}

bool HasPngResource(UINT id) {
    std::lock_guard<std::mutex> lock(T().mutex);
    return T().pictures.count(id) != 0;
}

QImage LoadPngResource(UINT id) {
    const char* path = nullptr;
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        auto it = T().pictures.find(id);
        if (it == T().pictures.end())
            return QImage();
        path = it->second;
    }
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    const QImage image = DecodePng(file.readAll());
    // The conversion gives callers one pixel format whatever format the PNG decoded to.
    return image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage DecodePng(const QByteArray& bytes) {
    // QBuffer needs a non-const byte array, hence this copy.
    QByteArray data = bytes;
    QBuffer stream(&data);
    if (!stream.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&stream, "PNG");
    // The built-in decoder only: sniffing the contents would first load and ask every image-format
    // plugin installed, a few libraries to map before the first picture of the program shows.
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

bool ReadPngResourceBytes(UINT id, QByteArray* bytes) {
    const char* path = nullptr;
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        auto it = T().pictures.find(id);
        if (it == T().pictures.end())
            return false;
        path = it->second;
    }
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.readAll();
    return true;
}

QIcon LoadIconResource(UINT id) {
    std::vector<const char*> paths;
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        auto it = T().icons.find(id);
        if (it == T().icons.end())
            return QIcon();
        paths = it->second;
    }
    QIcon icon;
    // Unreadable or undecodable sizes are skipped. If every one fails, the result is a null icon.
    for (const char* p : paths) {
        QFile file(QString::fromUtf8(p));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QImage image = DecodePng(file.readAll());
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

QImage LoadIconImage(UINT id) {
    const char* path = nullptr;
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        auto it = T().icons.find(id);
        // An entry with no paths is treated as a missing resource.
        if (it == T().icons.end() || it->second.empty())
            return QImage();
        path = it->second.front();
    }
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    const QImage image = DecodePng(file.readAll());
    return image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
