#include "transport/ImapClient.h"

#include <QBuffer>

#include <QIODevice>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <memory>
#include <optional>
#include <utility>

namespace {

constexpr qint64 Unlimited = std::numeric_limits<qint64>::max();
// One command for a group of messages spares a round trip a message; the groups keep a
// command line short.
constexpr qsizetype UidGroupSize = 100;

QByteArray uidSet(const QList<quint32> &uids)
{
    QByteArray set;
    for (const quint32 uid : uids)
        set += (set.isEmpty() ? "" : ",") + QByteArray::number(uid);
    return set;
}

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

// One item of a FETCH response: its name ("UID", "BODY[]") and its value as sent. A literal
// stands as "{size}", since its data went elsewhere.
struct FetchItem
{
    QByteArray name;
    QByteArray value;
};

// Index just past the value that starts at pos, -1 when it is not whole.
qsizetype skipValue(const QByteArray &text, qsizetype pos)
{
    if (pos >= text.size())
        return -1;
    const char c = text.at(pos);
    if (c == '"') {
        for (qsizetype i = pos + 1; i < text.size(); ++i) {
            if (text.at(i) == '\\')
                ++i;
            else if (text.at(i) == '"')
                return i + 1;
        }
        return -1;
    }
    if (c == '{') {
        const qsizetype end = text.indexOf('}', pos);
        return end < 0 ? -1 : end + 1;
    }
    if (c == '(') {
        qsizetype i = pos + 1;
        while (i < text.size() && text.at(i) != ')') {
            i = text.at(i) == ' ' ? i + 1 : skipValue(text, i);
            if (i < 0)
                return -1;
        }
        return i < text.size() ? i + 1 : -1;
    }
    qsizetype i = pos;
    while (i < text.size() && text.at(i) != ' ' && text.at(i) != '(' && text.at(i) != ')')
        ++i;
    return i == pos ? -1 : i;
}

// Index just past an item name; a section ("BODY[HEADER.FIELDS (TO)]<0>") may hold spaces.
qsizetype skipName(const QByteArray &text, qsizetype pos)
{
    qsizetype i = pos;
    while (i < text.size() && text.at(i) != ' ' && text.at(i) != '[' && text.at(i) != '(' && text.at(i) != ')')
        ++i;
    if (i < text.size() && text.at(i) == '[') {
        i = text.indexOf(']', i);
        if (i < 0)
            return -1;
        ++i;
        if (i < text.size() && text.at(i) == '<') {
            i = text.indexOf('>', i);
            if (i < 0)
                return -1;
            ++i;
        }
    }
    return i == pos ? -1 : i;
}

// Where the item list of an untagged FETCH response ("12 FETCH (...") starts, -1 for other responses.
qsizetype fetchListStart(const QByteArray &untagged)
{
    static const QRegularExpression head(QStringLiteral("^\\d{1,18} FETCH \\("));
    const QRegularExpressionMatch match = head.match(QString::fromLatin1(untagged.left(40)));
    return match.hasMatch() ? match.capturedEnd() : -1;
}

// The items of an untagged FETCH response. Given only its start (up to a literal), the items so
// far, the last of them the one the literal belongs to. Nothing when the response does not parse
// or the literal is not the value of an item of its own.
std::optional<QList<FetchItem>> fetchItems(const QByteArray &untagged, bool whole)
{
    qsizetype pos = fetchListStart(untagged);
    if (pos < 0)
        return std::nullopt;
    QList<FetchItem> items;
    for (;;) {
        if (pos >= untagged.size())
            return whole ? std::nullopt : std::optional(items);
        if (untagged.at(pos) == ')')
            return whole && pos + 1 == untagged.size() ? std::optional(items) : std::nullopt;
        if (!items.isEmpty() && untagged.at(pos++) != ' ')
            return std::nullopt;
        const qsizetype nameEnd = skipName(untagged, pos);
        if (nameEnd < 0 || nameEnd >= untagged.size() || untagged.at(nameEnd) != ' ')
            return std::nullopt;
        const qsizetype valueEnd = skipValue(untagged, nameEnd + 1);
        if (valueEnd < 0)
            return std::nullopt;
        items.append({untagged.mid(pos, nameEnd - pos).toUpper(), untagged.mid(nameEnd + 1, valueEnd - nameEnd - 1)});
        pos = valueEnd;
    }
}

// The one value of the named item: nothing when it is missing, conflict when it comes twice
// with different values.
std::optional<QByteArray> itemValue(const QList<FetchItem> &items, const QByteArray &name, bool &conflict)
{
    std::optional<QByteArray> value;
    for (const FetchItem &item : items) {
        if (item.name != name)
            continue;
        if (value && *value != item.value)
            conflict = true;
        value = item.value;
    }
    return value;
}

bool copyAll(QIODevice *from, QIODevice *to)
{
    if (!from->seek(0))
        return false;
    while (!from->atEnd()) {
        const QByteArray block = from->read(64 * 1024);
        if (block.isEmpty() || to->write(block) != block.size())
            return false;
    }
    return true;
}

std::optional<quint32> parseUid(const QByteArray &text)
{
    const std::optional<qint64> uid = parseReplyNumber(text, 0xffffffffLL);
    if (!uid || *uid == 0)
        return std::nullopt;
    return quint32(*uid);
}

// True for a literal that holds data; NIL, a quoted string or an empty literal is no message.
bool isNonEmptyLiteral(const QByteArray &value)
{
    if (!value.startsWith('{') || !value.endsWith('}'))
        return false;
    const std::optional<qint64> size = parseReplyNumber(value.mid(1, value.size() - 2));
    return size && *size > 0;
}

QByteArray wholeMessageItem(bool markSeen)
{
    return markSeen ? "BODY[]" : "BODY.PEEK[]";
}

QByteArray fetchBodyCommand(quint32 uid, const QByteArray &item)
{
    return "UID FETCH " + QByteArray::number(uid) + " (UID " + item + ')';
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
    return m_connection.drop(text);
}

bool ImapClient::readResponse(QByteArray &text, const LiteralRouter &route)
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
        const LiteralTarget target = route ? route(text) : LiteralTarget();
        const qint64 kept = target.device ? qMin(size, target.limit) : 0;
        if (!m_connection.readExactly(kept, target.device) || !m_connection.readExactly(size - kept, nullptr))
            return false;
        if (text.size() > MailConnection::MaxReplyLine)
            return fail(QStringLiteral("Server reply line too long"));
    }
}

