#pragma once

// Resources by id: PNG pictures and icons. The files live in the program's Qt resources
// (compiled into res/); res/ installs the tables once at start-up, the platform looks them up.
#include "platform/Types.h"

#include <QIcon>
#include <QImage>

#include <span>

struct PictureEntry {
    UINT id;
    const char* path; // a PNG in the Qt resources, e.g. ":/pictures/logo.png"
};

// An icon resource: one picture per size it comes in (16, 24, 32 ... pixels square). Each id of
// the scale-level icons comes in one size; the application icon in several.
struct IconEntry {
    UINT id;
    std::span<const char* const> paths;
};

void SetPictureTable(std::span<const PictureEntry> entries);
void SetIconTable(std::span<const IconEntry> entries);

// The picture, or a null image when there is no such resource or it cannot be decoded.
QImage LoadPngResource(UINT id);
// The one PNG decoder of the program: the picture in the file's own pixel format, or a null image
// when the bytes are no PNG picture.
QImage DecodePng(const QByteArray& bytes);
// True when the table has the id (the file may still fail to decode).
bool HasPngResource(UINT id);
// The undecoded bytes of a picture resource, for loaders that report each failure step apart:
// false when the table has no such id or its file cannot be read; true with the file's bytes
// (empty for an empty file) otherwise.
bool ReadPngResourceBytes(UINT id, QByteArray* bytes);

// The icon with all its sizes, or a null icon when there is no such resource.
QIcon LoadIconResource(UINT id);
// The icon at its own size (the first picture of the entry), or a null image.
QImage LoadIconImage(UINT id);
