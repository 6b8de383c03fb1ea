#include "spam/BlacklistDns.h"

#include "shell/Diverse.h"
#include "shell/SysVar.h"

#include <QHostAddress>
#include <QtEndian>

#include <ares.h>
#include <poll.h>

#include <mutex>

std::optional<DnsServerAddress> parseDnsServer(const QString &input)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QString host = text;
    QString portText;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':'))
                return std::nullopt;
            portText = rest.mid(1);
        }
    } else if (text.count(u':') == 1) {
        host = text.section(u':', 0, 0);
        portText = text.section(u':', 1);
    }
    const QHostAddress address(host);
    if (address.isNull() || (!IsIPv4Address(host) && address.protocol() != QAbstractSocket::IPv6Protocol))
        return std::nullopt;
    DnsServerAddress server{address.toString(), 53};
    if (!portText.isNull()) {
        bool ok = false;
        const uint port = portText.toUInt(&ok);
        if (!ok || port == 0 || port > 65535)
            return std::nullopt;
        server.port = quint16(port);
    }
    return server;
}

DnsServerAddress blacklistDnsServer(const QString &overrideText, const QString &resolvConfPath)
{
    if (const auto server = parseDnsServer(overrideText))
        return *server;
    const QString system = FindDnsServer(resolvConfPath);
    // A link-local v6 server with a zone cannot be named to the resolver here.
    if (system.contains(u'%'))
        return {};
    return parseDnsServer(system.contains(u':') ? u'[' + system + u']' : system).value_or(DnsServerAddress{});
}

QString blacklistDnsOverride(const Settings &settings)
{
    return settings.SPAM.DnsServer;
}

QString blacklistQueryName(const QString &address, const QString &zone)
{
    if (!IsIPv4Address(address))
        return {};
    const QStringList parts = address.split(u'.');
    QString zoneText = zone.trimmed();
    while (zoneText.startsWith(u'.'))
        zoneText.remove(0, 1);
    while (zoneText.endsWith(u'.'))
        zoneText.chop(1);
    if (zoneText.isEmpty())
        return {};
    return parts[3] + u'.' + parts[2] + u'.' + parts[1] + u'.' + parts[0] + u'.' + zoneText;
}

namespace {

constexpr int HeaderSize = 12;
constexpr int TypeA = 1;
constexpr int ClassIn = 1;

int read16(const unsigned char *p) { return (p[0] << 8) | p[1]; }

// Expands the name at `at` and moves `at` past it; false when it does not fit the reply.
bool readName(const QByteArray &reply, qsizetype &at, QString &name)
{
    const auto *base = reinterpret_cast<const unsigned char *>(reply.constData());
    char *expanded = nullptr;
    long used = 0;
    if (at >= reply.size()
        || ares_expand_name(base + at, base, int(reply.size()), &expanded, &used) != ARES_SUCCESS)
        return false;
    name = QString::fromLatin1(expanded);
    ares_free_string(expanded);
    at += used;
    return at <= reply.size();
}

bool sameName(const QString &a, const QString &b)
{
    auto bare = [](QString s) {
        while (s.endsWith(u'.'))
            s.chop(1);
        return s;
    };
    return bare(a).compare(bare(b), Qt::CaseInsensitive) == 0;
}

} // namespace

bool isListingReply(const QByteArray &reply, const QString &queryName)
{
    if (reply.size() < HeaderSize)
        return false;
    const auto *p = reinterpret_cast<const unsigned char *>(reply.constData());
    const int flags = read16(p + 2);
    const bool response = flags & 0x8000;
    const int opcode = (flags >> 11) & 0xF;
    const bool truncated = flags & 0x0200;
    const int rcode = flags & 0xF;
    if (!response || opcode != 0 || truncated || rcode != 0)
        return false;
    if (read16(p + 4) != 1 || read16(p + 6) < 1)
        return false;
    qsizetype at = HeaderSize;
    QString name;
    if (!readName(reply, at, name) || !sameName(name, queryName) || at + 4 > reply.size())
        return false;
    if (read16(p + at) != TypeA || read16(p + at + 2) != ClassIn)
        return false;
    at += 4;
    // The first answer decides: a listing names the question itself with an A record.
    if (!readName(reply, at, name) || at + 10 > reply.size())
        return false;
    const int type = read16(p + at);
    const int klass = read16(p + at + 2);
    const int length = read16(p + at + 8);
    at += 10;
    if (!sameName(name, queryName) || type != TypeA || klass != ClassIn || length != 4 || at + 4 > reply.size())
        return false;
    const unsigned char *a = p + at;
    return a[0] == 127 && !(a[1] == 255 && a[2] == 255);
}

std::optional<QString> firstIPv4Answer(const QByteArray &reply)
{
    if (reply.isEmpty())
        return std::nullopt;
    hostent *host = nullptr;
    ares_addrttl addresses[8];
    int count = 8;
    const int status = ares_parse_a_reply(reinterpret_cast<const unsigned char *>(reply.constData()), int(reply.size()),
                                          &host, addresses, &count);
    if (host)
        ares_free_hostent(host);
    if (status != ARES_SUCCESS || count < 1)
        return std::nullopt;
    return QHostAddress(qFromBigEndian<quint32>(&addresses[0].ipaddr.s_addr)).toString();
}

