#pragma once

// What the build's picture generators (res/DrawnPictures.cmake) share: the folder they write
// into, writing one PNG file there, and the exit status that tells the build whether every file
// was written.
#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>

namespace picturegen {

inline QString g_out; // the output folder, from the command line
inline int g_failures = 0;

// Writes `image` as the PNG file `name` into `folder` (empty: the output folder).
inline void Save(const QImage& image, const QString& name, const QString& folder = QString()) {
    const QString path = (folder.isEmpty() ? g_out : folder) + "/" + name;
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        ++g_failures;
    }
}

// Takes the output folder from the first argument and makes it. The command line holds it and up
// to `optionalArgs` more; otherwise prints the usage line and gives false.
inline bool Begin(int argc, char** argv, const char* usage, int optionalArgs = 0) {
    if (argc < 2 || argc > 2 + optionalArgs) {
        std::fprintf(stderr, "usage: %s %s\n", argv[0], usage);
        return false;
    }
    g_out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_out);
    return true;
}

// The generator's exit status: 0 when every file was written.
inline int End() {
    return g_failures == 0 ? 0 : 1;
}

} // namespace picturegen
