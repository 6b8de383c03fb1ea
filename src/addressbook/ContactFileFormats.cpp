/*
 * Reads contact files in LDIF, vCard, delimited and alias/note form into contact records.
 * ReadContactFile loads the bytes and picks the parser by the format its caller names; the content
 * is not examined to guess it. The LDIF and vCard parsers take raw bytes, since values there are
 * decoded one by one, while the other two take text decoded as a whole. The LDIF and alias/note
 * parsers translate their own keys through lookup tables and pass values to applyField; delimited
 * rows go through the caller's column mapping instead.
 */
#include "addressbook/ContactFileFormats.h"

#include "addressbook/VCard.h"
#include "mailformat/HeaderFields.h"
#include "mailformat/MimeCharsets.h"
#include "shell/Diverse.h"

#include <QHash>
#include <QRegularExpression>

namespace ContactFileFormats {
namespace {

using ContactImport::applyField;

// Attribute names, lower case, and the target each feeds.
const QHash<QByteArray, QString> &ldifTargets()
{
    // Keys must be lower case, because ldifAttribute lowers names before the lookup. The common
    // name, street, object class and photo attributes are missing here since ldifContact handles
    // them before it consults this table.
    static const QHash<QByteArray, QString> targets{
        {"givenname", "FirstName"},
        {"sn", "LastName"},
        {"surname", "LastName"},
        {"o", "Company"},
        {"company", "Company"},
        {"title", "Title"},
        {"l", "City"},
        {"locality", "City"},
        {"st", "State"},
        {"postalcode", "Zip"},
        {"c", "Country"},
        {"countryname", "Country"},
        {"description", "Notes"},
        {"mail", "Item.E-mail"},
        {"mozillasecondemail", "Item.E-mail"},
        {"telephonenumber", "Item.Phone (W)"},
        {"homephone", "Item.Phone (H)"},
        {"facsimiletelephonenumber", "Item.Fax"},
        {"fax", "Item.Fax"},
        {"pager", "Item.Pager"},
        {"pagerphone", "Item.Pager"},
        {"mobile", "Item.Mobile"},
        {"cellphone", "Item.Mobile"},
        {"homeurl", "Item.Web site"},
        {"workurl", "Item.Web site"},
        {"mozillahomeurl", "Item.Web site"},
        {"mozillaworkurl", "Item.Web site"},
        {"labeleduri", "Item.Web site"},
    };
    return targets;
}

struct LdifAttribute
{
    QByteArray name; // lower case, options removed
    QByteArray value;
};

// Takes one line that is already unfolded; nullopt means the line adds nothing to the record. For
// example, "cn;lang-en: Ann" gives the name "cn" and the value "Ann".
std::optional<LdifAttribute> ldifAttribute(const QByteArray &line)
{
    const qsizetype colon = line.indexOf(':');
    // Covers both a line without a colon and one with nothing before it.
    if (colon <= 0)
        return std::nullopt;
    LdifAttribute a;
    a.name = line.left(colon).trimmed().toLower();
    const qsizetype semicolon = a.name.indexOf(';');
    if (semicolon >= 0)
        a.name.truncate(semicolon);
    QByteArray rest = line.mid(colon + 1);
    if (rest.startsWith(':')) {
        // A second colon marks base64: "cn:: QW5u" gives "Ann". The result stays as bytes because
        // a photo must not pass through text decoding.
        a.value = QByteArray::fromBase64(rest.mid(1).trimmed());
    } else if (rest.startsWith('<')) {
        return std::nullopt; // a value read from a URL is never fetched
    } else {
        while (rest.startsWith(' '))
            rest.remove(0, 1);
        a.value = rest;
    }
    return a;
}

// Names and street lines are collected during the loop and applied after it, so the result does
// not hang on whether "cn" comes before or after "givenname".
ContactRecord ldifContact(const QList<LdifAttribute> &attributes, bool *isGroup)
{
    ContactRecord contact;
    QString commonName;
    QStringList street;
    *isGroup = false;
    for (const LdifAttribute &a : attributes) {
        if (a.name == "objectclass") {
            // A record can carry several object classes; one group class among them is enough, and
            // later values do not reset the flag. parseLdif then drops the record.
            const QByteArray cls = a.value.trimmed().toLower();
            *isGroup = *isGroup || cls == "groupofnames" || cls == "groupofuniquenames" || cls == "mozillaablist";
            continue;
        }
        if (a.name == "jpegphoto") {
            contact.picture = a.value;
            contact.pictureExt = QStringLiteral("jpg");
            continue;
        }
        const QString value = MimeCharsets::rawHeaderToUnicode(a.value);
        if (a.name == "cn") {
            commonName = value;
        } else if (a.name == "streetaddress" || a.name == "streetaddress2" || a.name == "street" || a.name == "postaladdress"
                   || a.name == "mozillapostaladdress2") {
            QString lines = value;
            // "$" separates lines within one value: "1 Main St$Floor 2" adds two street lines.
            // Empty pieces are skipped and leave no gap.
            lines.replace(u'$', u'\n');
            street << lines.split(u'\n', Qt::SkipEmptyParts);
        } else if (const auto it = ldifTargets().find(a.name); it != ldifTargets().end()) {
            // labeledURI is "URL label": the URL alone is the item.
            applyField(contact, *it, a.name == "labeleduri" ? value.trimmed().section(u' ', 0, 0) : value);
        }
    }
    // Lines from all street attributes are counted together in file order. The first three fill
    // Address1 to Address3 and further ones are left out.
    for (int i = 0; i < 3 && i < street.size(); ++i)
        applyField(contact, QStringLiteral("Address%1").arg(i + 1), street.at(i));
    // The common name is a fallback: a first or last name given by its own attribute takes
    // precedence over it.
    if (contact.field("FirstName").isEmpty() && contact.field("LastName").isEmpty())
        applyField(contact, "FullName", commonName);
    return contact;
}

bool namesSomeone(const ContactRecord &c)
{
    // One item, such as a mail address, is enough to keep a record, but a record with nothing
    // beyond a city or notes is not kept.
    return !c.field("FirstName").isEmpty() || !c.field("LastName").isEmpty() || !c.field("Company").isEmpty()
        || !c.items.isEmpty();
}

// Splits at commas outside double quotes and angle brackets.
QStringList addressList(const QString &text)
{
    // Starting with one empty entry lets the loop append to the last one at once. Empty text
    // therefore gives one empty string, and parseEudora skips such entries. The text "Lee, Ann"
    // <a>, b, with the name in quotes, gives two entries.
    QStringList list{QString()};
    bool quoted = false;
    // A stray ">" leaves the depth at 0, so commas after it still split.
    int angle = 0;
    for (QChar c : text) {
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && c == u'<')
            ++angle;
        else if (!quoted && c == u'>' && angle > 0)
            --angle;
        if (c == u',' && !quoted && angle == 0)
            list.append(QString());
        else
            list.last() += c;
    }
    return list;
}

// The keyword at the line start ("alias", "note"), any case, followed by a blank.
bool startsWithKeyword(const QString &line, QLatin1String keyword)
{
    // The blank keeps "aliases" from matching "alias". The size test comes first so that at()
    // stays in range; a line holding the keyword alone does not match.
    return line.startsWith(keyword, Qt::CaseInsensitive) && line.size() > keyword.size()
        && line.at(keyword.size()).isSpace();
}

// Reads the nickname after the keyword; `rest` gets what follows it.
QString takeNickname(const QString &afterKeyword, QString *rest)
{
    const QString text = afterKeyword.trimmed();
    if (text.startsWith(u'"')) {
        // Quotes let a nickname contain blanks. When the closing quote is missing, the code falls
        // through to the split at the first blank, and the opening quote stays in the nickname.
        const qsizetype close = text.indexOf(u'"', 1);
        if (close > 0) {
            *rest = text.mid(close + 1).trimmed();
            return text.mid(1, close - 1);
        }
    }
    const qsizetype blank = text.indexOf(QRegularExpression(QStringLiteral("\\s")));
    *rest = blank < 0 ? QString() : text.mid(blank + 1).trimmed();
    return blank < 0 ? text : text.left(blank);
}

// A note mixes "<key:value>" entries with free text: "<city:Bonn>met in May" applies Bonn to City
// and "met in May" to Notes. Bracketed text without a key, or with an unknown one, goes to
// neither.
void applyEudoraNote(ContactRecord &contact, const QString &note)
{
    static const QHash<QString, QString> targets{
        {"company", "Company"},  {"title", "Title"},        {"zip", "Zip"},
        {"country", "Country"},  {"state", "State"},        {"city", "City"},
        {"last", "LastName"},    {"first", "FirstName"},    {"name", "FullName"},
        {"otherweb", "Item.Web site"}, {"web2", "Item.Web site"}, {"web", "Item.Web site"},
        {"otherphone", "Item.Phone (H)"}, {"phone", "Item.Phone (H)"}, {"otheremail", "Item.E-mail"},
        {"mobile2", "Item.Mobile"}, {"mobile", "Item.Mobile"}, {"fax2", "Item.Fax"}, {"fax", "Item.Fax"},
        {"phone2", "Item.Phone (W)"},
    };
    QString freeText;
    QString fullName;
    qsizetype pos = 0;
    while (pos < note.size()) {
        const qsizetype open = note.indexOf(u'<', pos);
        const qsizetype close = open < 0 ? -1 : note.indexOf(u'>', open);
        // Without a complete pair of brackets the rest is free text. The loop has to end here,
        // since pos would not move on.
        if (open < 0 || close < 0) {
            freeText += note.mid(pos);
            break;
        }
        freeText += note.mid(pos, open - pos);
        const QString entry = note.mid(open + 1, close - open - 1);
        pos = close + 1;
        const qsizetype colon = entry.indexOf(u':');
        if (colon <= 0)
            continue;
        const QString name = entry.left(colon).trimmed().toLower();
        const QString value = entry.mid(colon + 1);
        if (name == QLatin1String("address")) {
            // Unlike the LDIF street lines, empty pieces keep their place: a value with an empty
            // second line still puts its third line in Address3.
            const QStringList lines = value.split(QChar(3));
            for (int i = 0; i < 3 && i < lines.size(); ++i)
                applyField(contact, QStringLiteral("Address%1").arg(i + 1), lines.at(i));
        } else if (name == QLatin1String("name")) {
            // Held back until the whole note is read, because a "first" or "last" entry may still
            // follow and then takes precedence.
            fullName = value;
        } else if (const auto it = targets.find(name); it != targets.end()) {
            // Several values of one kind are separated by character 3.
            const QStringList values = it->startsWith(QLatin1String("Item.")) ? value.split(QChar(3)) : QStringList{value};
            for (const QString &v : values)
                applyField(contact, *it, v);
        }
    }
    if (contact.field("FirstName").isEmpty() && contact.field("LastName").isEmpty())
        applyField(contact, "FullName", fullName);
    if (!freeText.trimmed().isEmpty())
        applyField(contact, "Notes", freeText.trimmed());
}

} // namespace

