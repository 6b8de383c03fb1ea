// Whole receive runs against the loopback Dovecot with the rules and the spam defences
// in place: listed relays and Junksift verdicts quarantined or deleted on the server,
// rules filing and flagging mail as it arrives.
#include "common/StoreFixture.h"
#include "common/TestEnv.h"
#include "common/TransferRun.h"
#include "rules/RuleSteps.h"
#include "spam/SpamCheck.h"
#include "mailflow/TransferSpamHooks.h"
#include "store/DM.h"
#include "store/MailFileName.h"
#include "transport/AccountData.h"
#include "transport/PasswordProtector.h"
#include "mailflow/SendReceiveMail.h"
#include "transport/TransferHandOff.h"

#include <QFile>
#include <QTest>

using korvo::test::TestEnv;

namespace {

class FixedTable : public BlacklistHostTable
{
public:
    explicit FixedTable(QList<BlacklistHost> hosts) : m_hosts(std::move(hosts)) {}
    QList<BlacklistHost> activeHosts() override { return m_hosts; }
    void addHit(int) override { ++hits; }
    std::atomic<int> hits{0};

private:
    QList<BlacklistHost> m_hosts;
};

QByteArray mail(const QByteArray &relay, const QByteArray &subject)
{
    return "Received: from relay.example (relay.example [" + relay + "])\r\n"
           "\tby mx.example; Mon, 1 Jan 2024 10:00:00 +0000\r\n"
           "Received: from sender.example (sender.example [10.1.2.3])\r\n"
           "\tby relay.example; Mon, 1 Jan 2024 09:59:00 +0000\r\n"
           "From: Sender <sender@example.net>\r\nTo: user@example.org\r\n"
           "Subject: " + subject + "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\nX-Mailer: Test\r\n"
           "Message-ID: <" + subject.toLower().replace(' ', '-') + "@example.net>\r\n\r\nText.\r\n";
}

} // namespace

class TestSpamTransfer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void quarantineAndRules();
    void deleteOnServer();
    void previewShowsWhatHit();

private:
    // With `previewed`, the run previews first and the list the preview gets is kept there.
    void runReceive(const QString &userName, int spamAction, THeaderList *previewed = nullptr);
    QStringList subjectsIn(int folderId, int statusBit = 0) const;

    TestEnv m_env;
    std::unique_ptr<StoreFixture> m_store;
    std::shared_ptr<FixedTable> m_table;
};

void TestSpamTransfer::initTestCase()
{
    QVERIFY2(m_env.isValid(), qPrintable(m_env.errorString()));
}

void TestSpamTransfer::init()
{
    m_store = std::make_unique<StoreFixture>();
    QCOMPARE(LoadSpamFilterSettings(m_store->profile().path()), QString());
}

void TestSpamTransfer::cleanup()
{
    m_store.reset();
}

void TestSpamTransfer::runReceive(const QString &userName, int spamAction, THeaderList *previewed)
{
    const auto user = m_env.addUser(userName);
    QVERIFY2(user, qPrintable(m_env.errorString()));
    QVERIFY(m_env.resetUser(user->name));
    for (const QByteArray &m : {mail("192.0.2.1", "Listed relay"), mail("10.9.9.9", "Clean mail"),
                                mail("10.9.9.9", "Advert for you"), mail("10.9.9.9", "Project news"),
                                mail("10.9.9.9", "Urgent note"), mail("198.51.100.5", "Listed project"),
                                mail("198.51.100.13", "Trusted letter")})
        QVERIFY(m_env.putMessage(user->name, m));

    AccountRecord a;
    a.name = QStringLiteral("Home");
    a.serverType = QStringLiteral("POP3");
    a.pop3 = m_env.host();
    a.pop3Account = user->name;
    a.pop3Password = user->password;
    a.incomingSecurity = SecurityMode::None;
    a.incomingPort = m_env.port(QStringLiteral("pop3"));
    a.userMailAddress = QStringLiteral("user@example.org");
    PasswordProtector protector(m_store->profile().filePath(PasswordProtector::defaultKeyFileName()));
    saveAccount(m_store->dm->settingsConnection(), a, protector);

    const int work = m_store->dm->EnsureFolder(QStringLiteral("Work\\"));
    QVERIFY(work > 0);
    auto rules = std::make_shared<TRulesExec>();
    std::vector<TRule> list(3);
    list[0].Id = 1;
    list[0].Action = RuleAction::MoveToFolder;
    list[0].Data = QStringLiteral("Work");
    list[0].Conditions.emplace_back(RuleField::Subject, QStringLiteral("project"));
    list[1].Id = 2;
    list[1].Order = 1;
    list[1].Action = RuleAction::Flag;
    list[1].Conditions.emplace_back(RuleField::Subject, QStringLiteral("urgent"));
    // A message a rule marks "Download" is neither checked nor asked about.
    list[2].Id = 3;
    list[2].Order = 2;
    list[2].Action = RuleAction::Download;
    list[2].Conditions.emplace_back(RuleField::Subject, QStringLiteral("trusted"));
    rules->setRules(std::move(list));

    m_table = std::make_shared<FixedTable>(
            QList<BlacklistHost>{{1, QStringLiteral("Test list"), m_env.dnsZone(QStringLiteral("blacklist"))}});
    TransferSpamHooks::Setup setup;
    setup.receiveRules = rules;
    setup.blacklists = m_table;
    setup.dnsServer = {m_env.host(), m_env.port(QStringLiteral("dns"))};
    auto hooks = std::make_shared<TransferSpamHooks>(setup);

    TSendReceiveMail::Options o;
    o.DoSend = false;
    o.DoReceive = true;
    o.keyFilePath = m_store->profile().filePath(PasswordProtector::defaultKeyFileName());
    o.extraCaCertificates = m_env.caCertificates();
    o.timeoutMs = 5000;
    o.settings.SPAM.Action = spamAction;
    o.PreviewBeforeDownload = previewed != nullptr;
    auto handOff = std::make_shared<TransferHandOff>();
    if (previewed)
        connect(handOff.get(), &TransferHandOff::previewRequested, handOff.get(), [previewed, hand = handOff.get()] {
            *previewed = hand->headerList();
            hand->finishPreview();
        }, Qt::DirectConnection);
    TSendReceiveMail worker(*m_store->dm, std::move(o), handOff, hooks);
    const QStringList errors = korvo::test::errorTexts(korvo::test::runTransfer(worker));
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'|')));
}

