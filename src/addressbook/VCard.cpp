#include "addressbook/VCard.h"

#include "addressbook/ContactImport.h"
#include "mailformat/HeaderFields.h"
#include "mailformat/MimeCharsets.h"
#include "mailformat/MimeCodecs.h"

#include <QRegularExpression>

namespace VCard {
namespace {

struct Property
{
    QByteArray name;                       // upper case, group prefix removed
    QList<QPair<QByteArray, QByteArray>> params; // upper-case name ("TYPE" for bare 2.1 types), value
    QByteArray value;                      // as written, unfolded

    QByteArray param(const QByteArray &upperName) const
    {
        for (const auto &[n, v] : params)
            if (n == upperName)
                return v;
        return {};
    }
    // TYPE values of every form: TYPE=a,b  TYPE=a;TYPE=b  and 2.1's bare ;HOME;VOICE.
    QList<QByteArray> types() const
    {
        QList<QByteArray> list;
        for (const auto &[n, v] : params)
            if (n == "TYPE")
                for (const QByteArray &t : v.split(','))
                    list.append(t.trimmed().toLower());
        return list;
    }
};

bool isQuotedPrintable(const QByteArray &line)
{
    const qsizetype colon = line.indexOf(':');
    return colon > 0 && line.left(colon).toUpper().contains("QUOTED-PRINTABLE");
}

// Physical lines joined into logical ones: a line starting with a blank or tab continues
// the previous one (RFC 6350 3.2); a quoted-printable value ending in "=" continues on the
// next line whatever it starts with (vCard 2.1).
QList<QByteArray> unfold(const QByteArray &bytes)
{
    QList<QByteArray> lines;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        const TextLine line = lineAt(bytes.constData(), pos, bytes.size());
        pos = line.next;
        const QByteArray text(line.data, line.size);
        if (!lines.isEmpty() && (text.startsWith(' ') || text.startsWith('\t'))) {
            lines.last() += text.mid(1);
        } else if (!lines.isEmpty() && lines.last().endsWith('=') && isQuotedPrintable(lines.last())) {
            lines.last().chop(1); // the soft line break
            lines.last() += text;
        } else {
            lines.append(text);
        }
    }
    return lines;
}

std::optional<Property> parseLine(const QByteArray &line)
{
    // The name and parameters end at the first ":" outside double quotes.
    qsizetype colon = -1;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) == '"')
            quoted = !quoted;
        else if (line.at(i) == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon <= 0)
        return std::nullopt;
    Property p;
    p.value = line.mid(colon + 1);
    const QList<QByteArray> parts = line.left(colon).split(';');
    p.name = parts.first().trimmed().toUpper();
    const qsizetype dot = p.name.lastIndexOf('.');
    if (dot >= 0)
        p.name = p.name.mid(dot + 1);
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts.at(i).trimmed();
        const qsizetype eq = part.indexOf('=');
        if (eq < 0) {
            // vCard 2.1 writes bare parameter values: ;HOME;VOICE, ;QUOTED-PRINTABLE, ;BASE64.
            const QByteArray upper = part.toUpper();
            if (upper == "QUOTED-PRINTABLE" || upper == "BASE64" || upper == "8BIT" || upper == "7BIT")
                p.params.append({"ENCODING", upper});
            else
                p.params.append({"TYPE", part});
        } else {
            QByteArray value = part.mid(eq + 1);
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            p.params.append({part.left(eq).trimmed().toUpper(), value});
        }
    }
    return p;
}

QByteArray decodedBytes(const Property &p)
{
    const QByteArray encoding = p.param("ENCODING").toUpper();
    if (encoding == "QUOTED-PRINTABLE") {
        QByteArray out;
        MimeCodecs::appendQuotedPrintableLine(p.value, false, out);
        return out;
    }
    if (encoding == "BASE64" || encoding == "B") {
        QByteArray out;
        MimeCodecs::Base64Decoder decoder;
        decoder.feed(p.value, out);
        decoder.finish(out);
        return out;
    }
    return p.value;
}

QString decodedText(const Property &p)
{
    const QByteArray bytes = decodedBytes(p);
    const QByteArray charset = p.param("CHARSET");
    if (!charset.isEmpty() && MimeCharsets::isKnown(charset))
        return MimeCharsets::toUnicode(bytes, charset);
    return MimeCharsets::rawHeaderToUnicode(bytes);
}