// A line can be parsed only once the next one shows that it is not continued, so each line waits
// in "logical" before it becomes an attribute in "record". A blank line or the end of the input
// closes the record.
QList<ContactRecord> parseLdif(const QByteArray &bytes)
{
    QList<ContactRecord> contacts;
    QList<LdifAttribute> record;
    // Holds at most one element, the line that may still be continued.
    QList<QByteArray> logical;
    bool inComment = false;

    auto flushLine = [&] {
        if (!logical.isEmpty()) {
            if (const auto a = ldifAttribute(logical.takeLast()))
                record.append(*a);
        }
    };
    // The pending line must be flushed first, or the record would lose its last attribute.
    // Repeated blank lines find an empty record and add nothing.
    auto flushRecord = [&] {
        flushLine();
        bool isGroup = false;
        if (!record.isEmpty()) {
            const ContactRecord c = ldifContact(record, &isGroup);
            if (!isGroup && namesSomeone(c))
                contacts.append(c);
        }
        record.clear();
    };

    qsizetype pos = 0;
    while (pos < bytes.size()) {
        const TextLine line = lineAt(bytes.constData(), pos, bytes.size());
        pos = line.next;
        const QByteArray text(line.data, line.size);
        // Tested before the blank-line check, so a line of spaces alone is a continuation and does
        // not end the record. Just one space is removed: "descr" followed by " iption: x" becomes
        // "description: x".
        if (text.startsWith(' ')) {
            // A folded line continues the one before (a comment's continuation is comment).
            if (!inComment && !logical.isEmpty())
                logical.last() += text.mid(1);
            continue;
        }
        inComment = text.startsWith('#');
        if (inComment)
            continue;
        if (text.trimmed().isEmpty()) {
            flushRecord();
            continue;
        }
        // Must run before the version test, which relies on "record" already holding the earlier
        // attributes. A "version:" line is skipped only at the head of a record; later it is an
        // ordinary attribute.
        flushLine();
        if (record.isEmpty() && text.toLower().startsWith("version:"))
            continue;
        logical.append(text);
    }
    // The last record may have no blank line after it.
    flushRecord();
    return contacts;
}

