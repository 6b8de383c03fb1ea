#pragma once

#include "shell/MailStatus.h"

#include <QHostAddress>
#include <QStringList>
#include <QUrl>

#include <functional>

// When the pictures an HTML mail names on the web are fetched. The numbers are those of
// MailView/AllowHTMLDownload and of the Options dialog's combo.
enum class RemoteContentMode { Always = 0, Never = 1, Manually = 2 };

// A fetch tells the sender that the mail was opened, and when: so nothing is fetched for
// mail judged spam or kept in Quarantine, nothing from the user's own machine or network,
// and without a choice of the user only on a click.
class RemoteContentPolicy
{
public:
    static constexpr RemoteContentMode kDefaultMode = RemoteContentMode::Manually;
    static constexpr int kSpamStatusBits = MailStatus::Spam | MailStatus::Blacklist;

    // The mode of a setting value; one the program does not know is kDefaultMode.
    static RemoteContentMode modeFromSetting(int value);

    // Whether this message may fetch anything at all.
    static bool allowedForMessage(int statusBits, bool inQuarantine);

    // Whether pictures are fetched when the message is shown (without a click), and whether
    // a click may fetch them.
    static bool fetchesOnShow(RemoteContentMode mode, int statusBits, bool inQuarantine);
    static bool offersButton(RemoteContentMode mode, int statusBits, bool inQuarantine);

    // http and https only, with a host; no user name or password in the address.
    static bool isFetchableUrl(const QUrl &url);

    // A destination the fetcher may connect to: no loopback, private, shared (CGNAT),
    // link-local, multicast, broadcast, unspecified, documentation or reserved address, in
    // IPv4 and IPv6 (IPv4-mapped and NAT64-embedded addresses are judged as IPv4).
    static bool isPublicAddress(const QHostAddress &address);
};

// The check a fetcher applies to each address it is about to connect to; tests put in one
// that admits 127.0.0.1.
using DestinationCheck = std::function<bool(const QHostAddress &)>;
