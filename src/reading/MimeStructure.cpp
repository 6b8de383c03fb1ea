#include "reading/MimeStructure.h"

#include "reading/MIMEMessage.h"
#include "shell/Charsets.h"

namespace {

// The disposition's type without its parameters ("attachment", "inline").
QString dispositionOf(const TMailPart &part)
{
    const QString value = part.headerValue("Content-Disposition");
    return value.section(QLatin1Char(';'), 0, 0).trimmed();
}

// The boundary of a multipart as its Content-Type gives it (the part keeps it with the
// delimiter's "--"; other parts carry the boundary of the multipart they are in).
QString boundaryOf(const TMailPart &part)
{
    if (part.contentType() != TMailPart::ContentType::Multipart)
        return {};
    const QByteArray &boundary = part.Boundary();
    return QString::fromLatin1(boundary.startsWith("--") ? boundary.mid(2) : boundary);
}

MimeStructureRow PartRow(const TMIMEMessage &message, const TMailPart &part)
{
    const QString mimeType = QString::fromLatin1(part.mimeType());
    MimeStructureRow row{QStringLiteral("Primary"), mimeType.section(QLatin1Char('/'), 0, 0), &part, {}};
    const QList<QPair<const char *, QString>> properties{
        {"Encoding", part.headerValue("Content-Transfer-Encoding").trimmed()},
        {"Char set", QString::fromLatin1(part.charsetName())},
        {"Def. char set", Charsets::Name(message.DefaultCharset())},
        {"Primary code", QString::number(int(part.contentType()))},
        {"Encoding code", QString::number(int(part.transferEncoding()))},
        {"Charset code", QString::number(part.charset())},
        {"Target charset", Charsets::Name(message.DisplayCharset())},
        {"Secondary", mimeType.section(QLatin1Char('/'), 1)},
        {"Description", part.headerValue("Content-Description").trimmed()},
        {"Disposition", dispositionOf(part)},
        {"Content Id", part.contentId()},
        {"Boundary", boundaryOf(part)},
        {"Filename", part.fileName()},
    };
    for (const auto &[label, content] : properties) {
        if (!content.isEmpty())
            row.children.append({QString::fromLatin1(label), content, nullptr, {}});
    }
    for (int i = 0; i < part.childCount(); ++i)
        row.children.append(PartRow(message, *part.child(i)));
    return row;
}

} // namespace

MimeStructureRow mimeStructureOf(const TMIMEMessage &message)
{
    return PartRow(message, message.root());
}
