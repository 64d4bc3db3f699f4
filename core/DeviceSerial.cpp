/*
 * Returns the stored Serial setting when there is one; otherwise it fills 16 bytes from the
 * current GUID source, writes them as 32 upper-case hex digits, stores that text and returns it.
 * The source pointer is atomic, so SetGuidSource can replace it while another thread reads it, and
 * a null source puts back the getrandom-based default.
 */
#include "core/DeviceSerial.h"

#include "platform/files/Profile.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <sys/random.h>

namespace {

// A version-4 GUID from the kernel's generator.
bool SystemGuid(unsigned char guid[16]) {
    if (getrandom(guid, 16, 0) != 16)
        return false;
    // Keeps the low nibble and sets the high nibble to 4, marking a version-4 GUID; byte 8 gets
    // top bits 10, the variant marking.
    guid[6] = static_cast<unsigned char>((guid[6] & 0x0F) | 0x40);
    guid[8] = static_cast<unsigned char>((guid[8] & 0x3F) | 0x80);
    return true;
}

std::atomic<GuidSource> g_guidSource{&SystemGuid};

constexpr char kHexDigits[] = "0123456789ABCDEF";

} // namespace

void SetGuidSource(GuidSource source) {
    g_guidSource.store(source ? source : &SystemGuid);
}

QString GetDeviceSerial() {
    const QString stored = GetProfileString(QStringLiteral("Settings"), QStringLiteral("Serial"), QString());
    if (!stored.isEmpty())
        return stored;

    char serial[65] = {};
    unsigned char guid[16];
    if (g_guidSource.load()(guid)) {
        // The GUID's fields in order (32-bit, 16-bit, 16-bit, then eight bytes), as upper-case hex.
        for (int i = 0; i < 16; ++i) {
            serial[2 * i] = kHexDigits[guid[i] >> 4];
            serial[2 * i + 1] = kHexDigits[guid[i] & 0xF];
        }
    } else {
        // Reseeding with the time in seconds means two serials made within the same second get the
        // same digits.
        std::srand(static_cast<unsigned>(std::time(nullptr)));
        for (int i = 0; i < 32; ++i)
            serial[i] = kHexDigits[std::rand() % 16];
    }
    // Only the first 32 of the 65 zeroed characters are ever written, so the length is fixed at
    // 32.
    const QString created = QString::fromLatin1(serial, 32);
    WriteProfileString(QStringLiteral("Settings"), QStringLiteral("Serial"), created);
    return created;
}
