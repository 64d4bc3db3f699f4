#include "common/winImage.h"

#include "core/FailureCodes.h"
#include "core/VekException.h"
#include "platform/ui/ResourceTables.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kSource = "common/winImage";
constexpr const char* kLoad = "CImageResource::Load";

// The failure codes of the resource steps, as the system's resource functions set them.
using failure::kNotEnoughMemory;
using failure::kResourceDataNotFound;
using failure::kResourceNameNotFound;
using failure::kResourceTypeNotFound;
constexpr HRESULT E_FAIL = failure::kFail;

const char kApplicationModule = 0;

} // namespace

ResourceModule GetResourceModule() {
    return &kApplicationModule;
}

CAutoGlobalMemory::CAutoGlobalMemory(std::size_t size) {
    // Like a movable block, a block of 0 bytes is still a block.
    m_pData = std::calloc(size == 0 ? 1 : size, 1);
    if (!m_pData)
        throw new CVekException(kNotEnoughMemory, 68, kSource, "CAutoGlobalMemory::CAutoGlobalMemory");
    m_nSize = size;
}

CAutoGlobalMemory::~CAutoGlobalMemory() {
    std::free(m_pData);
}

void CImageResource::Load(QImage& image, ResourceModule, UINT name, const char* type) {
    // Pictures are the only typed resources the program has.
    if (!type || std::strcmp(type, "PNG") != 0)
        throw new CVekException(kResourceTypeNotFound, 115, kSource, kLoad);
    if (!HasPngResource(name))
        throw new CVekException(kResourceNameNotFound, 115, kSource, kLoad);
    QByteArray bytes;
    if (!ReadPngResourceBytes(name, &bytes))
        throw new CVekException(kResourceDataNotFound, 129, kSource, kLoad);
    // An empty resource leaves no error number behind; the code must still say it failed.
    if (bytes.isEmpty())
        throw new CVekException(kResourceDataNotFound, 122, kSource, kLoad);

    CAutoGlobalMemory block(static_cast<std::size_t>(bytes.size()));
    std::memcpy(block.m_pData, bytes.constData(), block.m_nSize);
    bytes.clear();

    QByteArray view = QByteArray::fromRawData(static_cast<const char*>(block.m_pData),
                                              static_cast<qsizetype>(block.m_nSize));
    QBuffer stream(&view);
    if (!stream.open(QIODevice::ReadOnly))
        throw new CVekException(E_FAIL, 151, kSource, kLoad);

    const QImage decoded = DecodePng(stream.readAll());
    if (decoded.isNull())
        throw new CVekException(E_FAIL, 158, kSource, kLoad);
    // 32 bits per pixel with the file's colour and alpha values unchanged (straight alpha).
    image = decoded.convertToFormat(QImage::Format_ARGB32);
}
