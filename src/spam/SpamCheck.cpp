#include "spam/SpamCheck.h"

#include "shell/Diverse.h"
#include "spam/Junksift.h"

#include <QFile>

namespace {

// The dotted address a "(" or "[" at `open` starts, or an empty text.
QString addressAfter(const QString &line, qsizetype open)
{
    const qsizetype start = open + 1;
    qsizetype end = line.indexOf(u']', start);
    if (end < 0)
        end = line.indexOf(u')', start);
    if (end < 0)
        return {};
    const QString text = line.mid(start, end - start);
    return IsIPv4Address(text) ? text : QString();
}

} // namespace

QString senderAddressList(const QByteArray &rawHeader)
{
    QString list;
    for (QByteArray bytes : rawHeader.split('\n')) {
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        if (bytes.isEmpty())
            break; // the end of the header block
        const QString line = QString::fromLatin1(bytes);
        if (line.left(14).toLower() != QLatin1String("received: from"))
            continue;
        for (qsizetype i = 14; i + 1 < line.size(); ++i) {
            const QChar c = line.at(i);
            const QChar next = line.at(i + 1);
            if ((c != u'(' && c != u'[') || next < u'1' || next > u'9')
                continue;
            const QString address = addressAfter(line, i);
            if (address.isEmpty())
                continue;
            if (!address.startsWith(QLatin1String("127")))
                list += address + u',';
            break;
        }
    }
    return list;
}

QList<FolderSpamVerdict> spamCheckFiles(const QStringList &files, const QStringList &acceptedAddresses,
                                        const QString &libraryPath)
{
    QList<FolderSpamVerdict> verdicts;
    JunksiftBatch batch(acceptedAddresses, libraryPath);
    if (!batch.isLoaded())
        return verdicts;
    const int count = int(qMin<qsizetype>(files.size(), ManualSpamCheckLimit));
    for (int i = 0; i < count; ++i) {
        QFile file(files.at(i));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        FolderSpamVerdict verdict{i, {}};
        if (batch.CheckWithJunksift(file.readAll(), &verdict.hits))
            verdicts << verdict;
    }
    return verdicts;
}
