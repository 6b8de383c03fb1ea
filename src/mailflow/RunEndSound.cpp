/*
 * Chooses the sound for the end of a run and returns its absolute path, or an empty string when
 * nothing should play.
 */
#include "mailflow/RunEndSound.h"

#include <QDir>
#include <QFileInfo>

QString runEndSoundFile(bool playSound, const QString &soundFile, int newMessages, const QString &programFolder)
{
    const QString name = soundFile.trimmed();
    if (!playSound || name.isEmpty() || newMessages <= 0)
        return {};
    const QFileInfo file(QDir(programFolder).absoluteFilePath(name));
    return file.isFile() && file.isReadable() ? file.absoluteFilePath() : QString();
}
