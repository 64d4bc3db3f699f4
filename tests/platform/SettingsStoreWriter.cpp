// Writes settings for the store's multi-process tests, through the same profile operations as
// the program. The store is the one of the inherited XDG_CONFIG_HOME.
//
//   settings_writer <application> numbers <prefix> <count>   writes <prefix>0..<prefix>count-1 = i
//   settings_writer <application> churn <name> <size>        rewrites <name> until killed
#include "platform/files/Profile.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: settings_writer <application> numbers|churn <name> <count|size>\n");
        return 2;
    }
    SetRegistryKey(QStringLiteral("Orvix Networks"));
    SetProfileApplicationName(QString::fromUtf8(argv[1]));
    const QString name = QString::fromUtf8(argv[3]);
    const int n = std::atoi(argv[4]);
    if (std::strcmp(argv[2], "numbers") == 0) {
        for (int i = 0; i < n; ++i)
            if (!WriteProfileInt(QStringLiteral("Settings"), name + QString::number(i), i))
                return 1;
        return 0;
    }
    // Every value is "<k>:<padding>:<k>", so a reader can tell a whole value from a torn one.
    const QString padding(n, u'x');
    for (long k = 0;; ++k) {
        const QString counter = QString::number(k);
        WriteProfileString(QStringLiteral("Settings"), name, counter + u':' + padding + u':' + counter);
    }
}
