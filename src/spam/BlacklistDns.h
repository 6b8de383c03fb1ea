#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

struct Settings;

// The DNS server the blacklist queries go to: an IP address (v4 or v6) and a UDP port.
struct DnsServerAddress
{
    QString host;
    quint16 port = 53;

    bool isEmpty() const { return host.isEmpty(); }
    bool operator==(const DnsServerAddress &) const = default;
};

// "host", "host:port", "[v6]:port" or a bare v6 address; the host must be an IP address.
std::optional<DnsServerAddress> parseDnsServer(const QString &text);
// The override when it parses, else the first name server of the resolver configuration
// on port 53; empty when neither gives one.
DnsServerAddress blacklistDnsServer(const QString &overrideText,
                                    const QString &resolvConfPath = QStringLiteral("/etc/resolv.conf"));
// The override the user set (SPAM/DnsServer of the settings).
QString blacklistDnsOverride(const Settings &settings);

// The name queried for an address in a zone: the four parts reversed, then the zone
// ("192.0.2.1" in "bl.example" gives "1.2.0.192.bl.example"). Empty for a text that is
// not a dotted IPv4 address.
QString blacklistQueryName(const QString &address, const QString &zone);

// Whether a reply to the A query for `queryName` lists it: a response (QR set, standard
// query, not truncated, code 0) to exactly that one question, whose first answer record is
// an A record of that name in 127.0.0.0/8 outside 127.255.255.0/24. An empty answer, a
// CNAME, any error code and anything malformed do not list.
bool isListingReply(const QByteArray &reply, const QString &queryName);

// The address of the first A record of a reply to a type A query (following a CNAME to
// the name it points at); none for an error, an empty answer or a reply that does not parse.
std::optional<QString> firstIPv4Answer(const QByteArray &reply);

// Sends many blacklist queries at once to one server over UDP (c-ares), each with its own
// time-out; the reply must come from that server's address and port and match the query's
// id and question.
class BlacklistResolver
{
public:
    BlacklistResolver(const DnsServerAddress &server, int timeoutMs);
    ~BlacklistResolver();
    BlacklistResolver(const BlacklistResolver &) = delete;
    BlacklistResolver &operator=(const BlacklistResolver &) = delete;

    bool isValid() const { return m_channel != nullptr; }
    const QString &errorString() const { return m_error; }
    // Replies the server sent (of any kind) and queries that timed out, over all resolves.
    int replies() const { return m_replies; }
    int timeouts() const { return m_timeouts; }

    // Looks up every name, at most `maxInFlight` at a time, calling done(index, listed) on
    // this thread as each one ends. Returns when all have ended, or soon after cancelled()
    // turns true (the ones still open then are reported as not listed).
    void resolve(const QList<QString> &queryNames, const std::function<bool()> &cancelled,
                 const std::function<void(int index, bool listed)> &done, int maxInFlight = 256);

    // The first IPv4 address of a type A query for the name; none when the name has none,
    // the server does not answer in time or cancelled() turns true.
    std::optional<QString> firstAddress(const QString &hostName, const std::function<bool()> &cancelled = {});

private:
    // Sends the type A queries, calling answer(index, c-ares status, reply) as each ends (an
    // empty reply for every failure).
    void send(const QList<QString> &queryNames, const std::function<bool()> &cancelled,
              const std::function<void(int index, int status, const QByteArray &reply)> &answer, int maxInFlight = 256);

    void *m_channel = nullptr;
    QString m_error;
    int m_replies = 0;
    int m_timeouts = 0;
};
