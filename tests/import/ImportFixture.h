/*
 * Compares an import with what an independent program expects of it. parseExpected turns the
 * expectation's JSON into the same records that storedMessages reads back from the store, so a
 * test can compare both lists index by index. runPython runs a helper script and waits for it to
 * end.
 */
#pragma once

#include "common/StoreFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

// A stored message as the import left it.
struct StoredMessage
{
    QByteArray raw;
    int status = 0;
};

// An unknown folder gives an empty list, and a message file that does not open an empty raw, so
// tests compare sizes as well as contents.
inline QList<StoredMessage> storedMessages(const StoreFixture &s, const QString &folderPath)
{
    QList<StoredMessage> found;
    const int folder = s.dm->folderIdOfPath(folderPath);
    if (folder < 0)
        return found;
    for (const MailRow &row : s.dm->folderMessages(folder)) {
        QFile file(s.dm->messageFilePath(row));
        found.append({file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(), StatusOfFileName(row.mailFile)});
    }
    return found;
}

// Runs tests/import/SCRIPT with the arguments; its standard output, or an error text in
// *error. Exit status 77 (the writing program is missing) sets *missing.
inline QByteArray runPython(const QString &script, const QStringList &arguments, QString *error,
                            bool *missing = nullptr)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral(KORVO_TEST_DATA_DIR "/") + script} + arguments);
    // Also false when python3 could not be started, which then gets the same text.
    if (!python.waitForFinished(60000)) {
        *error = script + QStringLiteral(" did not finish");
        return {};
    }
    // Status 77 sets *error as well, since it is not 0.
    if (missing)
        *missing = python.exitCode() == 77;
    if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        *error = script + ' ' + arguments.join(' ') + ":\n" + QString::fromUtf8(python.readAllStandardError());
    return python.readAllStandardOutput();
}

inline QList<StoredMessage> parseExpected(const QByteArray &json)
{
    QList<StoredMessage> expected;
    for (const QJsonValue &v : QJsonDocument::fromJson(json).array()) {
        const QJsonObject o = v.toObject();
        expected.append({QByteArray::fromBase64(o.value("raw").toString().toLatin1()), o.value("status").toInt()});
    }
    return expected;
}
