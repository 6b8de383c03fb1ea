/*
 * Turns the choices of the find window into tests on one message. conditionMask condenses the
 * filled-in criteria into bits; FindConditions takes that mask once, at construction, and each
 * test first asks for its bit. matches runs the tests on the row's columns first and goes to the
 * message file only when they pass and a text or size condition is set. findMessages runs the same
 * two stages itself, so that it can count missing files. The tests change no member, so their
 * order affects cost but not which messages are hits.
 */
#include "search/FindCriteria.h"

#include "mailformat/MimeCharsets.h"
#include "search/BodyText.h"
#include "shell/KorvoError.h"
#include "store/MailFileName.h"

#include <QFile>
#include <QFileInfo>

// The numbers size1 and size2 are not looked at: Between with both left at 0 still sets the Size
// bit, and then no file fits.
int FindCriteria::conditionMask() const
{
    int mask = 0;
    if (!folderIds.isEmpty())
        mask |= FindMask::Folders;
    if (!from.isEmpty())
        mask |= FindMask::From;
    if (!to.isEmpty())
        mask |= FindMask::To;
    if (!subject.isEmpty())
        mask |= FindMask::Subject;
    if (!message.isEmpty())
        mask |= FindMask::Message;
    if (receivedFrom.isValid())
        mask |= FindMask::Date;
    if (size != SizeComparison::DoesNotMatter)
        mask |= FindMask::Size;
    if (attachment)
        mask |= FindMask::Attachment;
    if (unread)
        mask |= FindMask::Unread;
    return mask;
}

bool FindCriteria::hasConditions() const
{
    // Folders only narrow where a search looks. Folders alone give 0x01, which the mask clears to
    // 0; folders and unread give 0x101, which leaves 0x100.
    return (conditionMask() & ~FindMask::Folders) != 0;
}

qint64 findSizeUnits(qint64 bytes)
{
    // Whole units, with the remainder dropped: 1022 bytes count as 0, 1023 to 2045 as 1, and 2046
    // as 2.
    return bytes / 1023;
}

namespace {

// The pattern is compiled as the user wrote it; lower-casing it would change what escapes
// such as \D or \S mean.
QRegularExpression compileFindPattern(const QString &pattern)
{
    QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption
                                                   | QRegularExpression::UseUnicodePropertiesOption);
    // Thrown while FindConditions is being constructed, so no object with an unusable expression
    // comes into being.
    if (!pattern.isEmpty() && !expression.isValid())
        throw KorvoError(QStringLiteral("Invalid regular expression \"%1\": %2 (at offset %3)")
                                 .arg(pattern, expression.errorString())
                                 .arg(expression.patternErrorOffset()));
    // Compiles the pattern now, once, instead of during the first matches of the walk.
    expression.optimize();
    return expression;
}

bool searchEither(const QRegularExpression &expression, const QString &first, const QString &second)
{
    // The two texts are matched separately: a pattern can not span name and address, and ^ or $
    // applies to each of them.
    return expression.match(first).hasMatch() || expression.match(second).hasMatch();
}

} // namespace

FindConditions::FindConditions(const FindCriteria &criteria, const FindLimits &limits)
    : m_criteria(criteria), m_limits(limits), m_mask(criteria.conditionMask()),
      m_from(compileFindPattern(criteria.from)), m_to(compileFindPattern(criteria.to)),
      m_subject(compileFindPattern(criteria.subject))
{
}

bool FindConditions::inChosenFolders(int folderId) const
{
    return !(m_mask & FindMask::Folders) || m_criteria.folderIds.contains(folderId);
}

bool FindConditions::needsFile() const
{
    return (m_mask & (FindMask::Message | FindMask::Size)) != 0;
}

bool FindConditions::matchesRow(const MailRow &row) const
{
    if (!inChosenFolders(row.folderId))
        return false;
    if ((m_mask & FindMask::From) && !searchEither(m_from, row.fromName, row.fromAddress))
        return false;
    if ((m_mask & FindMask::To) && !searchEither(m_to, row.toName, row.toAddress))
        return false;
    if ((m_mask & FindMask::Subject) && !m_subject.match(row.subject).hasMatch())
        return false;
    // A whole day: a message received at any time of the chosen day is found.
    if ((m_mask & FindMask::Date) && (!row.received.isValid() || row.received.date() < m_criteria.receivedFrom))
        return false;
    // Unread is a bit of the status in the file name, not a column. The fallback 0 has no bits
    // set, so it counts as not unread.
    if (m_mask & FindMask::Unread) {
        const int status = statusOfFileNameOr(row.mailFile, 0);
        if (!(status & MailStatus::Unread))
            return false;
    }
    if ((m_mask & FindMask::Attachment) && !row.attachment)
        return false;
    return true;
}

// With neither file condition set this gives Hit without touching the path. FileMissing is kept
// apart from Miss so that a caller can count such messages; neither is a hit.
FindConditions::Verdict FindConditions::matchesFile(const QString &filePath) const
{
    if (m_mask & FindMask::Message) {
        QString text;
        if (m_criteria.fastSearch) {
            QFile file(filePath);
            if (!file.open(QIODevice::ReadOnly))
                return Verdict::FileMissing;
            // The raw start of the file is searched, headers included, so a hit may come from a
            // header, and text beyond fastReadChunk bytes is not seen. A negative setting reads
            // nothing.
            text = MimeCharsets::rawHeaderToUnicode(file.read(qMax(0, m_limits.fastReadChunk)));
        } else {
            // htmlWanted keeps its default of false: a message with only an HTML text gives an
            // empty body, hence Miss and not FileMissing.
            BodyTextOptions options;
            options.stopAtQuote = m_criteria.stopAtQuote;
            options.quoteChar = m_limits.quoteChar;
            options.maxLines = m_limits.maxSearchLines;
            std::optional<QString> body = ReadBodyText(filePath, options);
            if (!body)
                return Verdict::FileMissing;
            text = *body;
        }
        if (!text.contains(m_criteria.message, Qt::CaseInsensitive))
            return Verdict::Miss;
    }
    if (m_mask & FindMask::Size) {
        const QFileInfo info(filePath);
        if (!info.exists())
            return Verdict::FileMissing;
        const qint64 size = findSizeUnits(info.size());
        bool ok = true;
        // The bounds themselves are excluded. Between 10 and 12 accepts only size 11, which is
        // 11253 to 12275 bytes.
        switch (m_criteria.size) {
        case SizeComparison::LessThan: ok = size < m_criteria.size1; break;
        case SizeComparison::GreaterThan: ok = size > m_criteria.size1; break;
        case SizeComparison::Between: ok = m_criteria.size1 < size && size < m_criteria.size2; break;
        case SizeComparison::DoesNotMatter: break;
        }
        if (!ok)
            return Verdict::Miss;
    }
    return Verdict::Hit;
}

FindConditions::Verdict FindConditions::matches(const MailRow &row, const QString &filePath) const
{
    if (!matchesRow(row))
        return Verdict::Miss;
    return needsFile() ? matchesFile(filePath) : Verdict::Hit;
}
