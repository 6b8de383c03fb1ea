#pragma once

#include "store/DM.h"

#include <QDate>
#include <QList>
#include <QRegularExpression>
#include <QString>

// The bits of the condition mask, one per condition the find window can set.
namespace FindMask {
inline constexpr int Folders = 0x01;
inline constexpr int From = 0x02;
inline constexpr int To = 0x04;
inline constexpr int Subject = 0x08;
inline constexpr int Message = 0x10;
inline constexpr int Date = 0x20;
inline constexpr int Size = 0x40;
inline constexpr int Attachment = 0x80;
inline constexpr int Unread = 0x100;
} // namespace FindMask

enum class SizeComparison { DoesNotMatter, LessThan, GreaterThan, Between };

// What the user asked for, as the find window's controls hold it.
struct FindCriteria
{
    QList<int> folderIds;           // empty: every folder
    QString from;                   // regular expressions, searched anywhere
    QString to;
    QString subject;
    QString message;                // plain text looked for in the body
    QDate receivedFrom;             // null: no date condition
    SizeComparison size = SizeComparison::DoesNotMatter;
    int size1 = 0;                  // kilobytes of 1023 bytes
    int size2 = 0;
    bool stopAtQuote = true;
    bool unread = false;
    bool attachment = false;
    bool fastSearch = false;

    int conditionMask() const;
    // False when only the folders (or nothing) are chosen.
    bool hasConditions() const;
};

// Working values of a search that come from the settings.
struct FindLimits
{
    int maxResult = 1000;
    int maxSearchLines = 200;
    int fastReadChunk = 8192;
    QChar quoteChar = u'>';
};

// The criteria made ready to test rows: the expressions compiled once, case-insensitively.
class FindConditions
{
public:
    // Throws KorvoError with the expression engine's message when one does not compile.
    FindConditions(const FindCriteria &criteria, const FindLimits &limits);

    const FindCriteria &criteria() const { return m_criteria; }
    const FindLimits &limits() const { return m_limits; }
    int mask() const { return m_mask; }
    bool inChosenFolders(int folderId) const;

    enum class Verdict { Hit, Miss, FileMissing };
    // The tests on the row's own columns and on the status in its file name. Every test is
    // free of side effects, so the cheap ones go first.
    bool matchesRow(const MailRow &row) const;
    // The tests that read the message file: the message text and the size. A file that is
    // needed and cannot be read gives FileMissing.
    Verdict matchesFile(const QString &filePath) const;
    Verdict matches(const MailRow &row, const QString &filePath) const;
    bool needsFile() const;

private:
    FindCriteria m_criteria;
    FindLimits m_limits;
    int m_mask = 0;
    QRegularExpression m_from;
    QRegularExpression m_to;
    QRegularExpression m_subject;
};

// The file's size as the size condition counts it: bytes divided by 1023.
qint64 findSizeUnits(qint64 bytes);