namespace {

struct Pending
{
    int index = 0;
    const std::function<void(int, int, const QByteArray &)> *answer = nullptr;
    int *open = nullptr;
    int *replies = nullptr;
    int *timeouts = nullptr;
};

void onReply(void *arg, int status, int /*timeouts*/, unsigned char *abuf, int alen)
{
    auto *pending = static_cast<Pending *>(arg);
    --*pending->open;
    if (status == ARES_ETIMEOUT)
        ++*pending->timeouts;
    else if (abuf && alen > 0)
        ++*pending->replies;
    const QByteArray reply = status == ARES_SUCCESS && abuf && alen > 0
        ? QByteArray(reinterpret_cast<const char *>(abuf), alen) : QByteArray();
    (*pending->answer)(pending->index, status, reply);
    delete pending;
}

} // namespace

BlacklistResolver::BlacklistResolver(const DnsServerAddress &server, int timeoutMs)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { ares_library_init(ARES_LIB_INIT_ALL); });
    if (server.isEmpty()) {
        m_error = QStringLiteral("Can not find address of DNS server");
        return;
    }
    ares_options options{};
    options.flags = ARES_FLAG_NOSEARCH | ARES_FLAG_NOALIASES | ARES_FLAG_IGNTC;
    options.timeout = timeoutMs;
    options.tries = 1;
    options.ndots = 0;
    ares_channel channel = nullptr;
    int status = ares_init_options(&channel, &options,
                                   ARES_OPT_FLAGS | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_NDOTS);
    if (status == ARES_SUCCESS) {
        const QString host = server.host.contains(u':') ? u'[' + server.host + u']' : server.host;
        const QByteArray csv = (host + u':' + QString::number(server.port)).toLatin1();
        status = ares_set_servers_ports_csv(channel, csv.constData());
    }
    if (status != ARES_SUCCESS) {
        m_error = QString::fromLatin1(ares_strerror(status));
        if (channel)
            ares_destroy(channel);
        return;
    }
    m_channel = channel;
}

BlacklistResolver::~BlacklistResolver()
{
    if (m_channel)
        ares_destroy(static_cast<ares_channel>(m_channel));
}

void BlacklistResolver::resolve(const QList<QString> &queryNames, const std::function<bool()> &cancelled,
                                const std::function<void(int, bool)> &done, int maxInFlight)
{
    send(queryNames, cancelled, [&](int index, int, const QByteArray &reply) {
        done(index, !reply.isEmpty() && isListingReply(reply, queryNames.at(index)));
    }, maxInFlight);
}

std::optional<QString> BlacklistResolver::firstAddress(const QString &hostName, const std::function<bool()> &cancelled)
{
    std::optional<QString> address;
    send({hostName}, cancelled, [&](int, int, const QByteArray &reply) { address = firstIPv4Answer(reply); });
    return address;
}

void BlacklistResolver::send(const QList<QString> &queryNames, const std::function<bool()> &cancelled,
                             const std::function<void(int, int, const QByteArray &)> &answer, int maxInFlight)
{
    if (!m_channel) {
        for (int i = 0; i < queryNames.size(); ++i)
            answer(i, ARES_ENOTINITIALIZED, QByteArray());
        return;
    }
    auto channel = static_cast<ares_channel>(m_channel);
    int next = 0;
    int open = 0;
    const int total = int(queryNames.size());
    while (next < total || open > 0) {
        if (cancelled && cancelled()) {
            ares_cancel(channel); // ends every open query through onReply, as not listed
            for (; next < total; ++next)
                answer(next, ARES_ECANCELLED, QByteArray());
            return;
        }
        while (next < total && open < maxInFlight) {
            const int index = next++;
            unsigned char *query = nullptr;
            int length = 0;
            const QByteArray name = queryNames.at(index).toLatin1();
            // The id is replaced by the resolver's own random one when the query is sent.
            if (name.isEmpty()
                || ares_create_query(name.constData(), ClassIn, TypeA, 0, 1, &query, &length, 0) != ARES_SUCCESS) {
                answer(index, ARES_EBADNAME, QByteArray());
                continue;
            }
            ++open;
            ares_send(channel, query, length, onReply, new Pending{index, &answer, &open, &m_replies, &m_timeouts});
            ares_free_string(query);
        }
        if (open == 0)
            continue;
        ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
        const int mask = ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
        pollfd fds[ARES_GETSOCK_MAXNUM];
        nfds_t count = 0;
        for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
            short events = 0;
            if (ARES_GETSOCK_READABLE(mask, i))
                events |= POLLIN;
            if (ARES_GETSOCK_WRITABLE(mask, i))
                events |= POLLOUT;
            if (events)
                fds[count++] = pollfd{sockets[i], events, 0};
        }
        // Short waits so that a cancel is seen quickly.
        timeval longest{0, 100 * 1000};
        timeval wait{};
        ares_timeout(channel, &longest, &wait);
        const int ms = int(wait.tv_sec * 1000 + wait.tv_usec / 1000);
        const int ready = poll(fds, count, ms);
        if (ready <= 0) {
            ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
            continue;
        }
        for (nfds_t i = 0; i < count; ++i) {
            const bool readable = fds[i].revents & (POLLIN | POLLERR | POLLHUP);
            const bool writable = fds[i].revents & POLLOUT;
            if (readable || writable)
                ares_process_fd(channel, readable ? fds[i].fd : ARES_SOCKET_BAD,
                                writable ? fds[i].fd : ARES_SOCKET_BAD);
        }
    }
}
