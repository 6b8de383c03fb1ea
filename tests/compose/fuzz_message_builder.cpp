// libFuzzer target: any texts as subject, organization, recipient, sender name, attachment
// name, body and message identifiers. Whatever goes in, the message must be 7-bit, end every line with CR LF,
// keep lines within 998 octets and hold no header line the builder did not write.
#include "compose/MessageBuilder.h"
#include "shell/KorvoError.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// Every header line of a header block starts with a blank (a continuation) or with one of
// the names the builder writes.
void checkHeaderBlock(const QList<QByteArray> &lines, qsizetype &at)
{
    static const QByteArrayList names = {
        "From", "Reply-to", "To", "Subject", "Date", "Message-ID", "In-Reply-To", "References", "X-BCC", "CC",
        "Organization", "MIME-Version",
        "X-mailer", "Return-Receipt-To", "X-Priority", "Content-type", "Content-Description",
        "Content-Disposition", "Content-ID", "Content-Transfer-Encoding"};
    for (; at < lines.size() && !lines.at(at).isEmpty(); ++at) {
        const QByteArray &line = lines.at(at);
        if (line.startsWith(' '))
            continue;
        Require(names.contains(line.left(line.indexOf(':'))));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> fields =
        QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)).split('\x01');
    const auto field = [&](qsizetype i) { return QString::fromUtf8(fields.value(i)); };

    MessageBuilder builder;
    ComposedMessage &m = builder.message();
    m.from = QStringLiteral("\"%1\" <anna@example.org>").arg(field(3));
    m.to = {field(2)};
    m.bcc = {field(2), QStringLiteral("b@example.org")};
    m.subject = field(0);
    m.organization = field(1);
    m.mailer = field(1);
    m.textCharset = fields.value(6);
    m.messageId = fields.value(7);
    m.inReplyTo = fields.value(7);
    m.references = fields.value(8);
    OutgoingPart *mixed = builder.addMultipart(nullptr, "MIXED");
    builder.addTextPart(mixed, field(5));
    builder.addInlineData(mixed, fields.value(5), field(4), field(4));

    QByteArray message;
    try {
        message = builder.encoded();
    } catch (const KorvoError &) {
        return 0; // an entry that is not an address is refused
    }
    for (char c : message)
        Require(static_cast<unsigned char>(c) < 128);
    Require(message.endsWith("\r\n"));
    QList<QByteArray> lines = message.split('\n');
    lines.removeLast();
    for (QByteArray &line : lines) {
        Require(line.endsWith('\r'));
        line.chop(1);
        Require(!line.contains('\r') && line.size() <= 998);
    }
    qsizetype at = 0;
    checkHeaderBlock(lines, at);
    const QByteArray delimiter = "--" + builder.top()->boundary;
    for (; at < lines.size(); ++at) {
        if (lines.at(at) == delimiter) {
            ++at;
            checkHeaderBlock(lines, at);
        }
    }
    return 0;
}
