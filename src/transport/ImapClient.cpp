#include "transport/ImapClient.h"

#include <QIODevice>
#include <QRegularExpression>

namespace {

constexpr qint64 Unlimited = std::numeric_limits<qint64>::max();

QByteArray toModifiedBase64(const QString &run)
{
    QByteArray utf16;
    for (const QChar c : run) {
        utf16 += char(c.unicode() >> 8);
        utf16 += char(c.unicode() & 0xff);
    }
    QByteArray encoded = utf16.toBase64(QByteArray::OmitTrailingEquals);
    encoded.replace('/', ',');
    return encoded;
}

// The first decimal number after "NAME " in a FETCH item list, -1 when there is none.
qint64 fetchItemNumber(const QByteArray &text, const char *name)
{
    const QRegularExpression pattern(QStringLiteral("[( ]%1 (\\d{1,18})[ )]").arg(QLatin1String(name)));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(text));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

} // namespace

QByteArray encodeImapMailboxName(const QString &name)
{
    QByteArray out;
    QString run;
    auto flush = [&] {
        if (!run.isEmpty()) {
            out += '&' + toModifiedBase64(run) + '-';
            run.clear();
        }
    };
    for (const QChar c : name) {
        const ushort u = c.unicode();
        if (u >= 0x20 && u <= 0x7e) {
            flush();
            out += (u == '&') ? QByteArray("&-") : QByteArray(1, char(u));
        } else {
            run += c;
        }
    }
    flush();
    return out;
}

QString decodeImapMailboxName(const QByteArray &encoded)
{
    QString out;
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char c = encoded.at(i);
        if (c != '&') {
            out += QLatin1Char(c);
            continue;
        }
        const qsizetype end = encoded.indexOf('-', i + 1);
        if (end < 0)
            return out + QString::fromLatin1(encoded.mid(i));
        if (end == i + 1) {
            out += QLatin1Char('&');
        } else {
            QByteArray base64 = encoded.mid(i + 1, end - i - 1);
            base64.replace(',', '/');
            const QByteArray utf16 = QByteArray::fromBase64(base64);
            for (qsizetype k = 0; k + 1 < utf16.size(); k += 2)
                out += QChar(ushort((uchar(utf16.at(k)) << 8) | uchar(utf16.at(k + 1))));
        }
        i = end;
    }
    return out;
}

