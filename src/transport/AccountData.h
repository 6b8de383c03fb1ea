#pragma once

#include "store/StoreAccounts.h"
#include "transport/MailConnection.h"

struct Settings;

// Where a direction of an account connects.
ConnectionSettings IncomingConnection(const AccountRecord &account, const Settings &settings);
ConnectionSettings OutgoingConnection(const AccountRecord &account, const Settings &settings);