// Reads character by character, with "quoted" deciding whether delimiters and line ends count.
// With a comma as delimiter, a,"b,""c""" gives the two fields a and b,"c".
QList<QStringList> parseDelimited(const QString &input, QChar delimiter)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    bool fieldStarted = false; // the row has content, so a line end makes a row
    // A byte order mark left in place would join the first field and keep a quote there from
    // opening a quoted field.
    const QString text = input.startsWith(QChar(0xFEFF)) ? input.mid(1) : input;
    auto endRow = [&] {
        // Blank lines make no row. A line ending in a delimiter, such as "a,", makes two fields,
        // the second empty.
        if (fieldStarted || !row.isEmpty()) {
            row << field;
            rows << row;
        }
        row.clear();
        field.clear();
        fieldStarted = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < text.size() && text.at(i + 1) == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                // Delimiters and line breaks inside quotes are kept as content, so one row may
                // span several lines.
                field += c;
            }
        } else if (c == u'"' && field.isEmpty()) {
            // A quote opens a quoted field only while the field is empty; in 5" it is kept as a
            // plain character.
            quoted = true;
            fieldStarted = true;
        } else if (c == delimiter) {
            row << field;
            field.clear();
            fieldStarted = true;
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            endRow();
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    // Adds the last row when the text has no final line end, and nothing when it has one. After an
    // unclosed quote, the rest of the text is in that row's last field.
    endRow();
    return rows;
}

