#pragma once

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

// Writes `expected` beside the message as MESSAGE.json and has check_message.py read the
// message with Python's email package against it. Returns what the check found, empty when
// the message is what was expected.
inline QString checkMessageWithPython(const QString &messagePath, const QJsonObject &expected)
{
    const QString expectedPath = messagePath + QStringLiteral(".json");
    QFile json(expectedPath);
    if (!json.open(QIODevice::WriteOnly) || json.write(QJsonDocument(expected).toJson()) < 0)
        return QStringLiteral("cannot write ") + expectedPath;
    json.close();
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(KORVO_TEST_DATA_DIR "/check_message.py"), messagePath, expectedPath});
    if (!python.waitForFinished(60000))
        return QStringLiteral("check_message.py did not finish");
    if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        return messagePath + QStringLiteral(":\n") + QString::fromUtf8(python.readAllStandardError());
    return QString();
}
