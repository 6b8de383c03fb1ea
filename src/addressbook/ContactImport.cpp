#include "addressbook/ContactImport.h"

#include "mailformat/MimeCharsets.h"
#include "shell/KorvoError.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace ContactImport {

QByteArray ReadFile(const QString &path, qint64 maxSize)
{
    QFile file(path);
    const QString name = QFileInfo(path).fileName();
    if (!file.open(QIODevice::ReadOnly))
        throw KorvoError(QStringLiteral("Can not read file \"%1\".").arg(name));
    const QString tooLarge = QStringLiteral("The file \"%1\" is too large to import.").arg(name);
    if (file.size() > maxSize)
        throw KorvoError(tooLarge);
    // Read one byte past the cap: a file that grew after the size check is caught too.
    const QByteArray bytes = file.read(maxSize + 1);
    if (bytes.size() > maxSize)
        throw KorvoError(tooLarge);
    if (file.error() != QFileDevice::NoError)
        throw KorvoError(QStringLiteral("Can not read file \"%1\".").arg(name));
    return bytes;
}

QString DecodeText(const QByteArray &bytes, const QByteArray &declaredCharset)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        return decoder.decode(bytes.mid(2));
    }
    if (!declaredCharset.isEmpty() && MimeCharsets::isKnown(declaredCharset))
        return MimeCharsets::toUnicode(bytes, declaredCharset);
    return MimeCharsets::rawHeaderToUnicode(bytes);
}

bool isTarget(const QString &target)
{
    if (target == QLatin1String("FullName") || isContactTextColumn(target))
        return true;
    return target.startsWith(QLatin1String("Item.")) && !target.mid(5).trimmed().isEmpty();
}

bool applyField(ContactRecord &contact, const QString &target, const QString &value)
{
    if (!isTarget(target))
        return false;
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty())
        return true;
    if (target == QLatin1String("FullName"))
        splitPersonName(trimmed, contact);
    else if (target.startsWith(QLatin1String("Item.")))
        contact.addItem(target.mid(5), trimmed);
    else if (target == QLatin1String("Notes"))
        contact.setField(target, QString(value).replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n'));
    else
        contact.setField(target, trimmed);
    return true;
}

const QList<QPair<QString, QString>> &delimitedTargets()
{
    static const QList<QPair<QString, QString>> targets = [] {
        QList<QPair<QString, QString>> list{
            {"Title", "Title"},         {"Full name", "FullName"},  {"First name", "FirstName"},
            {"Middle name", "MiddleName"}, {"Last name", "LastName"}, {"Company", "Company"},
            {"Address 1", "Address1"},  {"Address 2", "Address2"},  {"Address 3", "Address3"},
            {"Postal code", "Zip"},     {"City", "City"},           {"State", "State"},
            {"Country", "Country"}};
        for (const QString &kind : contactItemKinds())
            list.append({kind, QStringLiteral("Item.") + kind});
        return list;
    }();
    return targets;
}

bool ColumnMapping::assign(int column, const QString &target)
{
    if (column < 0 || column >= m_targets.size())
        return false;
    if (target.isEmpty()) {
        m_targets[column].clear();
        return true;
    }
    const auto &allowed = delimitedTargets();
    if (std::none_of(allowed.begin(), allowed.end(), [&](const auto &entry) { return entry.second == target; }))
        return false;
    for (int i = 0; i < m_targets.size(); ++i)
        if (i != column && m_targets.at(i) == target)
            return false;
    m_targets[column] = target;
    return true;
}

QList<QPair<QString, QString>> ColumnMapping::available(int column) const
{
    QList<QPair<QString, QString>> offer;
    for (const auto &entry : delimitedTargets()) {
        bool taken = false;
        for (int i = 0; i < m_targets.size(); ++i)
            taken = taken || (i != column && m_targets.at(i) == entry.second);
        if (!taken)
            offer.append(entry);
    }
    return offer;
}

bool ColumnMapping::isEmpty() const
{
    return std::all_of(m_targets.begin(), m_targets.end(), [](const QString &t) { return t.isEmpty(); });
}

ContactRecord ColumnMapping::contactFrom(const QStringList &values) const
{
    ContactRecord contact;
    // Values beyond the grid's columns are dropped.
    for (int i = 0; i < m_targets.size() && i < values.size(); ++i)
        if (!m_targets.at(i).isEmpty())
            applyField(contact, m_targets.at(i), values.at(i));
    return contact;
}

} // namespace ContactImport
