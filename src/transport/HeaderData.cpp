#include "transport/HeaderData.h"

namespace {

bool isDottedIpv4(const QByteArray &text)
{
    const QList<QByteArray> parts = text.split('.');
    if (parts.size() != 4)
        return false;
    for (const QByteArray &part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok);
        if (!ok || part.isEmpty() || part.size() > 3 || value < 0 || value > 255)
            return false;
        for (const char c : part) {
            if (c < '0' || c > '9')
                return false;
        }
    }
    return true;
}

} // namespace

QString RelayAddresses(const QByteArray &headerText)
{
    QString result;
    const QByteArray prefix = "received: from";
    for (QByteArray line : headerText.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.size() < prefix.size() || line.left(prefix.size()).toLower() != prefix)
            continue;
        const QByteArray rest = line.mid(prefix.size());
        if (rest.size() < 3)
            continue;
        for (qsizetype i = 0; i + 1 < rest.size(); ++i) {
            const char c = rest.at(i);
            const char next = rest.at(i + 1);
            if ((c != '(' && c != '[') || next < '1' || next > '9')
                continue;
            qsizetype end = rest.indexOf(']', i + 1);
            if (end < 0)
                end = rest.indexOf(')', i + 1);
            if (end < 0)
                continue;
            const QByteArray candidate = rest.mid(i + 1, end - i - 1);
            if (!isDottedIpv4(candidate))
                continue;
            if (!candidate.startsWith("127"))
                result += QString::fromLatin1(candidate) + QLatin1Char(',');
            break;
        }
    }
    return result;
}
