// The install step run as root the way pkexec runs it, with the work folder, the package database
// and the package tool pointed at a scratch folder of the test's own (which only root itself may
// do). The package tool is a stand-in that records its arguments and the file it was handed, so
// every decision up to the installation is checked without installing anything.
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Path built at compile time from the build directory macro and the program name.
const QString kProgram = QStringLiteral(QUORVANE_BINARY_DIR "/quorvane-install");

// A file that cannot be opened reads as empty, so comparisons with a missing file see an empty
// byte array.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The mode is set after writing, which makes the apt-get script and the swap script executable.
void WriteAll(const QString& path, const QByteArray& bytes, int mode = 0644) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
    f.close();
    ::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode));
}

class InstallStep : public ::testing::Test {
protected:
    void SetUp() override {
        // Only root can point the program's work folder, package database and package tool
        // elsewhere, so the tests skip for other users.
        if (::geteuid() != 0)
            GTEST_SKIP() << "the install step runs as root only";
        m_dir = testenv::MakeDir("install-step");
        ::chmod(QFile::encodeName(m_dir).constData(), 0755);
        // The database says version 3.0.64 of ours is installed.
        QDir().mkpath(m_dir + "/dpkg/updates");
        QDir().mkpath(m_dir + "/dpkg/info");
        // The status file lists one installed package at version 3.0.64. Offers must be newer than
        // that version, so 3.0.63 and 3.0.64 are refused.
        WriteAll(m_dir + "/dpkg/status",
                 "Package: quorvane\nStatus: install ok installed\nPriority: optional\n"
                 "Section: net\nMaintainer: Test <test@example.com>\nArchitecture: all\n"
                 "Version: 3.0.64\nDescription: the installed client\n\n");
        WriteAll(m_dir + "/dpkg/available", "");
        // The package tool's stand-in: records its arguments and a copy of the file it got.
        WriteAll(m_dir + "/apt-get",
                 "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + m_dir.toUtf8() +
                     "/apt.args\n"
                     "for last; do :; done\ncp \"$last\" " +
                     m_dir.toUtf8() +
                     "/apt.deb\n"
                     "exit $(cat " +
                     m_dir.toUtf8() + "/apt.exit 2>/dev/null || echo 0)\n",
                 0755);
        // The package offered in the passing cases, one version above the installed one.
        m_good = Package("quorvane", "3.0.65");
    }

    // A real Debian package built with the system's tool; its path.
    QString Package(const QString& name, const QString& version) {
        const QString tree = m_dir + "/tree-" + name + "-" + version;
        QDir().mkpath(tree + "/DEBIAN");
        QDir().mkpath(tree + "/usr/share/doc/" + name);
        WriteAll(tree + "/DEBIAN/control", ("Package: " + name + "\nVersion: " + version +
                                            "\nArchitecture: all\nMaintainer: Test <test@example.com>\n"
                                            "Description: a test package\n")
                                               .toUtf8());
        // The 20000-byte README makes the package large enough that cutting 4000 bytes still
        // leaves a file, just an incomplete one.
        WriteAll(tree + "/usr/share/doc/" + name + "/README", QByteArray(20000, 'q'));
        const QString deb = m_dir + "/" + name + "_" + version + ".deb";
        QProcess build;
        // Builds a real package with root ownership and gzip compression; a failed build is
        // reported here, not in the test that uses the path.
        build.start("dpkg-deb", {"--root-owner-group", "-Zgzip", "--build", tree, deb});
        EXPECT_TRUE(build.waitForFinished(60000) && build.exitCode() == 0)
            << build.readAllStandardError().toStdString();
        return deb;
    }