// Splits a structured value at unescaped separators and undoes the escapes of RFC 6350
// 3.4 (\\, \, \; \n). vCard 2.1 has no escapes but for "\;", which this reads the same.
QStringList components(const QString &value, QChar separator = u';')
{
    QStringList parts{QString()};
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'\\' && i + 1 < value.size()) {
            const QChar n = value.at(++i);
            parts.last() += (n == u'n' || n == u'N') ? QChar(u'\n') : n;
        } else if (c == separator) {
            parts.append(QString());
        } else {
            parts.last() += c;
        }
    }
    return parts;
}

QString unescaped(const QString &value)
{
    return components(value, QChar(0)).join(QString());
}

QString telephoneKind(const QList<QByteArray> &types)
{
    if (types.contains("cell"))
        return QStringLiteral("Mobile");
    if (types.contains("fax"))
        return QStringLiteral("Fax");
    if (types.contains("pager"))
        return QStringLiteral("Pager");
    if (types.contains("work"))
        return QStringLiteral("Phone (W)");
    return QStringLiteral("Phone (H)");
}

QString pictureExtension(QByteArray type)
{
    type = type.toLower();
    if (type.startsWith("image/"))
        type = type.mid(6);
    if (type == "jpeg" || type == "jpg" || type.isEmpty())
        return QStringLiteral("jpg");
    if (type == "png" || type == "gif" || type == "bmp")
        return QString::fromLatin1(type);
    return {};
}

void readPhoto(const Property &p, ContactRecord &contact)
{
    QByteArray data;
    QByteArray type = p.param("TYPE");
    const QByteArray encoding = p.param("ENCODING").toUpper();
    if (encoding == "B" || encoding == "BASE64") {
        data = decodedBytes(p);
    } else if (p.value.startsWith("data:")) {
        // vCard 4.0: data:image/jpeg;base64,....  A link to elsewhere is never fetched.
        const qsizetype comma = p.value.indexOf(',');
        const QByteArray header = p.value.mid(5, comma - 5);
        if (comma < 0 || !header.endsWith(";base64"))
            return;
        type = header.left(header.indexOf(';'));
        data = QByteArray::fromBase64(p.value.mid(comma + 1));
    } else {
        return;
    }
    const QString ext = pictureExtension(type.split(',').first());
    if (data.isEmpty() || ext.isEmpty())
        return;
    contact.picture = data;
    contact.pictureExt = ext;
}

void applyProperty(const Property &p, ContactRecord &contact, QString &formattedName)
{
    using ContactImport::applyField;
    if (p.name == "PHOTO") {
        readPhoto(p, contact);
        return;
    }
    const QString text = decodedText(p);
    if (p.name == "N") {
        const QStringList n = components(text);
        applyField(contact, "LastName", n.value(0));
        applyField(contact, "FirstName", n.value(1));
        applyField(contact, "MiddleName", n.value(2).split(u',').first());
        applyField(contact, "Title", n.value(3).split(u',').first());
    } else if (p.name == "FN") {
        formattedName = unescaped(text);
    } else if (p.name == "ORG") {
        applyField(contact, "Company", components(text).value(0));
    } else if (p.name == "ADR") {
        const QStringList a = components(text);
        // Street lines first (the street value may hold line breaks), then the extended
        // address, as far as the three address fields go.
        QStringList lines = a.value(2).split(u'\n', Qt::SkipEmptyParts);
        if (!a.value(1).trimmed().isEmpty())
            lines << a.value(1);
        if (!a.value(0).trimmed().isEmpty())
            lines << a.value(0);
        for (int i = 0; i < 3 && i < lines.size(); ++i)
            applyField(contact, QStringLiteral("Address%1").arg(i + 1), lines.at(i));
        applyField(contact, "City", a.value(3));
        applyField(contact, "State", a.value(4));
        applyField(contact, "Zip", a.value(5));
        applyField(contact, "Country", a.value(6));
    } else if (p.name == "EMAIL") {
        applyField(contact, "Item.E-mail", unescaped(text));
    } else if (p.name == "TEL") {
        QString number = unescaped(text);
        if (number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
            number = number.mid(4);
        applyField(contact, QStringLiteral("Item.") + telephoneKind(p.types()), number);
    } else if (p.name == "URL") {
        applyField(contact, "Item.Web site", unescaped(text));
    } else if (p.name == "NOTE") {
        applyField(contact, "Notes", unescaped(text));
    } else if (p.name == "X-KORVOMAIL-ITEM") {
        const QStringList kv = components(text);
        if (kv.size() == 2)
            applyField(contact, QStringLiteral("Item.") + kv.at(0), kv.at(1));
    }
}

// --- writing -----------------------------------------------------------------------------

QByteArray escaped(const QString &value)
{
    QString out;
    for (QChar c : value) {
        if (c == u'\\' || c == u',' || c == u';')
            out += u'\\';
        if (c == u'\r')
            continue;
        out += c == u'\n' ? QStringLiteral("\\n") : QString(c);
    }
    return out.toUtf8();
}

// Folds at 75 octets without splitting a UTF-8 sequence.
void appendFolded(QByteArray &out, const QByteArray &line)
{
    qsizetype start = 0;
    qsizetype limit = 75;
    while (line.size() - start > limit) {
        qsizetype cut = start + limit;
        while (cut > start + 1 && (quint8(line.at(cut)) & 0xC0) == 0x80)
            --cut;
        out += line.mid(start, cut - start) + "\r\n ";
        start = cut;
        limit = 74; // the continuation's blank counts
    }
    out += line.mid(start) + "\r\n";
}

} // namespace

