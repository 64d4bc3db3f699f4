#include "common/winDC.h"

#include "core/FailureCodes.h"
#include "core/VekException.h"

namespace {
constexpr const char* kSource = "common/winDC";
constexpr const char* kUpdate = "CMemoryDC::Update";
constexpr HRESULT E_OUTOFMEMORY = failure::kOutOfMemory;
} // namespace

CMemoryDC::~CMemoryDC() {
    Release();
}

void CMemoryDC::Release() {
    Detach();
    m_ownPainter.reset();
    m_bitmap = QImage();
}

void CMemoryDC::Update(QPainter* pDC, QSize size) {
    Release();
    m_bValid = false;
    m_size = QSize(0, 0);

    // The new surface takes its pixel format from the target; a target that is not painting
    // cannot give one.
    if (pDC && !pDC->isActive())
        throw new CVekException(E_OUTOFMEMORY, 57, kSource, kUpdate);

    if (size.width() < 0 || size.height() < 0)
        throw new CVekException(E_OUTOFMEMORY, 64, kSource, kUpdate);
    // An empty size still gets a (1 x 1) surface, so drawing into it needs no special case.
    m_bitmap = QImage(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    if (m_bitmap.isNull())
        throw new CVekException(E_OUTOFMEMORY, 64, kSource, kUpdate);
    m_bitmap.fill(Qt::black);
    m_ownPainter = std::make_unique<QPainter>(&m_bitmap);
    Attach(m_ownPainter.get());
    m_size = size;
    m_bValid = true;
}
