// The per-user folders and owner-only files that the settings store and the log live in.
#include "platform/files/DataFolder.h"

#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// lstat reports a link's own mode rather than its target's. The result is the permission bits, or
// -1 when nothing exists at the path.
int Mode(const QString& path) {
    struct stat st {};
    return lstat(QFile::encodeName(path).constData(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Sets an environment variable for the scope of one test.
class ScopedEnv {
public:
    // m_had tells an empty value apart from an unset variable, so the destructor can restore
    // either one. A null value unsets the variable for the scope.
    ScopedEnv(const char* name, const char* value)
        : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name)) {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv() {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

TEST(DataFolder, FollowsTheBaseDirectoryVariables) {
    const QString home = testenv::Home();
    EXPECT_EQ(DataFolderPath("quorvane"), home + "/state/quorvane");
    EXPECT_EQ(ConfigFolderPath(), home + "/config");
    {
        ScopedEnv state("XDG_STATE_HOME", nullptr);
        // An unset state variable falls back to .local/state under home, and a relative config
        // path is ignored in favour of .config.
        ScopedEnv config("XDG_CONFIG_HOME", "relative/is/ignored");
        EXPECT_EQ(DataFolderPath("quorvane"), home + "/.local/state/quorvane");
        EXPECT_EQ(ConfigFolderPath(), home + "/.config");
    }
    // The doubled trailing slash is collapsed when quorvane is appended.
    ScopedEnv state("XDG_STATE_HOME", qPrintable(home + "/s//"));
    EXPECT_EQ(DataFolderPath("quorvane"), home + "/s/quorvane");
}

TEST(DataFolder, PrivateFolderIsCreatedOrNarrowedAndNeverALink) {
    const QString base = testenv::MakeDir("folders");
    // Each missing folder on the way is created with mode 0700.
    EXPECT_TRUE(EnsurePrivateFolder(base + "/a/b/c"));
    EXPECT_EQ(Mode(base + "/a"), 0700);
    EXPECT_EQ(Mode(base + "/a/b/c"), 0700);

    QDir().mkdir(base + "/wide");
    chmod(QFile::encodeName(base + "/wide").constData(), 0755);
    // An existing 0755 folder is narrowed to 0700.
    EXPECT_TRUE(EnsurePrivateFolder(base + "/wide"));
    EXPECT_EQ(Mode(base + "/wide"), 0700);

    // A link planted in place of the folder could lead our files anywhere.
    QFile::link(base + "/wide", base + "/link");
    // The link points at a valid private folder and is still refused.
    EXPECT_FALSE(EnsurePrivateFolder(base + "/link"));
    QFile file(base + "/file");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(EnsurePrivateFolder(base + "/file"));
    // A regular file cannot serve as the folder or as a parent, and a relative path is refused.
    EXPECT_FALSE(EnsurePrivateFolder(base + "/file/below"));
    EXPECT_FALSE(EnsurePrivateFolder("relative"));
}

TEST(DataFolder, AppendCreatesAnOwnerOnlyFileAndRefusesLinks) {
    const QString base = testenv::MakeDir("append");
    ASSERT_TRUE(AppendToPrivateFile(base + "/log", "one\n"));
    ASSERT_TRUE(AppendToPrivateFile(base + "/log", "two\n"));
    EXPECT_EQ(Mode(base + "/log"), 0600);
    QFile log(base + "/log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), "one\ntwo\n");

    // The link dangles. Appending through it fails and does not create its target, and a missing
    // parent folder is not created either.
    QFile::link(base + "/elsewhere", base + "/linked");
    EXPECT_FALSE(AppendToPrivateFile(base + "/linked", "x"));
    EXPECT_FALSE(QFile::exists(base + "/elsewhere"));
    EXPECT_FALSE(AppendToPrivateFile(base + "/missing/log", "x"));
}

} // namespace
