#pragma once

// The orchestrator's endpoints, each derived from the stored authentication address AuthUrl
// (a full URL ending in "/api/mobile/v2/auth"). Authentication and SMS verification use AuthUrl
// itself. The cuts are plain text searches, as the service's addresses have always been
// formed. An address without "/" is not cut; for the set-password address, one without "/api"
// leaves nothing before the appended path, and the request then fails in the transport.
#include <QString>

#include <optional>

// AuthUrl cut before its last "/", then "/verification/send"; an address without "/" is used
// unchanged.
QString SmsCodeUrl(const QString& authUrl);
// AuthUrl cut before its last "/", then "/connect"; an address without "/" is not cut.
QString ConnectUrl(const QString& authUrl);
// AuthUrl cut before its first "/api", then "/api/mobile/v1/setpassword".
QString SetPasswordUrl(const QString& authUrl);
// The update check's base address: AuthUrl cut before the "/api" segment that begins its path
// (the scheme and host for the usual form, whatever the host's name holds); none when the path
// has no such segment. The update check appends its own path.
std::optional<QString> UpgradeBaseUrl(const QString& authUrl);
