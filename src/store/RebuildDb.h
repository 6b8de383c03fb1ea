#pragma once

#include <QObject>
#include <QString>

#include <atomic>

class TDM1;

struct RebuildResult
{
    int folders = 0;
    int mails = 0;
    int failures = 0;       // message files that could not be read or registered
    bool cancelled = false;
};

// Rebuilds the mail database from the directories and message files below MailPath.
// run() may be called on any thread; progress comes as signals, cancel() stops it after
// the current file. Messages registered before a cancel stay.
class MailDatabaseRebuild : public QObject
{
    Q_OBJECT
public:
    explicit MailDatabaseRebuild(TDM1 &dm, QObject *parent = nullptr);

    // Throws KorvoError when a send/receive run is active or the tables cannot be made.
    RebuildResult run();
    void cancel() { m_cancel = true; }

signals:
    void stepChanged(const QString &text);
    void folderStarted(int index, int folderCount, const QString &folderText);
    void mailCountChanged(const QString &mailCountText);
    void mailProgress(int percent);
    void folderFinished(int index);

private:
    struct Folder
    {
        int id = 0;
        QString path;
        QString directory;
    };

    void recreateTables();
    QList<Folder> insertFolders();
    // Registers the folder's message files; returns false when cancelled.
    bool registerFolder(const Folder &folder, RebuildResult &result);

    TDM1 &m_dm;
    std::atomic<bool> m_cancel{false};
};
