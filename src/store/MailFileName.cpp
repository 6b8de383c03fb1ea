#include "store/MailFileName.h"

#include "shell/KorvoError.h"
#include "store/StoreFiles.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace {

constexpr int CounterLimit = 100;       // two digits: 00-99
constexpr int ReservationRounds = 50;   // each round waits for the next millisecond

bool isHexDigit(QChar c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

enum class Placed { Done, Taken, Failed };

// Creates the file only when no file of that name exists.
Placed reserve(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return Placed::Done;
    }
    return errno == EEXIST ? Placed::Taken : Placed::Failed;
}

// The first new message name in the directory that `place` can take; empty when none can be
// had or `place` fails for another reason than a taken name.
QString placeUnderNewName(const QString &directory, int status, const std::function<Placed(const QString &)> &place)
{
    if (status < 0 || status > 255)
        throw KorvoError("Bad mail file status");
    const QDir dir(directory);
    for (int round = 0; round < ReservationRounds; ++round) {
        const QDateTime now = QDateTime::currentDateTime();
        for (int counter = 0; counter < CounterLimit; ++counter) {
            const QString name = formatMailFileName(status, now, counter);
            switch (place(dir.filePath(name))) {
            case Placed::Done:
                return name;
            case Placed::Failed:
                return QString();
            case Placed::Taken:
                break;
            }
        }
        // A full millisecond of names is taken: the counter may not grow past two digits,
        // so wait for the clock to move on.
        QThread::msleep(1);
    }
    return QString();
}

} // namespace

QString formatMailFileName(int status, const QDateTime &moment, int counter)
{
    const QDate d = moment.date();
    const QTime t = moment.time();
    return QString::asprintf("%.4X%.2X%.4d%.2d%.2d%.2d%.2d%.2d%.3d%.2d.kvf", 0, status, d.year(), d.month(),
                             d.day(), t.hour(), t.minute(), t.second(), t.msec(), counter);
}

QString NewMailFileName(const QString &directory, int status)
{
    const QString name = placeUnderNewName(directory, status, reserve);
    if (name.isEmpty())
        throw KorvoError("Mail file error.");
    return name;
}

QString moveToNewMailFile(const QString &from, const QString &directory, int status)
{
    return placeUnderNewName(directory, status, [&from](const QString &path) {
        switch (moveFileNoReplace(from, path)) {
        case MoveResult::Moved:
            return Placed::Done;
        case MoveResult::TargetExists:
            return Placed::Taken;
        case MoveResult::Failed:
            break;
        }
        return Placed::Failed;
    });
}

QString linkToNewMailFile(const QString &from, const QString &directory, int status)
{
    const QByteArray source = QFile::encodeName(from);
    return placeUnderNewName(directory, status, [&source](const QString &path) {
        if (::link(source.constData(), QFile::encodeName(path).constData()) == 0)
            return Placed::Done;
        return errno == EEXIST ? Placed::Taken : Placed::Failed;
    });
}

bool IsMailFileName(const QString &name)
{
    const qsizetype dot = name.indexOf('.');
    const QStringView stem = QStringView(name).left(dot < 0 ? name.size() : dot);
    if (stem.size() != 25)
        return false;
    for (int i = 0; i < 25; ++i) {
        const QChar c = stem.at(i);
        if (i < 6 ? !isHexDigit(c) : !(c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

int StatusOfFileName(const QString &name)
{
    const int status = statusOfFileNameOr(name, -1);
    if (status < 0)
        throw KorvoError("Invalid value in HexStrToInt");
    return status;
}

int statusOfFileNameOr(const QString &name, int fallback)
{
    if (name.size() < 6 || !isHexDigit(name.at(4)) || !isHexDigit(name.at(5)))
        return fallback;
    return name.mid(4, 2).toInt(nullptr, 16);
}

QString mailFileNameWithStatus(const QString &name, int status)
{
    if (status < 0 || status > 255)
        throw KorvoError("Bad mail file status 2");
    return QStringLiteral("0000") + QString::asprintf("%.2X", status) + name.mid(6);
}

QDateTime timeOfFileName(const QString &name)
{
    if (!IsMailFileName(name))
        return QDateTime();
    return QDateTime::fromString(name.mid(6, 17), "yyyyMMddHHmmsszzz");
}
