/*
 * Writes a backup's list of contents as text and reads it back, one "key value" line for each fact
 * or entry after a title line. Reading is strict: a malformed line, a rejected path or a missing
 * required value throws a KorvoError, so a caller gets a complete manifest or none.
 */
#include "backup/BackupManifest.h"

#include "shell/KorvoError.h"

#include <QList>

namespace {

const char ManifestTitle[] = "KorvoMail backup";

[[noreturn]] void throwDamagedManifest()
{
    throw KorvoError(QStringLiteral("The backup's list of contents is damaged."));
}

bool isPartLetter(char c)
{
    return c == 'M' || c == 'S' || c == 'P' || c == 'X';
}

} // namespace

// Accepts relative paths only, with "/" between the levels. One trailing slash is allowed, so
// "mail/" passes, while "/mail", "mail//x" and "mail/../x" are refused, as are control characters
// and backslashes.
bool isSafeBackupPath(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return false;
    // Without this cut the split would give an empty last level for "mail/", and the path would be
    // refused.
    const QString body = path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path;
    for (const QString &level : body.split(QLatin1Char('/'))) {
        if (level.isEmpty() || level == QLatin1String(".") || level == QLatin1String(".."))
            return false;
        for (const QChar c : level)
            if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('\\'))
                return false;
    }
    return true;
}

QByteArray BackupManifest::toText() const
{
    QByteArray text = QByteArray(ManifestTitle) + '\n';
    text += "format " + QByteArray::number(format) + '\n';
    text += "what " + QByteArray::number(bits) + '\n';
    text += "created " + created.toUtf8() + '\n';
    if (!passwordNote.isEmpty())
        text += "passwords " + passwordNote.toUtf8() + '\n';
    for (const Entry &e : entries) {
        if (e.isFolder()) {
            text += "folder " + QByteArray(1, char(e.part)) + ' ' + e.path.toUtf8() + '\n';
        } else {
            // The path comes last because it may contain spaces, while the fields before it may
            // not.
            text += (e.executable ? "program " : "file ") + QByteArray(1, char(e.part)) + ' ' + e.sha256 + ' '
                + QByteArray::number(e.size) + ' ' + e.path.toUtf8() + '\n';
        }
    }
    return text;
}

BackupManifest BackupManifest::fromText(const QByteArray &text)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() < 3 || lines.at(0) != ManifestTitle)
        throwDamagedManifest();
    BackupManifest m;
    // Values that no valid manifest has, so the check at the end notices when the "format" or
    // "what" line is missing.
    m.format = 0;
    m.bits = -1;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        // The text ends with a line break, so the split leaves an empty last line, which is
        // skipped here.
        if (line.isEmpty())
            continue;
        const qsizetype space = line.indexOf(' ');
        // Refuses a line without a space, where the index is -1, and one that begins with a space,
        // where it is 0.
        if (space <= 0)
            throwDamagedManifest();
        const QByteArray key = line.left(space);
        const QByteArray rest = line.mid(space + 1);
        bool ok = true;
        if (key == "format") {
            m.format = rest.toInt(&ok);
            // Thrown at once, so a newer format is reported as such and not as damage because of
            // lines that follow.
            if (ok && m.format > FormatVersion)
                throw KorvoError(QStringLiteral("This backup was made by a newer Korvo Mail and cannot be restored here."));
        } else if (key == "what") {
            m.bits = rest.toInt(&ok);
        } else if (key == "created") {
            m.created = QString::fromUtf8(rest);
        } else if (key == "passwords") {
            m.passwordNote = QString::fromUtf8(rest);
        } else if (key == "folder" || key == "file" || key == "program") {
            Entry e;
            if (rest.size() < 3 || !isPartLetter(rest.at(0)) || rest.at(1) != ' ')
                throwDamagedManifest();
            e.part = Part(rest.at(0));
            QByteArray pathBytes = rest.mid(2);
            if (key != "folder") {
                const QList<QByteArray> fields = pathBytes.split(' ');
                // A path with spaces gives more than three fields, so three is only the minimum.
                if (fields.size() < 3 || fields.at(0).size() != 64)
                    throwDamagedManifest();
                e.sha256 = fields.at(0);
                e.size = fields.at(1).toLongLong(&ok);
                if (!ok || e.size < 0)
                    throwDamagedManifest();
                // Cuts the path from the unsplit bytes so that its spaces survive. With a
                // 64-character checksum and the size "1234", it starts at 64 + 4 + 2 = 70, the 2
                // being the separating spaces.
                pathBytes = pathBytes.mid(fields.at(0).size() + fields.at(1).size() + 2);
                e.executable = key == "program";
            }
            e.path = QString::fromUtf8(pathBytes);
            // The keyword and the entry's own isFolder() have to agree, otherwise the line is
            // taken as damaged.
            if (!isSafeBackupPath(e.path) || e.isFolder() != (key == "folder"))
                throwDamagedManifest();
            m.entries.append(e);
        }
        // Unknown keys are left for later formats.
        if (!ok)
            throwDamagedManifest();
    }
    if (m.format < 1 || m.bits < 0)
        throwDamagedManifest();
    return m;
}
