#pragma once

#include "ScriptedServer.h"
#include "transport/MailConnection.h"

// How a protocol client under test reaches a scripted server: plain text unless a test asks
// for more, and a short time-out, so that a line the script never sends fails the test soon.
inline ConnectionSettings settingsFor(const ScriptedServer &server, SecurityMode mode = SecurityMode::None)
{
    ConnectionSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = server.port();
    settings.security = mode;
    settings.timeoutMs = 1500;
    return settings;
}
