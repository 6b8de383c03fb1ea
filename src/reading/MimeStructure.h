#pragma once

#include <QList>
#include <QString>

class TMIMEMessage;
class TMailPart;

// One row of the MIME tree of the mail properties dialog: a part row ("Primary" and the
// part's primary type) with one child row per property that is not empty, followed by
// its sub-parts as further part rows.
struct MimeStructureRow
{
    QString label;
    QString content;
    // The part a part row stands for; null on property rows.
    const TMailPart *part = nullptr;
    QList<MimeStructureRow> children;
};

// The tree of a decoded message, starting at its root part.
MimeStructureRow mimeStructureOf(const TMIMEMessage &message);
