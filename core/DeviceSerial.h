#pragma once

#include <QString>

// The installation's device serial: 32 upper-case hexadecimal characters, created and stored
// as the setting Serial on first use, then returned unchanged (whatever its stored form).
QString GetDeviceSerial();
