#include "compose/RawMessage.h"

#include <QtCore/qbytearrayalgorithms.h>

RawMessage RawMessage::split(const QByteArray &raw)
{
    RawMessage message;
    qsizetype end = raw.indexOf("\r\n\r\n");
    qsizetype skip = 4;
    const qsizetype lf = raw.indexOf("\n\n");
    if (lf >= 0 && (end < 0 || lf < end)) {
        end = lf;
        skip = 2;
    }
    const QByteArray header = end < 0 ? raw : raw.left(end);
    if (end >= 0)
        message.body = raw.mid(end + skip);
    for (QByteArray line : header.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if ((line.startsWith(' ') || line.startsWith('\t')) && !message.fields.isEmpty())
            message.fields.last() += "\r\n" + line;
        else
            message.fields << line;
    }
    return message;
}

QByteArray RawMessage::joined() const
{
    QByteArray out;
    for (const QByteArray &field : fields)
        out += field + "\r\n";
    return out + "\r\n" + body;
}

bool RawMessage::isField(const QByteArray &field, const char *name)
{
    const qsizetype n = qstrlen(name);
    return field.size() > n && field.at(n) == ':' && qstrnicmp(field.constData(), name, n) == 0;
}

bool RawMessage::hasField(const char *name) const
{
    for (const QByteArray &field : fields)
        if (isField(field, name))
            return true;
    return false;
}

void RawMessage::removeFields(std::initializer_list<const char *> names)
{
    fields.removeIf([&names](const QByteArray &field) {
        for (const char *name : names)
            if (isField(field, name))
                return true;
        return false;
    });
}

void RawMessage::removeAccountLine()
{
    if (!fields.isEmpty() && !fields.first().contains(':'))
        fields.removeFirst();
}