QStringList TestSpamTransfer::subjectsIn(int folderId, int statusBit) const
{
    QStringList subjects;
    for (const MailRow &row : m_store->dm->folderMessages(folderId))
        if (!statusBit || (m_store->dm->StatusOfRecord(row.id) & statusBit))
            subjects << row.subject;
    subjects.sort();
    return subjects;
}

void TestSpamTransfer::quarantineAndRules()
{
    runReceive(QStringLiteral("spam-quarantine"), SpamAction::MoveToQuarantine);
    const int quarantine = m_store->dm->requiredFolderId(RequiredFolderKind::Quarantine);
    const int inbox = m_store->dm->requiredFolderId(RequiredFolderKind::Inbox);
    QCOMPARE(subjectsIn(quarantine), (QStringList{"Advert for you", "Listed relay"}));
    QCOMPARE(subjectsIn(quarantine, MailStatus::Blacklist), QStringList{"Listed relay"});
    QCOMPARE(subjectsIn(quarantine, MailStatus::Spam), QStringList{"Advert for you"});
    QCOMPARE(subjectsIn(inbox), (QStringList{"Clean mail", "Trusted letter", "Urgent note"}));
    QCOMPARE(subjectsIn(inbox, MailStatus::Flag), QStringList{"Urgent note"});
    QVERIFY(!m_env.dnsQueryLog().contains("13.100.51.198"));
    // The rules run on the stored message wherever it was put, so a rule may file it out of
    // Quarantine; it keeps its Blacklist bit.
    const int work = m_store->dm->folderIdOfPath(QStringLiteral("Work\\"));
    QCOMPARE(subjectsIn(work), (QStringList{"Listed project", "Project news"}));
    QCOMPARE(subjectsIn(work, MailStatus::Blacklist), QStringList{"Listed project"});
    QCOMPARE(m_table->hits.load(), 2);
    QCOMPARE(m_env.listMessages(QStringLiteral("spam-quarantine"))->size(), 0);
}

void TestSpamTransfer::deleteOnServer()
{
    runReceive(QStringLiteral("spam-delete"), SpamAction::Delete);
    const int quarantine = m_store->dm->requiredFolderId(RequiredFolderKind::Quarantine);
    const int inbox = m_store->dm->requiredFolderId(RequiredFolderKind::Inbox);
    QCOMPARE(subjectsIn(quarantine), QStringList());
    QCOMPARE(subjectsIn(inbox), (QStringList{"Clean mail", "Trusted letter", "Urgent note"}));
    QCOMPARE(subjectsIn(m_store->dm->folderIdOfPath(QStringLiteral("Work\\"))), QStringList{"Project news"});
    // Deleted on the server without being stored.
    QCOMPARE(m_env.listMessages(QStringLiteral("spam-delete"))->size(), 0);
}

void TestSpamTransfer::previewShowsWhatHit()
{
    // The preview the setting asks for gets the hits of the checks made before it, each
    // check made once.
    THeaderList previewed;
    runReceive(QStringLiteral("spam-preview"), SpamAction::Delete, &previewed);
    QHash<QString, QPair<int, QList<int>>> hits;
    for (const THeaderData &entry : previewed)
        hits.insert(entry.SubjectText, {entry.BlacklistId, entry.SpamHits});
    QCOMPARE(hits.size(), 7);
    QCOMPARE(hits.value("Listed relay"), (QPair<int, QList<int>>{1, {}}));
    QCOMPARE(hits.value("Listed project"), (QPair<int, QList<int>>{1, {}}));
    QCOMPARE(hits.value("Advert for you"), (QPair<int, QList<int>>{-1, {2}}));
    for (const char *clean : {"Clean mail", "Project news", "Urgent note", "Trusted letter"})
        QCOMPARE(hits.value(clean), (QPair<int, QList<int>>{-1, {}}));
    QCOMPARE(m_table->hits.load(), 2);
    QCOMPARE(subjectsIn(m_store->dm->requiredFolderId(RequiredFolderKind::Inbox)),
             (QStringList{"Clean mail", "Trusted letter", "Urgent note"}));
}

QTEST_GUILESS_MAIN(TestSpamTransfer)
#include "tst_spamtransfer.moc"
