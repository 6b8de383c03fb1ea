#include "addressbook/ContactRecord.h"

#include "mailformat/EncodedWords.h"
#include "shell/Diverse.h"

#include <QRegularExpression>

QStringList ContactRecord::itemTexts(const QString &kind) const
{
    QStringList texts;
    for (const ContactItem &item : items)
        if (item.kind.compare(kind, Qt::CaseInsensitive) == 0)
            texts << item.text;
    return texts;
}

const QStringList &contactTextColumns()
{
    static const QStringList columns{"Title",    "FirstName", "MiddleName", "LastName", "Company",
                                     "Address1", "Address2",  "Address3",   "Zip",      "City",
                                     "State",    "Country",   "DefSubject", "Notes"};
    return columns;
}

bool isContactTextColumn(const QString &column)
{
    return contactTextColumns().contains(column);
}

const QStringList &contactItemKinds()
{
    static const QStringList kinds{"E-mail", "Phone (H)", "Phone (W)", "Mobile", "Fax", "Pager", "Web site"};
    return kinds;
}

int contactItemIcon(const QString &kind)
{
    const QStringList &kinds = contactItemKinds();
    for (qsizetype i = 0; i < kinds.size(); ++i)
        if (kinds.at(i).compare(kind, Qt::CaseInsensitive) == 0)
            return int(i) + 1;
    return 0;
}

bool isEmailItem(const QString &kind)
{
    return kind.compare(QLatin1String("e-mail"), Qt::CaseInsensitive) == 0;
}

bool isWebItem(const QString &kind)
{
    return kind.compare(QLatin1String("web site"), Qt::CaseInsensitive) == 0;
}

QString ContactFullName(const ContactRecord &contact)
{
    QString name;
    for (const char *column : {"FirstName", "MiddleName"}) {
        const QString part = contact.field(QLatin1String(column));
        if (!part.isEmpty())
            name += part + u' ';
    }
    return name + contact.field(QStringLiteral("LastName"));
}

QString contactShownName(const ContactRecord &contact)
{
    return (contact.field(QStringLiteral("FirstName")) + u' ' + contact.field(QStringLiteral("LastName"))).trimmed();
}

void splitPersonName(const QString &name, ContactRecord &contact)
{
    QString text = name.simplified();
    // "Smith, John" names the family first: splitting it at blanks alone would make
    // "Smith," a first name.
    const qsizetype comma = text.indexOf(u',');
    if (comma > 0 && text.indexOf(u',', comma + 1) < 0) {
        const QString family = text.left(comma).trimmed();
        const QString given = text.mid(comma + 1).trimmed();
        if (!given.isEmpty() && !family.contains(u' ')) {
            const QStringList words = given.split(u' ', Qt::SkipEmptyParts);
            contact.setField("FirstName", words.at(0));
            if (words.size() > 1)
                contact.setField("MiddleName", words.at(1));
            contact.setField("LastName", family);
            return;
        }
    }
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    switch (words.size()) {
    case 0:
        return;
    case 1:
        contact.setField("LastName", words.at(0));
        return;
    case 2:
        contact.setField("FirstName", words.at(0));
        contact.setField("LastName", words.at(1));
        return;
    default:
        contact.setField("FirstName", words.at(0));
        contact.setField("MiddleName", words.at(1));
        contact.setField("LastName", words.at(2));
        return;
    }
}

ContactRecord contactFromSender(const QString &sender)
{
    ContactRecord contact;
    const NameAndAddress split = SplitAddress(sender);
    QString name = split.name.contains(QLatin1String("=?")) ? MimeCodecs::decodeHeaderText(split.name.toUtf8())
                                                              : split.name;
    name = name.trimmed();
    const qsizetype dash = name.indexOf(QLatin1String(" - "));
    if (dash > 0) {
        contact.setField("Company", name.mid(dash + 3).trimmed());
        name = name.left(dash);
    }
    splitPersonName(name, contact);
    if (!split.address.isEmpty())
        contact.addItem("E-mail", split.address.trimmed());
    return contact;
}

QStringList parseEmailList(const QString &text)
{
    QStringList addresses;
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (const QString &line : lines) {
        if (line.indexOf(u'@') < 1)
            continue;
        const QString address = SplitAddress(line).address.trimmed();
        if (!address.isEmpty())
            addresses << address;
    }
    return addresses;
}
