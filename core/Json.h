#pragma once

// Readers that pick values out of the service's compact JSON replies by substring search, and
// the small text functions used by the update check and the password change. None of them can
// fail: a value that cannot be found gives the caller's default.
#include <QString>

#include <cstdint>

QString JsonGetString(const QString& reply, const QString& name, const QString& def);
std::int32_t JsonGetInt(const QString& reply, const QString& name, std::int32_t def);
bool JsonGetBool(const QString& reply, const QString& name);
QString JsonGetList(const QString& reply, const QString& name, const QString& def);

QString UnescapeText(const QString& text);
int CompareVersion(const QString& a, const QString& b);
QString UrlEncode(const QString& text);
