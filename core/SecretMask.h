#pragma once

// Masks secrets before a text reaches the log: the values of the JSON members and form fields
// "password", "oldPassword", "newPassword", "psk", "ipsecPassword" and "verification" become
// "******". Every place that logs a request body, a reply or a secret passes it through here.
#include <QString>

QString MaskSecrets(const QString& text);
