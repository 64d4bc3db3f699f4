#pragma once

// Pictures from the program's resources: CImageResource::Load decodes a PNG resource into a
// 32-bit image with straight (not premultiplied) alpha, the colours and alpha as the file has
// them. CAutoGlobalMemory owns the block that carries the resource's bytes to the decoder.
// Every failure raises CVekException with its fixed name, source and line.
#include "platform/Types.h"

#include <QImage>

#include <cstddef>

// A set of program resources to load from. The program has one, the application's; null stands
// for it wherever a module is asked for.
using ResourceModule = const void*;
ResourceModule GetResourceModule();

class CAutoGlobalMemory {
public:
    explicit CAutoGlobalMemory(std::size_t size);
    ~CAutoGlobalMemory();
    CAutoGlobalMemory(const CAutoGlobalMemory&) = delete;
    CAutoGlobalMemory& operator=(const CAutoGlobalMemory&) = delete;

    void* m_pData = nullptr; // zero-initialised, m_nSize bytes
    std::size_t m_nSize = 0;
};

class CImageResource {
public:
    // Fills image (which should be empty) from resource name of the given type ("PNG"). On
    // failure the image stays empty.
    static void Load(QImage& image, ResourceModule module, UINT name, const char* type);
};
