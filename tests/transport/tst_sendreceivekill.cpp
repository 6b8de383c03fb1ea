// A download of 500 messages from Dovecot or the HTTPMail service killed with SIGKILL at
// random moments, again and again: afterwards every message is in the store or still on the
// server, none is stored twice, and the database passes its integrity check. Without the store's duplicate check
// nothing but the run itself keeps a message from being fetched twice.
#include "common/StoreFixture.h"
#include "common/TestEnv.h"

#include "mailflow/HttpMailMailbox.h"
#include "store/DM.h"
#include "store/StoreSchema.h"
#include "transport/AccountData.h"
#include "transport/PasswordProtector.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QtTest>

using korvo::test::TestEnv;

namespace {

// The subject of each message file in an HTTPMail folder, read or unread as asked.
QStringList httpMailSubjects(const QString &folder, bool read)
{
    QStringList subjects;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("*.eml")}, QDir::Files)) {
        if (QFile::exists(dir.filePath(name + QLatin1String(".read"))) != read)
            continue;
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (QByteArray line = file.readLine(); !line.trimmed().isEmpty(); line = file.readLine())
            if (line.startsWith("Subject: "))
                subjects << QString::fromUtf8(line.mid(9).trimmed());
    }
    return subjects;
}

} // namespace

class tst_sendreceivekill : public QObject
{
    Q_OBJECT

private slots:
    void killedDownloadsLoseNothing_data();
    void killedDownloadsLoseNothing();
};

void tst_sendreceivekill::killedDownloadsLoseNothing_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("dedupe");
    QTest::newRow("POP3") << "POP3" << true;
    QTest::newRow("IMAP") << "IMAP" << true;
    QTest::newRow("POP3, duplicates kept") << "POP3" << false;
    QTest::newRow("IMAP, duplicates kept") << "IMAP" << false;
    QTest::newRow("HTTPMail") << QString::fromLatin1(HttpMailServerType) << true;
    QTest::newRow("HTTPMail, duplicates kept") << QString::fromLatin1(HttpMailServerType) << false;
}

void tst_sendreceivekill::killedDownloadsLoseNothing()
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
    const bool web = type == QLatin1String(HttpMailServerType);
    const QString webDir = QDir(env.httpMailDir()).filePath(user->name);
    if (web) {
        QDir(webDir).removeRecursively();
        QVERIFY(QDir().mkpath(webDir + QLatin1String("/inbox")));
        for (int i = 0; i < Count; ++i) {
            QFile file(webDir + QStringLiteral("/inbox/%1.eml").arg(i, 4, 10, QLatin1Char('0')));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(messages.at(i)) == messages.at(i).size());
        }
    } else {
        const auto put = env.putMessages(user->name, messages);
        QVERIFY2(put, qPrintable(env.errorString()));
        QCOMPARE(*put, qsizetype(Count));
    }

    FreshProfile profile;
    {
        TDM1 dm;
        startStore(dm, profile.path());
        AccountRecord account;
        account.name = QStringLiteral("Home");
        account.serverType = type;
        account.pop3 = env.host();
        account.pop3Account = user->name;
        account.pop3Password = user->password;
        account.incomingSecurity = SecurityMode::Tls;
        account.incomingPort = env.port(type == "POP3" ? QStringLiteral("pop3s") : QStringLiteral("imaps"));
        if (web) {
            account.incomingSecurity = SecurityMode::None;
            account.incomingPort = env.port(QStringLiteral("httpmail"));
            account.userMailAddress = user->name + QLatin1String("@example.org");
            account.moveDlToDel = true;
        }
        PasswordProtector protector(profile.filePath(QStringLiteral("Passwords.key")));
        saveAccount(dm.settingsConnection(), account, protector);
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
    startStore(dm, profile.path());
    QSqlQuery integrity(dm.mailConnection());
    QVERIFY(integrity.exec(QStringLiteral("PRAGMA integrity_check")) && integrity.next());
    QCOMPARE(integrity.value(0).toString(), QStringLiteral("ok"));

    QMap<QString, int> stored;
    for (const MailRow &row : dm.folderMessages(dm.requiredFolderId(RequiredFolderKind::Inbox))) {
        QVERIFY2(QFile::exists(dm.messageFilePath(row)), qPrintable(row.mailFile));
        ++stored[row.subject];
    }
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        QVERIFY2(it.value() == 1, qPrintable(it.key() + QStringLiteral(" stored twice")));
    QStringList onServer;
    if (web) {
        onServer = httpMailSubjects(webDir + QLatin1String("/inbox"), false);
        // Nothing was marked or moved that was not stored first.
        const QStringList marked = httpMailSubjects(webDir + QLatin1String("/inbox"), true)
            + httpMailSubjects(webDir + QLatin1String("/deleted"), true);
        for (const QString &subject : marked)
            QVERIFY2(stored.contains(subject), qPrintable(subject + QStringLiteral(" marked but not stored")));
    } else {
        const auto listed = env.listMessages(user->name);
        QVERIFY(listed);
        for (const korvo::test::MailboxMessage &m : *listed)
            onServer << m.subject;
    }
    QSet<QString> everywhere(stored.keyBegin(), stored.keyEnd());
    for (const QString &subject : std::as_const(onServer))
        everywhere.insert(subject);
    QCOMPARE(everywhere.size(), Count);
    // The last run went to its end: everything left the server.
    QCOMPARE(onServer.size(), 0);
    QCOMPARE(stored.size(), Count);
}

QTEST_GUILESS_MAIN(tst_sendreceivekill)
#include "tst_sendreceivekill.moc"
