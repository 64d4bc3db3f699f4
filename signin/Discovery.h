#pragma once

// Finding the customer's orchestrator: the built-in discovery service names the orchestrator's
// domain for a customer ID and a device serial, and the authentication address AuthUrl is built
// from it and stored. Runs on the authentication worker's thread.
#include "platform/Types.h"

#include <QString>

#include <string>

class CHttpClient;

// The two built-in discovery addresses, tried in this order. Plain HTTP on hosts of our own.
extern const char16_t* const kPrimaryOrchInfoUrl;
extern const char16_t* const kBackupOrchInfoUrl;

// The discovery query on an orchinfo address. The customer ID and the serial are percent-encoded
// (UTF-8), so a value with "&", "#" or a blank cannot change the query's shape.
QString BuildDiscoveryQuery(const QString& orchInfoUrl, const QString& customerId, const QString& serial);

// Builds the authentication address from a discovery reply and stores it as AuthUrl; returns it.
// An empty reply gives the empty address and stores nothing.
QString ParseResultAndSaveUrl(const std::string& reply);

// An address stored by an earlier version names the old authentication path "/api/user/auth";
// it is used as the current path, dropping anything after the old one. Other addresses are
// returned unchanged. Every window that reads AuthUrl from the settings goes through this, so
// no request ever goes to the old path.
QString CurrentAuthUrl(const QString& storedUrl);

struct DiscoveryResult {
    bool ok = false;
    QString authUrl; // when ok
    DWORD code = 0;  // when not ok: the transport code, or the HTTP status when that is 0
};

// The primary address, then once the backup; logs every step.
DiscoveryResult DiscoverAuthUrl(CHttpClient& client, const QString& customerId, const QString& serial);