    // The user's download: a copy of source at the place the client keeps it.
    QString Download(const QString& source) {
        QDir().mkpath(m_dir + "/home");
        const QString path = m_dir + "/home/setup.deb";
        // The path is the same on every call and QFile::copy does not overwrite, so the old copy
        // is removed first.
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(source, path));
        return path;
    }

    struct Outcome {
        int code = -1;
        QString error;
    };
    Outcome Run(const QStringList& arguments, const QProcessEnvironment& extra = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // PKEXEC_UID is removed so the program reads the test settings below; the pkexec test adds
        // it back through extra.
        env.remove("PKEXEC_UID");
        env.insert("QUORVANE_INSTALL_WORKDIR", m_dir + "/work");
        env.insert("QUORVANE_INSTALL_ADMINDIR", m_dir + "/dpkg");
        env.insert("QUORVANE_INSTALL_APT_GET", m_dir + "/apt-get");
        // Extra variables replace any of the same name set above.
        for (const QString& key : extra.keys())
            env.insert(key, extra.value(key));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(kProgram, arguments);
        EXPECT_TRUE(p.waitForFinished(120000));
        // A crash is reported as -1, distinct from every exit code the program uses.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardError()).trimmed()};
    }
    // apt.args exists only if the package tool script ran.
    bool Installed() const { return QFile::exists(m_dir + "/apt.args"); }
    // The copies are gone again: the work folder holds nothing.
    bool WorkFolderEmpty() const {
        return QDir(m_dir + "/work")
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
            .isEmpty();
    }

    QString m_dir;
    QString m_good;
};

TEST_F(InstallStep, InstallsACopyOfTheOfferedNewerPackageOfOurs) {
    const QString file = Download(m_good);
    const Outcome out = Run({"3.0.65", file});
    EXPECT_EQ(out.code, 0) << out.error.toStdString();
    EXPECT_TRUE(out.error.endsWith("installed quorvane 3.0.65"));
    const QStringList args = QString::fromUtf8(ReadAll(m_dir + "/apt.args")).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(args.size(), 5);
    // The last argument is kept apart because its name is generated and can only be checked by
    // prefix and suffix.
    EXPECT_EQ(args.mid(0, 4), QStringList({"install", "-y", "-o", "APT::Sandbox::User=root"}));
    EXPECT_TRUE(args[4].startsWith(m_dir + "/work/install-"))
        << "the package tool gets root's copy, not " << args[4].toStdString();
    EXPECT_TRUE(args[4].endsWith(".deb"));
    EXPECT_EQ(ReadAll(m_dir + "/apt.deb"), ReadAll(m_good));
    EXPECT_TRUE(WorkFolderEmpty());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(m_dir + "/work").constData(), &st), 0);
    // Only the owner bits may be set on the work folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the work folder is root's alone";
}

// The caller's file swapped for another package right after the copy: the checks and the
// installation use the copy, so the swap changes nothing.
TEST_F(InstallStep, ASwapAfterTheCopyHasNoEffect) {
    // A package with another name but the same version, so it would fail the name check if the
    // swapped file were the one examined.
    const QString foreign = Package("otherpkg", "3.0.65");
    const QString file = Download(m_good);
    // The hook script replaces the caller's file with the foreign package once the program has
    // made its copy.
    WriteAll(m_dir + "/swap", ("#!/bin/sh\nrm -f \"$1\"\ncp " + foreign + " \"$1\"\n").toUtf8(), 0755);
    QProcessEnvironment hook;
    hook.insert("QUORVANE_INSTALL_AFTER_COPY", m_dir + "/swap");
    const Outcome out = Run({"3.0.65", file}, hook);
    EXPECT_EQ(out.code, 0) << out.error.toStdString();
    EXPECT_EQ(ReadAll(file), ReadAll(foreign)) << "the swap happened";
    EXPECT_EQ(ReadAll(m_dir + "/apt.deb"), ReadAll(m_good)) << "yet the original was installed";
}

