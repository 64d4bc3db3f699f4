/*
 * Works out the user's home, state and settings folders from environment variables, falling back
 * to the account database for the home folder, and creates or checks folders and files that only
 * the owner can use. AbsoluteEnv drops relative variables and StripTrailingSlashes normalises
 * every path returned, so DataFolderPath and ConfigFolderPath build on UserHomeFolder and differ
 * only in variable and default suffix. AppendToPrivateFile relies on WriteAllToDescriptor for its
 * write loop.
 */
#include "platform/files/DataFolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

QString AbsoluteEnv(const char* name) {
    const QString value = qEnvironmentVariable(name);
    // The XDG base-directory rules say a relative path in these variables is to be ignored.
    return value.startsWith(u'/') ? value : QString();
}

QString StripTrailingSlashes(QString path) {
    // The size check keeps the root "/" intact; "/home/u//" becomes "/home/u".
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

QString UserHomeFolder() {
    const QString home = AbsoluteEnv("HOME");
    if (!home.isEmpty())
        return StripTrailingSlashes(home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system sets no limit, so a 16384-byte buffer is used then.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // The account's folder is taken only when absolute, the same rule AbsoluteEnv applies to
    // $HOME.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return StripTrailingSlashes(QFile::decodeName(found->pw_dir));
    return QString();
}

QString DataFolderPath(const QString& name) {
    QString base = AbsoluteEnv("XDG_STATE_HOME");
    if (base.isEmpty()) {
        const QString home = UserHomeFolder();
        if (home.isEmpty())
            return QStringLiteral("/tmp/") + name;
        base = home + QStringLiteral("/.local/state");
    }
    // With XDG_STATE_HOME "/s/" and name "app" this gives "/s/app".
    return StripTrailingSlashes(base) + u'/' + name;
}

QString ConfigFolderPath() {
    const QString base = AbsoluteEnv("XDG_CONFIG_HOME");
    if (!base.isEmpty())
        return StripTrailingSlashes(base);
    const QString home = UserHomeFolder();
    return home.isEmpty() ? QString() : home + QStringLiteral("/.config");
}

bool EnsurePrivateFolder(const QString& path) {
    if (path.isEmpty() || !path.startsWith(u'/'))
        return false;
    const QByteArray native = QFile::encodeName(QDir::cleanPath(path));
    struct stat st {};
    // lstat does not follow a symbolic link at the path, so a link is seen as such and then fails
    // the S_ISDIR check below.
    if (lstat(native.constData(), &st) != 0) {
        if (errno != ENOENT)
            return false;
        // Create each missing level; the parents are the user's own base folders, which the XDG
        // base-directory rules also want 0700.
        for (qsizetype slash = native.indexOf('/', 1); slash != -1; slash = native.indexOf('/', slash + 1)) {
            const QByteArray parent = native.left(slash);
            struct stat parentStat {};
            if (stat(parent.constData(), &parentStat) == 0)
                continue;
            if (errno != ENOENT || (mkdir(parent.constData(), 0700) != 0 && errno != EEXIST))
                return false;
        }
        // EEXIST is accepted because another process may create the folder between the checks; the
        // lstat after it reads the type and owner actually there.
        if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (lstat(native.constData(), &st) != 0)
            return false;
    }
    // A folder planted by someone else (possible under /tmp) must not receive our files.
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    // The mask also covers the setuid, setgid and sticky bits, so 01700 or 0755 is narrowed to
    // exactly 0700.
    if ((st.st_mode & 07777) != 0700 && chmod(native.constData(), 0700) != 0)
        return false;
    return true;
}

bool AppendToPrivateFile(const QString& path, const QByteArray& bytes) {
    const int fd = open(QFile::encodeName(path).constData(),
                        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    // O_APPEND makes one write land whole at the end even when another process appends too.
    const bool written = WriteAllToDescriptor(fd, bytes);
    close(fd);
    return written;
}

bool WriteAllToDescriptor(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes written with bytes still left counts as failure, so the loop cannot spin
        // forever.
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}
