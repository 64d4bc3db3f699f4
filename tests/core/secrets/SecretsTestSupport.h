#pragma once

// What the tests of where secrets live share: a settings profile of each test's own, its file's
// bytes, and the log's records written since the test began.
#include "core/Log.h"
#include "core/SecretSettings.h"
#include "platform/files/Profile.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

class SecretsTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitLog();
        m_logStart = ReadFile(g_strLogFile).size();
        SetRegistryKey(QStringLiteral("Orvix Networks"));
        // A program name per test: its own settings file and its own keyring items.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        SetProfileApplicationName(QStringLiteral("secrets_%1").arg(QString::fromLatin1(info->name())));
    }
    void TearDown() override {
        ResetSecretSettingsForTest();
        SetProfileApplicationName(QString());
    }

    static QByteArray ReadFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static QByteArray SettingsFile() { return ReadFile(ProfileFilePath()); }
    QByteArray NewLog() const { return ReadFile(g_strLogFile).mid(m_logStart); }

    static void StoreAccount(const QString& customerId, const QString& userName) {
        WriteProfileString(QStringLiteral("Settings"), QStringLiteral("CustomerId"), customerId);
        WriteProfileString(QStringLiteral("Settings"), QStringLiteral("Username"), userName);
    }
    static QString Get(const char* name) {
        return GetProfileString(QStringLiteral("Settings"), QString::fromLatin1(name),
                                QStringLiteral("<none>"));
    }
    static bool Put(const char* name, const QString& value) {
        return WriteProfileString(QStringLiteral("Settings"), QString::fromLatin1(name), value);
    }

private:
    qsizetype m_logStart = 0;
};