QList<ContactRecord> contactsFromRows(const QList<QStringList> &rows, const ContactImport::ColumnMapping &mapping,
                                      bool ignoreFirstLine)
{
    QList<ContactRecord> contacts;
    // With no rows and the first line ignored, the start index 1 is already past the end and the
    // result is empty.
    for (qsizetype i = ignoreFirstLine ? 1 : 0; i < rows.size(); ++i)
        contacts << mapping.contactFrom(rows.at(i));
    return contacts;
}

QList<ContactRecord> parseEudora(const QString &text)
{
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    // Notes are gathered in a pass of their own, so a note may stand before or after its alias.
    // Nicknames are matched without regard to case, and a later note for the same nickname
    // replaces the earlier one.
    QHash<QString, QString> notes;
    for (const QString &line : lines) {
        if (startsWithKeyword(line, QLatin1String("note"))) {
            QString rest;
            const QString nickname = takeNickname(line.mid(4), &rest);
            notes.insert(nickname.toLower(), rest);
        }
    }
    QList<ContactRecord> contacts;
    for (const QString &line : lines) {
        if (!startsWithKeyword(line, QLatin1String("alias")))
            continue;
        QString rest;
        const QString nickname = takeNickname(line.mid(5), &rest);
        ContactRecord contact;
        // An alias with several addresses stays one contact; each address is applied to it as an
        // e-mail item.
        for (const QString &entry : addressList(rest)) {
            const QString trimmed = entry.trimmed();
            if (trimmed.isEmpty())
                continue;
            const NameAndAddress split = SplitAddress(trimmed);
            // If no address can be split off, the whole entry is used rather than lost.
            applyField(contact, "Item.E-mail", split.address.isEmpty() ? trimmed : split.address);
        }
        applyEudoraNote(contact, notes.value(nickname.toLower()));
        // Must follow applyEudoraNote: the nickname serves as the name only if the note supplied
        // neither a first nor a last name.
        if (contact.field("FirstName").isEmpty() && contact.field("LastName").isEmpty())
            applyField(contact, "FullName", nickname);
        contacts << contact;
    }
    return contacts;
}

// The delimited options matter for Format::Delimited alone; the other formats ignore them.
QList<ContactRecord> ReadContactFile(const QString &path, Format format, const DelimitedOptions &delimited)
{
    const QByteArray bytes = ContactImport::ReadFile(path);
    switch (format) {
    case Format::Ldif:
        // LDIF values are UTF-8 (or base64); each value is decoded on its own.
        return parseLdif(bytes);
    case Format::VCard:
        // Each property may name its own CHARSET.
        return VCard::Parse(bytes);
    case Format::Eudora:
        return parseEudora(ContactImport::DecodeText(bytes));
    case Format::Delimited:
        return contactsFromRows(parseDelimited(ContactImport::DecodeText(bytes), delimited.delimiter), delimited.mapping,
                                delimited.ignoreFirstLine);
    }
    // Reached only when the format holds a value outside the cases above.
    return {};
}

} // namespace ContactFileFormats
