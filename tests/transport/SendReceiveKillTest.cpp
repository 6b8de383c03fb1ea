// A download of 500 messages from Dovecot killed with SIGKILL at random moments, again and
// again: afterwards every message is in the store or still on the server, none is stored
// twice, and the database passes its integrity check. Without the store's duplicate check
// nothing but the run itself keeps a message from being fetched twice.
#include "common/TestEnv.h"

#include "store/DM.h"
#include "store/StoreSchema.h"
#include "transport/AccountData.h"
#include "transport/PasswordProtector.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using korvo::test::TestEnv;

class SendReceiveKillTest : public QObject
{
    Q_OBJECT

private slots:
    void killedDownloadsLoseNothing_data();
    void killedDownloadsLoseNothing();
};

void SendReceiveKillTest::killedDownloadsLoseNothing_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("dedupe");
    QTest::newRow("POP3") << "POP3" << true;
    QTest::newRow("IMAP") << "IMAP" << true;
    QTest::newRow("POP3, duplicates kept") << "POP3" << false;
    QTest::newRow("IMAP, duplicates kept") << "IMAP" << false;
}

void SendReceiveKillTest::killedDownloadsLoseNothing()
{
    QFETCH(QString, type);
    QFETCH(bool, dedupe);
    TestEnv env;
    QVERIFY2(env.isValid(), qPrintable(env.errorString()));
    const auto user = env.addUser(QStringLiteral("kill") + type.toLower() + (dedupe ? "" : "-keep"));
    QVERIFY2(user, qPrintable(env.errorString()));
    constexpr int Count = 500;
    QList<QByteArray> messages;
    for (int i = 0; i < Count; ++i)
        messages.append("From: a@example.org\r\nTo: b@example.org\r\nSubject: kill " + QByteArray::number(i)
            + "\r\nDate: Wed, 16 Dec 2026 10:00:00 +0000\r\n\r\n" + QByteArray(500 + (i * 7919) % 20000, 'k') + "\r\n");
    const auto put = env.putMessages(user->name, messages);
    QVERIFY2(put, qPrintable(env.errorString()));
    QCOMPARE(*put, qsizetype(Count));

    QTemporaryDir profile;
    {
        TDM1 dm;
        dm.setMailPath(profile.path() + "/Mails");
        dm.setSettingsPath(profile.path() + "/Data");
        dm.Start();
        TAccountRecord account;
        account.name = QStringLiteral("Home");
        account.serverType = type;
        account.pop3 = env.host();
        account.pop3Account = user->name;
        account.pop3Password = user->password;
        account.incomingSecurity = SecurityMode::Tls;
        account.incomingPort = env.port(type == "POP3" ? QStringLiteral("pop3s") : QStringLiteral("imaps"));
        PasswordProtector protector(profile.filePath(QStringLiteral("Passwords.key")));
        SaveAccount(dm.settingsConnection(), account, protector);
    }

    auto runChild = [&](int killAfterMs) {
        QProcess child;
        child.start(QStringLiteral(KORVO_TRANSPORT_RUN_CHILD), {profile.path(), env.caFile(), dedupe ? "dedupe" : "keep-duplicates"});
        if (!child.waitForStarted())
            return false;
        // A run may also end by itself before the moment chosen for the kill.
        const bool finished = child.waitForFinished(killAfterMs > 0 ? killAfterMs : 240000);
        if (!finished && killAfterMs > 0) {
            child.kill(); // SIGKILL
            child.waitForFinished();
            return true;
        }
        return finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    };
    // Early kills land in the header pass and the first downloads, late ones among the
    // deletions and the final QUIT or CLOSE.
    for (int round = 0; round < 20; ++round)
        QVERIFY(runChild(100 + int(QRandomGenerator::global()->bounded(1700))));
    QVERIFY(runChild(0));

    TDM1 dm;
    dm.setMailPath(profile.path() + "/Mails");
    dm.setSettingsPath(profile.path() + "/Data");
    dm.Start();
    QSqlQuery integrity(dm.mailConnection());
    QVERIFY(integrity.exec(QStringLiteral("PRAGMA integrity_check")) && integrity.next());
    QCOMPARE(integrity.value(0).toString(), QStringLiteral("ok"));

    QMap<QString, int> stored;
    for (const MailRow &row : dm.FolderMessages(dm.requiredFolderId(RequiredFolderKind::Inbox))) {
        QVERIFY2(QFile::exists(dm.messageFilePath(row)), qPrintable(row.mailFile));
        ++stored[row.subject];
    }
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        QVERIFY2(it.value() == 1, qPrintable(it.key() + QStringLiteral(" stored twice")));
    const auto onServer = env.listMessages(user->name);
    QVERIFY(onServer);
    QSet<QString> everywhere(stored.keyBegin(), stored.keyEnd());
    for (const korvo::test::MailboxMessage &m : *onServer)
        everywhere.insert(m.subject);
    QCOMPARE(everywhere.size(), Count);
    // The last run went to its end: everything left the server.
    QCOMPARE(onServer->size(), 0);
    QCOMPARE(stored.size(), Count);
}

QTEST_GUILESS_MAIN(SendReceiveKillTest)
#include "SendReceiveKillTest.moc"
