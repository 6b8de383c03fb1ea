#include "shell/IniFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace {

bool isComment(const QString &trimmed)
{
    return trimmed.startsWith(u';') || trimmed.startsWith(u'#');
}

// The section name of a "[Name]" line, or a null string when the line is no header.
QString headerName(const QString &line)
{
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(u'['))
        return {};
    const qsizetype close = trimmed.indexOf(u']');
    if (close < 0)
        return {};
    // "[]" names the empty section, which is still a header.
    const QString name = trimmed.mid(1, close - 1).trimmed();
    return name.isNull() ? QStringLiteral("") : name;
}

// Splits a "Key=Value" line; false for blank, comment, header and lines without "=".
bool splitKeyLine(const QString &line, QString *key, QString *value)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || isComment(trimmed) || trimmed.startsWith(u'['))
        return false;
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return false;
    const QString k = line.left(eq).trimmed();
    if (k.isEmpty())
        return false;
    if (key)
        *key = k;
    if (value)
        *value = line.mid(eq + 1).trimmed();
    return true;
}

bool parseInteger(const QString &text, int *result)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (ok)
        *result = value;
    return ok;
}

// A value must stay on its one line, or it would turn into lines of its own.
QString singleLine(QString value)
{
    value.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    value.replace(u'\r', u' ');
    value.replace(u'\n', u' ');
    return value;
}

} // namespace

QString decodeProfileText(const QByteArray &bytes)
{
    QByteArray data = bytes;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(data);
    if (utf8.hasError())
        text = QString::fromLatin1(data);
    return text;
}

IniFile::IniFile(const QString &path)
    : m_path(path)
{
}

bool IniFile::load()
{
    m_lines.clear();
    m_error.clear();
    QFile file(m_path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = file.errorString();
        return false;
    }
    parse(decodeProfileText(file.readAll()));
    return true;
}

bool IniFile::save()
{
    m_error.clear();
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = file.errorString();
        return false;
    }
    file.write(text().toUtf8());
    if (!file.commit()) {
        m_error = file.errorString();
        return false;
    }
    return true;
}

void IniFile::parse(const QString &text)
{
    m_lines = text.split(u'\n');
    for (QString &line : m_lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    // A final line break does not start another line.
    if (!m_lines.isEmpty() && m_lines.last().isEmpty())
        m_lines.removeLast();
}

QString IniFile::text() const
{
    QString result;
    for (const QString &line : m_lines) {
        result += line;
        result += u'\n';
    }
    return result;
}

qsizetype IniFile::sectionLine(const QString &section) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const QString name = headerName(m_lines.at(i));
        if (!name.isNull() && name.compare(section, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

qsizetype IniFile::sectionEnd(qsizetype headerLine) const
{
    qsizetype i = headerLine + 1;
    while (i < m_lines.size() && headerName(m_lines.at(i)).isNull())
        ++i;
    return i;
}

IniFile::KeyLine IniFile::findKey(const QString &section, const QString &key) const
{
    const qsizetype header = sectionLine(section);
    if (header < 0)
        return {};
    const qsizetype end = sectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i) {
        QString lineKey;
        if (splitKeyLine(m_lines.at(i), &lineKey, nullptr) && lineKey.compare(key, Qt::CaseInsensitive) == 0)
            return {i, lineKey};
    }
    return {};
}

bool IniFile::hasKey(const QString &section, const QString &key) const
{
    return findKey(section, key).line >= 0;
}

QString IniFile::value(const QString &section, const QString &key, bool *found) const
{
    const KeyLine hit = findKey(section, key);
    if (found)
        *found = hit.line >= 0;
    if (hit.line < 0)
        return {};
    QString value;
    splitKeyLine(m_lines.at(hit.line), nullptr, &value);
    return value;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &defaultValue) const
{
    bool found = false;
    const QString text = value(section, key, &found);
    return found ? text : defaultValue;
}

int IniFile::readInteger(const QString &section, const QString &key, int defaultValue) const
{
    bool found = false;
    const QString text = value(section, key, &found);
    int result = defaultValue;
    if (found)
        parseInteger(text, &result);
    return result;
}

bool IniFile::readBool(const QString &section, const QString &key, bool defaultValue) const
{
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    const QString text = singleLine(value);
    const KeyLine hit = findKey(section, key);
    if (hit.line >= 0) {
        m_lines[hit.line] = hit.key + u'=' + text;
        return;
    }
    const QString line = key + u'=' + text;
    const qsizetype header = sectionLine(section);
    if (header < 0) {
        if (!m_lines.isEmpty() && !m_lines.last().trimmed().isEmpty())
            m_lines.append(QString());
        m_lines.append(u'[' + section + u']');
        m_lines.append(line);
        return;
    }
    // After the section's last non-blank line, so a blank line before the next
    // section stays where it is.
    qsizetype insertAt = sectionEnd(header);
    while (insertAt > header + 1 && m_lines.at(insertAt - 1).trimmed().isEmpty())
        --insertAt;
    m_lines.insert(insertAt, line);
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::removeKey(const QString &section, const QString &key)
{
    const KeyLine hit = findKey(section, key);
    if (hit.line >= 0)
        m_lines.removeAt(hit.line);
}

QStringList IniFile::sections() const
{
    QStringList result;
    for (const QString &line : m_lines) {
        const QString name = headerName(line);
        if (!name.isNull())
            result.append(name);
    }
    return result;
}
