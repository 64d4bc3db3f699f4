#pragma once

// Masks secrets before a text reaches the log: the values of the JSON members and form fields
// "password", "oldPassword", "newPassword", "psk", "ipsecPassword", "verification" and the bearer
// token "X-LW-AUTH-HEADER" (also as a header line "X-LW-AUTH-HEADER:value") become "******".
// WriteLog passes every record through here, so callers log texts as they are: one policy, in one
// place.
#include <QString>

QString MaskSecrets(const QString& text);
