#pragma once

#include <QString>

// The installation's device serial: 32 upper-case hexadecimal characters, created and stored
// as the setting Serial on first use, then returned unchanged (whatever its stored form).
QString GetDeviceSerial();

// Where a new serial's 16 random bytes come from; false when no GUID can be had, in which case
// the serial is made from the C run time's generator seeded with the time in seconds. Tests
// install their own source; nullptr restores the system's.
using GuidSource = bool (*)(unsigned char guid[16]);
void SetGuidSource(GuidSource source);