bool ImapClient::execute(const Command &command, const UntaggedHandler &onUntagged, const LiteralRouter &route)
{
    if (!settleAhead())
        return false;
    const QByteArray tag = nextTag();
    return sendPiece(tag, command, 0) && complete(tag, command, 1, onUntagged, route);
}

QByteArray ImapClient::nextTag()
{
    return 'A' + QByteArray::number(++m_tagCounter).rightJustified(4, '0');
}

bool ImapClient::sendPiece(const QByteArray &tag, const Command &command, qsizetype index)
{
    return m_connection.writeAll((index == 0 ? tag + ' ' : QByteArray()) + command.pieces.at(index) + "\r\n");
}

bool ImapClient::complete(const QByteArray &tag, const Command &command, qsizetype sent,
                          const UntaggedHandler &onUntagged, const LiteralRouter &route)
{
    for (;;) {
        QByteArray text;
        if (!readResponse(text, route))
            return false;
        if (text.startsWith('+')) {
            if (sent >= command.pieces.size())
                return fail(QStringLiteral("Bad response from IMAP server: ") + QString::fromLatin1(text.left(200)));
            if (!sendPiece(tag, command, sent++))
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

bool ImapClient::settleAhead()
{
    if (!m_ahead)
        return true;
    const QByteArray tag = std::exchange(m_ahead, std::nullopt)->tag;
    m_connection.startReply();
    Command command;
    command.add("UID FETCH");
    return complete(tag, command, 1, {}, {}) || m_connection.isOpen();
}

bool ImapClient::login(const QString &user, const QString &password)
{
    if (!m_connection.open(m_settings))
        return false;
    QByteArray greeting;
    if (!readResponse(greeting))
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
    bool bad = false;
    if (!execute(command, [&](const QByteArray &untagged) {
            if (fetchListStart(untagged) < 0)
                return;
            const std::optional<QList<FetchItem>> items = fetchItems(untagged, true);
            bool conflict = false;
            const std::optional<QByteArray> uid = items ? itemValue(*items, "UID", conflict) : std::nullopt;
            const std::optional<QByteArray> size = items ? itemValue(*items, "RFC822.SIZE", conflict) : std::nullopt;
            // A flag change of another session may come in between: it has neither.
            if (items && !uid && !size)
                return;
            ImapMessageInfo info;
            const std::optional<quint32> parsedUid = uid ? parseUid(*uid) : std::nullopt;
            const std::optional<qint64> parsedSize = size ? parseReplyNumber(*size) : std::optional<qint64>(-1);
            if (!parsedUid || !parsedSize || conflict) {
                bad = true;
                return;
            }
            info.sequence = *parseReplyNumber(untagged.left(untagged.indexOf(' ')));
            info.uid = *parsedUid;
            info.size = *parsedSize;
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
    command.add(fetchBodyCommand(uid, item));
    QByteArray answered = item;
    answered.replace(".PEEK", "");
    // A literal reaches the sink only once its response has named the UID asked for. One whose
    // UID comes after it waits in a temporary file until the response is whole.
    std::unique_ptr<QTemporaryFile> waiting;
    bool routed = false, found = false, empty = false, bad = false;
    const LiteralRouter route = [&](const QByteArray &text) {
        const std::optional<QList<FetchItem>> items =
            text.startsWith("* ") ? fetchItems(text.mid(2), false) : std::nullopt;
        if (!items || items->isEmpty() || items->last().name != answered)
            return LiteralTarget();
        bool conflict = false;
        const std::optional<QByteArray> named = itemValue(*items, "UID", conflict);
        if (conflict || (named && parseUid(*named) != uid))
            return LiteralTarget();
        if (routed) {
            bad = true;
            return LiteralTarget();
        }
        routed = true;
        if (named)
            return LiteralTarget{sink, maxBytes};
        waiting = std::make_unique<QTemporaryFile>();
        if (!waiting->open()) {
            bad = true;
            return LiteralTarget();
        }
        return LiteralTarget{waiting.get(), maxBytes};
    };
    const UntaggedHandler onUntagged = [&](const QByteArray &untagged) {
        const std::unique_ptr<QTemporaryFile> held = std::move(waiting);
        if (fetchListStart(untagged) < 0)
            return;
        const std::optional<QList<FetchItem>> items = fetchItems(untagged, true);
        bool conflict = false;
        const std::optional<QByteArray> named = items ? itemValue(*items, "UID", conflict) : std::nullopt;
        const std::optional<QByteArray> body = items ? itemValue(*items, answered, conflict) : std::nullopt;
        if (!items || conflict) {
            bad = true;
            return;
        }
        if (!body || !named || parseUid(*named) != uid) {
            // A literal held for a response that turned out to be another's leaves room for ours.
            routed = found;
            return;
        }
        if (found) {
            bad = true;
            return;
        }
        found = true;
        empty = !isNonEmptyLiteral(*body);
        if (held && sink && !copyAll(held.get(), sink))
            bad = true;
    };
    bool done = false;
    if (m_ahead && m_ahead->uid == uid && m_ahead->item == item) {
        const QByteArray tag = std::exchange(m_ahead, std::nullopt)->tag;
        // The response has had all the time since its command; its pace counts from now.
        m_connection.startReply();
        done = complete(tag, command, 1, onUntagged, route);
    } else {
        done = execute(command, onUntagged, route);
    }
    if (!done)
        return false;
    if (bad)
        return fail(QStringLiteral("Bad FETCH response from IMAP server for message %1").arg(uid));
    if (!found || empty) {
        m_connection.setError(QStringLiteral("The IMAP server did not send message %1").arg(uid));
        return false;
    }
    return true;
}

bool ImapClient::fetchHeader(quint32 uid, QIODevice *sink, qint64 maxBytes)
{
    return fetchBody(uid, "BODY.PEEK[HEADER]", sink, maxBytes);
}

bool ImapClient::fetchHeaders(const QList<quint32> &uids, qint64 maxBytes,
                              const std::function<void(qsizetype, const QByteArray *)> &header)
{
    for (qsizetype first = 0; first < uids.size(); first += UidGroupSize) {
        const QList<quint32> group = uids.mid(first, UidGroupSize);
        Command command;
        command.add("UID FETCH " + uidSet(group) + " (UID BODY.PEEK[HEADER])");
        QHash<quint32, QByteArray> received;
        // The literal of the response in progress: it is kept only once the whole response has
        // named one of the UIDs asked for, and only the first time that UID comes.
        QBuffer literal;
        bool bad = false;
        const LiteralRouter route = [&](const QByteArray &text) {
            const std::optional<QList<FetchItem>> items =
                text.startsWith("* ") ? fetchItems(text.mid(2), false) : std::nullopt;
            if (!items || items->isEmpty() || items->last().name != "BODY[HEADER]")
                return LiteralTarget();
            literal.close();
            literal.setData(QByteArray());
            literal.open(QIODevice::WriteOnly);
            return LiteralTarget{&literal, maxBytes};
        };
        const UntaggedHandler onUntagged = [&](const QByteArray &untagged) {
            const QByteArray text = std::exchange(literal.buffer(), QByteArray());
            literal.close();
            if (fetchListStart(untagged) < 0)
                return;
            const std::optional<QList<FetchItem>> items = fetchItems(untagged, true);
            bool conflict = false;
            const std::optional<QByteArray> named = items ? itemValue(*items, "UID", conflict) : std::nullopt;
            const std::optional<QByteArray> body = items ? itemValue(*items, "BODY[HEADER]", conflict) : std::nullopt;
            if (!items || conflict) {
                bad = true;
                return;
            }
            const std::optional<quint32> uid = named ? parseUid(*named) : std::nullopt;
            if (!body || !uid || !group.contains(*uid))
                return;
            if (received.contains(*uid)) {
                bad = true;
                return;
            }
            if (isNonEmptyLiteral(*body))
                received.insert(*uid, text);
        };
        if (!execute(command, onUntagged, route))
            return false;
        if (bad)
            return fail(QStringLiteral("Bad FETCH response from IMAP server"));
        for (qsizetype i = 0; i < group.size(); ++i) {
            const auto it = received.constFind(group.at(i));
            if (it == received.cend()) {
                m_connection.setError(QStringLiteral("The IMAP server did not send message %1").arg(group.at(i)));
                header(first + i, nullptr);
            } else {
                header(first + i, &it.value());
            }
        }
    }
    return true;
}

bool ImapClient::fetchMessage(quint32 uid, QIODevice *sink, bool markSeen)
{
    return fetchBody(uid, wholeMessageItem(markSeen), sink, Unlimited);
}

void ImapClient::fetchMessageAhead(quint32 uid, bool markSeen)
{
    if (m_ahead || !m_connection.isOpen())
        return;
    const QByteArray tag = nextTag();
    if (m_connection.writeAll(tag + ' ' + fetchBodyCommand(uid, wholeMessageItem(markSeen)) + "\r\n"))
        m_ahead = AheadFetch{tag, uid, wholeMessageItem(markSeen)};
}

void ImapClient::markDeleted(const QList<quint32> &uids, const std::function<void(qsizetype, bool)> &marked)
{
    for (qsizetype first = 0; first < uids.size(); first += UidGroupSize) {
        const QList<quint32> group = uids.mid(first, UidGroupSize);
        Command command;
        command.add("UID STORE " + uidSet(group) + " +FLAGS.SILENT (\\Deleted)");
        const bool ok = execute(command);
        for (qsizetype i = 0; i < group.size(); ++i)
            marked(first + i, ok);
    }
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
