#pragma once

#include "store/StoreAccounts.h"
#include "transport/MailConnection.h"

struct Settings;

// Where a direction of an account connects.
ConnectionSettings incomingConnection(const AccountRecord &account, const Settings &settings);
ConnectionSettings outgoingConnection(const AccountRecord &account, const Settings &settings);