QByteArray imapQuoted(const QByteArray &text)
{
    QByteArray out = "\"";
    for (const char c : text) {
        if (c == '\r' || c == '\n' || c == '\0' || uchar(c) > 127)
            return {};
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

void ImapClient::Command::addString(const QByteArray &text)
{
    const QByteArray quoted = imapQuoted(text);
    if (!quoted.isEmpty()) {
        add(quoted);
        return;
    }
    add('{' + QByteArray::number(text.size()) + '}');
    pieces.append(text);
}

ImapClient::ImapClient(ConnectionSettings settings)
    : m_settings(std::move(settings))
{
}

bool ImapClient::fail(const QString &text)
{
    m_connection.setError(text);
    m_connection.close();
    return false;
}

bool ImapClient::readResponse(QByteArray &text, QIODevice *sink, qint64 sinkLimit, int &literals)
{
    static const QRegularExpression literalAtEnd(QStringLiteral("\\{(\\d{1,18})\\+?\\}$"));
    text.clear();
    for (;;) {
        QByteArray line;
        if (!m_connection.readLine(line))
            return false;
        if (!text.isEmpty() && !line.isEmpty() && line.at(0) != ' ' && line.at(0) != ')')
            return fail(QStringLiteral("Bad response from IMAP server: literal length does not match its data"));
        text += line;
        const QRegularExpressionMatch match = literalAtEnd.match(QString::fromLatin1(line));
        if (!match.hasMatch())
            return true;
        const qint64 size = match.captured(1).toLongLong();
        ++literals;
        const qint64 kept = sink ? qMin(size, sinkLimit) : 0;
        if (!m_connection.readExactly(kept, sink) || !m_connection.readExactly(size - kept, nullptr))
            return false;
        if (text.size() > MailConnection::MaxReplyLine)
            return fail(QStringLiteral("Server reply line too long"));
    }
}

bool ImapClient::execute(const Command &command, const UntaggedHandler &onUntagged, QIODevice *sink,
                         qint64 sinkLimit, int *literals)
{
    const QByteArray tag = 'A' + QByteArray::number(++m_tagCounter).rightJustified(4, '0');
    qsizetype next = 0;
    auto sendPiece = [&] {
        const QByteArray piece = (next == 0 ? tag + ' ' : QByteArray()) + command.pieces.at(next) + "\r\n";
        ++next;
        return m_connection.writeAll(piece);
    };
    if (!sendPiece())
        return false;
    int literalCount = 0;
    for (;;) {
        QByteArray text;
        if (!readResponse(text, sink, sinkLimit, literalCount))
            return false;
        if (literals)
            *literals = literalCount;
        if (text.startsWith('+')) {
            if (next >= command.pieces.size())
                return fail(QStringLiteral("Bad response from IMAP server: ") + QString::fromLatin1(text.left(200)));
            if (!sendPiece())
                return false;
        } else if (text.startsWith("* ")) {
            if (onUntagged)
                onUntagged(text.mid(2));
        } else if (text.startsWith(tag + ' ')) {
            const QByteArray status = text.mid(tag.size() + 1);
            if (status.startsWith("OK"))
                return true;
            m_connection.setError(QString::fromLatin1(status.left(300)));
            return false;
        } else {
            return fail(QStringLiteral("Bad response from IMAP server: ") + QString::fromLatin1(text.left(200)));
        }
    }
}

bool ImapClient::login(const QString &user, const QString &password)
{
    if (!m_connection.open(m_settings))
        return false;
    QByteArray greeting;
    int literals = 0;
    if (!readResponse(greeting, nullptr, 0, literals))
        return false;
    if (!greeting.startsWith("* OK") && !greeting.startsWith("* PREAUTH"))
        return fail(QStringLiteral("Bad greeting from IMAP server: ") + QString::fromLatin1(greeting.left(200)));

    auto readCapabilities = [this] {
        m_capabilities.clear();
        Command capability;
        capability.add("CAPABILITY");
        return execute(capability, [this](const QByteArray &untagged) {
            if (untagged.startsWith("CAPABILITY "))
                m_capabilities = untagged.mid(11).toUpper().split(' ');
        });
    };
    if (!readCapabilities())
        return false;
    if (!m_capabilities.contains("IMAP4REV1"))
        return fail(QStringLiteral("The server does not speak IMAP4rev1"));
    if (m_settings.security == SecurityMode::StartTls) {
        Command startTls;
        startTls.add("STARTTLS");
        // Going on in plain text would send the password readable to anybody.
        if (!m_capabilities.contains("STARTTLS") || !execute(startTls))
            return fail(QStringLiteral("The IMAP server refused STARTTLS"));
        if (!m_connection.startTls() || !readCapabilities())
            return false;
    }
    if (greeting.startsWith("* PREAUTH"))
        return true;
    Command loginCommand;
    loginCommand.add("LOGIN ");
    loginCommand.addString(user.toUtf8());
    loginCommand.add(" ");
    loginCommand.addString(password.toUtf8());
    return execute(loginCommand);
}

bool ImapClient::select(const QString &mailbox, ImapMailboxState &state)
{
    state = {};
    Command command;
    command.add("SELECT ");
    command.addString(encodeImapMailboxName(mailbox));
    static const QRegularExpression uidValidity(QStringLiteral("^OK \\[UIDVALIDITY (\\d{1,10})\\]"));
    static const QRegularExpression exists(QStringLiteral("^(\\d{1,18}) EXISTS$"));
    bool sawUidValidity = false;
    if (!execute(command, [&](const QByteArray &untagged) {
            const QString text = QString::fromLatin1(untagged);
            QRegularExpressionMatch match = exists.match(text);
            if (match.hasMatch())
                state.exists = match.captured(1).toLongLong();
            match = uidValidity.match(text);
            if (match.hasMatch()) {
                state.uidValidity = quint32(match.captured(1).toULongLong());
                sawUidValidity = true;
            }
        }))
        return false;
    if (!sawUidValidity || state.uidValidity == 0)
        return fail(QStringLiteral("The IMAP server gave no UIDVALIDITY"));
    return true;
}

bool ImapClient::listMessages(QList<ImapMessageInfo> &messages)
{
    messages.clear();
    Command command;
    command.add("UID FETCH 1:* (UID RFC822.SIZE)");
    static const QRegularExpression fetch(QStringLiteral("^(\\d{1,18}) FETCH \\("));
    bool bad = false;
    if (!execute(command, [&](const QByteArray &untagged) {
            const QRegularExpressionMatch match = fetch.match(QString::fromLatin1(untagged.left(40)));
            if (!match.hasMatch())
                return;
            ImapMessageInfo info;
            info.sequence = match.captured(1).toLongLong();
            const qint64 uid = fetchItemNumber(untagged, "UID");
            info.size = fetchItemNumber(untagged, "RFC822\\.SIZE");
            if (uid <= 0 || uid > 0xffffffffLL) {
                bad = true;
                return;
            }
            info.uid = quint32(uid);
            messages.append(info);
        }))
        return false;
    if (bad)
        return fail(QStringLiteral("Bad FETCH response from IMAP server"));
    std::sort(messages.begin(), messages.end(),
              [](const ImapMessageInfo &a, const ImapMessageInfo &b) { return a.sequence < b.sequence; });
    return true;
}

bool ImapClient::fetchBody(quint32 uid, const QByteArray &item, QIODevice *sink, qint64 maxBytes)
{
    Command command;
    command.add("UID FETCH " + QByteArray::number(uid) + " (UID " + item + ')');
    bool found = false;
    int literals = 0;
    if (!execute(command, [&](const QByteArray &untagged) {
            if (untagged.contains(" FETCH (") && fetchItemNumber(untagged, "UID") == qint64(uid)
                && untagged.contains(item.mid(item.indexOf('['))))
                found = true;
        }, sink, maxBytes, &literals))
        return false;
    if (!found || literals != 1) {
        m_connection.setError(QStringLiteral("The IMAP server did not send message %1").arg(uid));
        return false;
    }
    return true;
}

bool ImapClient::fetchHeader(quint32 uid, QIODevice *sink, qint64 maxBytes)
{
    return fetchBody(uid, "BODY.PEEK[HEADER]", sink, maxBytes);
}

bool ImapClient::fetchMessage(quint32 uid, QIODevice *sink)
{
    return fetchBody(uid, "BODY[]", sink, Unlimited);
}

bool ImapClient::markDeleted(quint32 uid)
{
    Command command;
    command.add("UID STORE " + QByteArray::number(uid) + " +FLAGS.SILENT (\\Deleted)");
    return execute(command);
}

bool ImapClient::closeMailbox()
{
    Command command;
    command.add("CLOSE");
    return m_connection.isOpen() && execute(command);
}

bool ImapClient::logout()
{
    Command command;
    command.add("LOGOUT");
    const bool ok = m_connection.isOpen() && execute(command);
    m_connection.close();
    return ok;
}
