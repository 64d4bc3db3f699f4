/*
 * Tests GetDeviceSerial, which keeps its serial in the profile entry Settings/Serial. When the
 * entry is empty, it makes a new serial and stores it. The serial is built from a replaceable GUID
 * source, or from the current time when that source fails. Each test starts with the entry
 * emptied, and the default GUID source is put back afterwards.
 */
#include "core/DeviceSerial.h"

#include "platform/files/Profile.h"

#include "support/TestEnv.h"
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <ctime>

namespace {

const QString kSettings = QStringLiteral("Settings");

class DeviceSerial : public ::testing::Test {
protected:
    // An empty stored value counts as no serial, so every test begins by making one.
    void SetUp() override { WriteProfileString(kSettings, "Serial", ""); }
    void TearDown() override { SetGuidSource(nullptr); }
};

TEST_F(DeviceSerial, CreatedOnceThenStoredAndReturnedUnchanged) {
    const QString serial = GetDeviceSerial();
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{32}$").match(serial).hasMatch()) << serial.toStdString();
    EXPECT_EQ(GetProfileString(kSettings, "Serial", ""), serial);
    EXPECT_EQ(GetDeviceSerial(), serial);

    // Any non-empty stored value is returned as it is, without checking its form.
    WriteProfileString(kSettings, "Serial", "{hand-written}");
    EXPECT_EQ(GetDeviceSerial(), "{hand-written}") << "a stored serial of another form is used as it is";

    WriteProfileString(kSettings, "Serial", ""); // deleted: the next caller makes a new one
    const QString renewed = GetDeviceSerial();
    EXPECT_EQ(renewed.size(), 32);
    EXPECT_NE(renewed, serial);
}

TEST_F(DeviceSerial, GuidFieldsInOrder) {
    // Bytes 0x00, 0x11, up to 0xFF show that the serial is the 16 bytes in order as 32 uppercase
    // hex digits.
    SetGuidSource([](unsigned char guid[16]) {
        for (int i = 0; i < 16; ++i)
            guid[i] = static_cast<unsigned char>(i * 0x11);
        return true;
    });
    EXPECT_EQ(GetDeviceSerial(), "00112233445566778899AABBCCDDEEFF");
}

TEST_F(DeviceSerial, WithoutAGuidTheTimeSeedsTheSerial) {
    // The entry is emptied after each call so that the second call generates again rather than
    // reading the first serial back.
    SetGuidSource([](unsigned char*) { return false; });
    // Two serials made in the same second are equal; retry if the second ticks over in between.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::time_t start = std::time(nullptr);
        const QString first = GetDeviceSerial();
        WriteProfileString(kSettings, "Serial", "");
        const QString second = GetDeviceSerial();
        WriteProfileString(kSettings, "Serial", "");
        // If the second changed between the calls, the two serials may differ, so the attempt is
        // discarded and repeated, up to five times.
        if (std::time(nullptr) != start)
            continue;
        EXPECT_TRUE(QRegularExpression("^[0-9A-F]{32}$").match(first).hasMatch()) << first.toStdString();
        EXPECT_EQ(first, second);
        return;
    }
    FAIL() << "the clock ticked during every attempt";
}

} // namespace