QList<ContactRecord> Parse(const QByteArray &bytes)
{
    QList<ContactRecord> contacts;
    std::optional<ContactRecord> card;
    QString formattedName;
    for (const QByteArray &line : unfold(bytes)) {
        const std::optional<Property> p = parseLine(line);
        if (!p)
            continue;
        if (p->name == "BEGIN" && p->value.trimmed().toUpper() == "VCARD") {
            card.emplace();
            formattedName.clear();
        } else if (p->name == "END" && p->value.trimmed().toUpper() == "VCARD" && card) {
            if (card->field("FirstName").isEmpty() && card->field("LastName").isEmpty())
                ContactImport::applyField(*card, "FullName", formattedName);
            const bool named = !card->field("FirstName").isEmpty() || !card->field("LastName").isEmpty()
                || !card->field("Company").isEmpty();
            if (named || !card->items.isEmpty())
                contacts.append(*card);
            card.reset();
        } else if (card) {
            applyProperty(*p, *card, formattedName);
        }
    }
    return contacts;
}

QByteArray Write(const QList<ContactRecord> &contacts)
{
    QByteArray out;
    for (const ContactRecord &c : contacts) {
        out += "BEGIN:VCARD\r\nVERSION:3.0\r\n";
        appendFolded(out, "N:" + escaped(c.field("LastName")) + ';' + escaped(c.field("FirstName")) + ';'
                              + escaped(c.field("MiddleName")) + ';' + escaped(c.field("Title")) + ';');
        QString fn = ContactFullName(c).trimmed();
        if (fn.isEmpty())
            fn = c.field("Company");
        appendFolded(out, "FN:" + escaped(fn));
        if (!c.field("Company").isEmpty())
            appendFolded(out, "ORG:" + escaped(c.field("Company")));
        QStringList street;
        for (const char *column : {"Address1", "Address2", "Address3"})
            if (!c.field(QLatin1String(column)).isEmpty())
                street << c.field(QLatin1String(column));
        const QStringList place{c.field("City"), c.field("State"), c.field("Zip"), c.field("Country")};
        if (!street.isEmpty() || std::any_of(place.begin(), place.end(), [](const QString &s) { return !s.isEmpty(); })) {
            QByteArray adr = "ADR;TYPE=home:;;" + escaped(street.join(u'\n'));
            for (const QString &part : place)
                adr += ';' + escaped(part);
            appendFolded(out, adr);
        }
        for (const ContactItem &item : c.items) {
            const int icon = contactItemIcon(item.kind);
            static const char *const properties[] = {nullptr,           "EMAIL;TYPE=internet", "TEL;TYPE=home,voice",
                                                     "TEL;TYPE=work,voice", "TEL;TYPE=cell", "TEL;TYPE=fax",
                                                     "TEL;TYPE=pager",    "URL"};
            if (icon > 0)
                appendFolded(out, QByteArray(properties[icon]) + ':' + escaped(item.text));
            else
                appendFolded(out, "X-KORVOMAIL-ITEM:" + escaped(item.kind) + ';' + escaped(item.text));
        }
        if (!c.field("Notes").isEmpty())
            appendFolded(out, "NOTE:" + escaped(c.field("Notes")));
        if (!c.picture.isEmpty()) {
            QByteArray type = c.pictureExt.toUpper().toLatin1();
            if (type == "JPG")
                type = "JPEG";
            appendFolded(out, "PHOTO;ENCODING=b;TYPE=" + type + ':' + c.picture.toBase64());
        }
        out += "END:VCARD\r\n";
    }
    return out;
}

} // namespace VCard
