#include "reading/RemoteContentPolicy.h"

#include <array>

namespace {

struct Ipv4Range
{
    quint32 base;
    int prefix;
};

// Ranges of RFC 6890 and its successors that do not lead to the public internet.
constexpr std::array<Ipv4Range, 16> kRefusedIpv4{{
    {0x00000000, 8},  // "this" network, 0.0.0.0
    {0x0A000000, 8},  // private
    {0x64400000, 10}, // shared address space (carrier-grade NAT)
    {0x7F000000, 8},  // loopback
    {0xA9FE0000, 16}, // link-local
    {0xAC100000, 12}, // private
    {0xC0000000, 24}, // IETF protocol assignments
    {0xC0000200, 24}, // documentation
    {0xC0586300, 24}, // 6to4 relay anycast
    {0xC0A80000, 16}, // private
    {0xC6120000, 15}, // benchmarking
    {0xC6336400, 24}, // documentation
    {0xCB007100, 24}, // documentation
    {0xE0000000, 4},  // multicast
    {0xF0000000, 4},  // reserved, broadcast
    {0xFFFFFFFF, 32}, // broadcast
}};

bool inIpv4Range(quint32 address, const Ipv4Range &range)
{
    const quint32 mask = range.prefix == 0 ? 0 : ~quint32(0) << (32 - range.prefix);
    return (address & mask) == (range.base & mask);
}

bool isPublicIpv4(quint32 address)
{
    for (const Ipv4Range &range : kRefusedIpv4) {
        if (inIpv4Range(address, range))
            return false;
    }
    return true;
}

quint32 ipv4At(const Q_IPV6ADDR &bytes, int offset)
{
    return (quint32(bytes[offset]) << 24) | (quint32(bytes[offset + 1]) << 16) | (quint32(bytes[offset + 2]) << 8)
        | quint32(bytes[offset + 3]);
}

bool isPublicIpv6(const Q_IPV6ADDR &bytes)
{
    bool zeroFirst80 = true;
    for (int i = 0; i < 10; ++i)
        zeroFirst80 = zeroFirst80 && bytes[i] == 0;
    if (zeroFirst80) {
        // ::ffff:a.b.c.d (mapped) and ::a.b.c.d (compatible, and :: and ::1 among them).
        if (bytes[10] == 0xff && bytes[11] == 0xff)
            return isPublicIpv4(ipv4At(bytes, 12));
        return false;
    }
    // 64:ff9b::/96, the NAT64 prefix, reaches the embedded IPv4 address.
    static constexpr std::array<quint8, 12> nat64{0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
    bool isNat64 = true;
    for (int i = 0; i < 12; ++i)
        isNat64 = isNat64 && bytes[i] == nat64[static_cast<size_t>(i)];
    if (isNat64)
        return isPublicIpv4(ipv4At(bytes, 12));
    // 2002::/16 (6to4) carries an IPv4 address too.
    if (bytes[0] == 0x20 && bytes[1] == 0x02)
        return isPublicIpv4(ipv4At(bytes, 2));
    if (bytes[0] == 0xff)
        return false; // multicast
    if ((bytes[0] & 0xfe) == 0xfc)
        return false; // unique local
    if (bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80)
        return false; // link-local
    if (bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0xc0)
        return false; // site-local (deprecated, still private)
    if (bytes[0] == 0x20 && bytes[1] == 0x01 && bytes[2] == 0x0d && bytes[3] == 0xb8)
        return false; // documentation
    if (bytes[0] == 0x01 && bytes[1] == 0x00 && bytes[2] == 0 && bytes[3] == 0 && bytes[4] == 0 && bytes[5] == 0
        && bytes[6] == 0 && bytes[7] == 0)
        return false; // discard-only
    // Only the global unicast block 2000::/3 is routed on the internet.
    return (bytes[0] & 0xe0) == 0x20;
}

} // namespace

RemoteContentMode RemoteContentPolicy::modeFromSetting(int value)
{
    switch (value) {
    case 0: return RemoteContentMode::Always;
    case 1: return RemoteContentMode::Never;
    case 2: return RemoteContentMode::Manually;
    default: return kDefaultMode;
    }
}

bool RemoteContentPolicy::allowedForMessage(int statusBits, bool inQuarantine)
{
    return !inQuarantine && (statusBits & kSpamStatusBits) == 0;
}

bool RemoteContentPolicy::fetchesOnShow(RemoteContentMode mode, int statusBits, bool inQuarantine)
{
    return mode == RemoteContentMode::Always && allowedForMessage(statusBits, inQuarantine);
}

bool RemoteContentPolicy::offersButton(RemoteContentMode mode, int statusBits, bool inQuarantine)
{
    return mode == RemoteContentMode::Manually && allowedForMessage(statusBits, inQuarantine);
}

bool RemoteContentPolicy::isFetchableUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (!url.userName().isEmpty() || !url.password().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool RemoteContentPolicy::isPublicAddress(const QHostAddress &address)
{
    switch (address.protocol()) {
    case QAbstractSocket::IPv4Protocol:
        return isPublicIpv4(address.toIPv4Address());
    case QAbstractSocket::IPv6Protocol:
        return isPublicIpv6(address.toIPv6Address());
    default:
        return false;
    }
}