TEST_F(InstallStep, RefusesEveryBadFileOrPackageAndInstallsNothing) {
    QDir().mkpath(m_dir + "/real");
    QFile::copy(m_good, m_dir + "/real/setup.deb");
    QFile::link(m_dir + "/real", m_dir + "/linked-folder");
    QFile::link(m_good, m_dir + "/linked.deb");
    const QString foreignOwner = m_dir + "/foreign-owner.deb";
    QFile::copy(m_good, foreignOwner);
    // Changing a file's owner needs root, which SetUp already ensures.
    ASSERT_EQ(::chown(QFile::encodeName(foreignOwner).constData(), 65534, 65534), 0);
    const QString notPackage = m_dir + "/text.deb";
    WriteAll(notPackage, "not a package at all\n");
    const QString truncated = m_dir + "/truncated.deb";
    const QByteArray whole = ReadAll(m_good);
    // Drops the last 4000 bytes, so the file starts like the good package but is incomplete.
    WriteAll(truncated, whole.left(whole.size() - 4000));
    const QString otherName = Package("otherpkg", "3.0.65");
    const QString older = Package("quorvane", "3.0.63");
    const QString same = Package("quorvane", "3.0.64");

    // Exit codes are grouped by stage: 2 for arguments, 4 for the file, 6 for a broken package, 7
    // for the name, 8 for a version that differs from the offer, and 9 for a version that is not
    // newer.
    const struct {
        const char* name;
        QStringList arguments;
        int code;
        const char* because;
    } cases[] = {
        {"link as the file", {"3.0.65", m_dir + "/linked.deb"}, 4, "holds a link"},
        {"link on the way", {"3.0.65", m_dir + "/linked-folder/setup.deb"}, 4, "holds a link"},
        {"another user's file", {"3.0.65", foreignOwner}, 4, "does not belong to the caller"},
        {"a device", {"3.0.65", "/dev/null"}, 4, "not a regular file"},
        {"missing", {"3.0.65", m_dir + "/none.deb"}, 4, "cannot open"},
        {"not a package", {"3.0.65", notPackage}, 6, "not a complete Debian package"},
        {"truncated", {"3.0.65", truncated}, 6, "not a complete Debian package"},
        {"another name", {"3.0.65", otherName}, 7, "the package is otherpkg"},
        {"another version than offered", {"3.0.66", m_good}, 8, "not the offered 3.0.66"},
        {"downgrade", {"3.0.63", older}, 9, "not newer than the installed 3.0.64"},
        {"same version", {"3.0.64", same}, 9, "not newer than the installed 3.0.64"},
        {"not a version", {"3.0.65;reboot", m_good}, 2, "not a version"},
        {"relative path", {"3.0.65", "setup.deb"}, 2, "absolute path"},
        {"too few arguments", {"3.0.65"}, 2, "usage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = Run(c.arguments);
        EXPECT_EQ(out.code, c.code) << out.error.toStdString();
        EXPECT_TRUE(out.error.contains(c.because)) << out.error.toStdString();
        EXPECT_FALSE(Installed());
        // Some refusals happen before the work folder is created, so either it is absent or it is
        // empty.
        EXPECT_TRUE(!QFile::exists(m_dir + "/work") || WorkFolderEmpty());
    }
}

TEST_F(InstallStep, PackageToolFailureIsReported) {
    // The package tool script exits with 100, and the program reports that as code 10. The copy is
    // still removed afterwards.
    WriteAll(m_dir + "/apt.exit", "100\n");
    const Outcome out = Run({"3.0.65", Download(m_good)});
    EXPECT_EQ(out.code, 10);
    EXPECT_TRUE(out.error.contains("the package tool failed with 100")) << out.error.toStdString();
    EXPECT_TRUE(WorkFolderEmpty());
}

// Under pkexec the caller is the user pkexec names, and the test settings are never read: a
// file of root's is not the caller's, and nothing else happens.
TEST_F(InstallStep, UnderPkexecTheCallerIsTheUserItNames) {
    QProcessEnvironment pkexec;
    // 65534 owns nothing in the scratch folder, so root's download is not the caller's file.
    pkexec.insert("PKEXEC_UID", "65534");
    const Outcome out = Run({"3.0.65", Download(m_good)}, pkexec);
    EXPECT_EQ(out.code, 4) << out.error.toStdString();
    EXPECT_TRUE(out.error.contains("does not belong to the caller"));
    EXPECT_FALSE(Installed());
    // The absence of m_dir/work shows the program ignored the work folder setting.
    EXPECT_FALSE(QFile::exists(m_dir + "/work")) << "refused before any work folder";
}

} // namespace
