// The actions of the rules that reach outside the store: placeholders, Run application
// against a real child program, and the guarded automatic Reply and Forward.
#include "compose/OutgoingQueue.h"
#include "rules/RuleActions.h"
#include "shell/KorvoError.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString ArgDump = QStringLiteral(KORVO_TEST_DATA_DIR "/argdump.py");

// The arguments the child got, as bytes; nothing when it did not write them.
std::optional<QList<QByteArray>> dumpedArguments(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QList<QByteArray> args;
    for (const QJsonValue &v : QJsonDocument::fromJson(file.readAll()).array())
        args << QByteArray::fromBase64(v.toString().toLatin1());
    return args;
}

// An Outbox that keeps what was handed to it.
class MemoryOutbox : public OutboxStore
{
public:
    explicit MemoryOutbox(const QString &dir) : m_dir(dir) {}
    QString outboxDirectory() override { return m_dir; }
    qint64 addOutboxMessage(const QString &filePath, const OutboxEntry &entry) override
    {
        QFile file(filePath);
        if (!file.open(QIODevice::ReadOnly))
            throw KorvoError(QStringLiteral("Mail file error."));
        messages << file.readAll();
        entries << entry;
        file.remove();
        return messages.size();
    }
    int OutboxCount() override { return int(messages.size()); }
    bool startSendOnly() override
    {
        ++sendRuns;
        return true;
    }

    QList<QByteArray> messages;
    QList<OutboxEntry> entries;
    int sendRuns = 0;

private:
    QString m_dir;
};

RuleMessage incoming(const QByteArray &extraHeaders = {})
{
    const QByteArray raw = "From: \"Ann Sender\" <ann@example.org>\r\nTo: me@example.com\r\nCc: c@example.com\r\n"
                           "Subject: Question\r\n" + extraHeaders + "\r\nHello\r\n";
    return RuleMessage::parse(raw, raw.size());
}

QByteArray headerOf(const QByteArray &message)
{
    return message.left(message.indexOf("\r\n\r\n") + 2);
}

} // namespace

class TestRuleActions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void placeholders_data();
    void placeholders();
    void mailFilePlaceholder();
    void runApplicationOneArgument();
    void runApplicationLargeContent();
    void runApplicationClipboard();
    void runApplicationStartFailure();
    void autoAnswerRefused_data();
    void autoAnswerRefused();
    void replyWithFile();
    void replyRefusals();
    void forwardToAddress();

private:
    QTemporaryDir m_dir;
};

void TestRuleActions::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QFileInfo(ArgDump).isExecutable());
}

void TestRuleActions::placeholders_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expanded");
    QTest::newRow("each once") << "a %%PLAINTEXT%% b %%HTMLTEXT%% c" << "a plain %%HTMLTEXT%% b <b>%%PLAINTEXT%%</b> c";
    QTest::newRow("full mail") << "[%%FULLMAIL%%]" << "[raw %%PLAINTEXT%%]";
    QTest::newRow("twice") << "%%PLAINTEXT%%%%PLAINTEXT%%" << "plain %%HTMLTEXT%%plain %%HTMLTEXT%%";
    QTest::newRow("unknown and odd marks") << "100%% %%X%% %" << "100%% %%X%% %";
    QTest::newRow("none") << "plain text" << "plain text";
}

void TestRuleActions::placeholders()
{
    QFETCH(QString, text);
    QFETCH(QString, expanded);
    RuleMessage m;
    m.raw = "raw %%PLAINTEXT%%";
    m.plainText = QStringLiteral("plain %%HTMLTEXT%%");
    m.htmlText = QStringLiteral("<b>%%PLAINTEXT%%</b>");
    QCOMPARE(ExpandMailPlaceholders(text, m), expanded);
}

void TestRuleActions::mailFilePlaceholder()
{
    RuleMessage m;
    m.raw = "From: a@b\r\n\r\nbody\r\n";
    const QString path = ExpandMailPlaceholders(QStringLiteral("%%MAILFILE%%"), m);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), m.raw);
    QCOMPARE(file.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
}

void TestRuleActions::runApplicationOneArgument()
{
    const QString out = m_dir.filePath(QStringLiteral("args.json"));
    qputenv("ARGDUMP_OUT", QFile::encodeName(out));
    const QString work = m_dir.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(work));
    const QString oldCurrent = QDir::currentPath();
    QDir::setCurrent(work);
    RuleMessage m;
    m.plainText = QStringLiteral("-rf \"quoted\" back\\slash $(touch x) `touch y`; touch z\nline two\r\n'single' %%FULLMAIL%%");
    m.raw = "RAW";
    const RunApplicationResult result = RunApplication(ArgDump + QStringLiteral(" %%WAITEXIT%%%%PLAINTEXT%%"), m);
    QDir::setCurrent(oldCurrent);
    QVERIFY2(result.started, qPrintable(result.error));
    QVERIFY(result.waited);
    const auto args = dumpedArguments(out);
    QVERIFY(args.has_value());
    QCOMPARE(args->size(), 1);
    QCOMPARE(args->first(), m.plainText.toUtf8());
    QVERIFY(!QFile::exists(QDir(work).filePath(QStringLiteral("x"))));
    QVERIFY(!QFile::exists(QDir(work).filePath(QStringLiteral("y"))));
    QVERIFY(!QFile::exists(QDir(work).filePath(QStringLiteral("z"))));
}

void TestRuleActions::runApplicationLargeContent()
{
    const QString out = m_dir.filePath(QStringLiteral("large.json"));
    qputenv("ARGDUMP_OUT", QFile::encodeName(out));
    RuleMessage m;
    m.plainText = QString(300 * 1024, u'a') + QStringLiteral(" end");
    const RunApplicationResult result = RunApplication(ArgDump + QStringLiteral(" %%WAITEXIT%%%%PLAINTEXT%%"), m);
    QVERIFY2(result.started, qPrintable(result.error));
    const auto args = dumpedArguments(out);
    QVERIFY(args.has_value());
    QCOMPARE(args->size(), 1);
    QFile file(QString::fromUtf8(args->first()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), m.plainText.toUtf8());
}

void TestRuleActions::runApplicationClipboard()
{
    const QString out = m_dir.filePath(QStringLiteral("clip.json"));
    qputenv("ARGDUMP_OUT", QFile::encodeName(out));
    RuleMessage m;
    m.plainText = QStringLiteral("text; $(x)");
    const QString data = ArgDump + QStringLiteral(" %%WAITEXIT%%--paste \"two words\" %%CLIPBOARD%%%%PLAINTEXT%%");

    // The text is on the clipboard before the program starts, which then reads it.
    QString clipboard;
    bool startedBeforeClipboard = false;
    const RunApplicationResult result = RunApplication(data, m, {}, [&](const QString &text, const auto &) {
        startedBeforeClipboard = QFile::exists(out);
        clipboard = text;
        return true;
    });
    QVERIFY2(result.started, qPrintable(result.error));
    QVERIFY(!startedBeforeClipboard);
    QCOMPARE(clipboard, m.plainText);
    const auto args = dumpedArguments(out);
    QVERIFY(args.has_value());
    QCOMPARE(*args, (QList<QByteArray>{"--paste", "two words"}));

    // Without a clipboard the program is not started on an empty one.
    QFile::remove(out);
    for (const ClipboardWriter &writer : {ClipboardWriter(), ClipboardWriter([](const QString &, const auto &) { return false; })}) {
        const RunApplicationResult refused = RunApplication(data, m, {}, writer);
        QVERIFY(!refused.started);
        QVERIFY(refused.error.contains(QLatin1String("clipboard")));
        QVERIFY(!QFile::exists(out));
    }
}

void TestRuleActions::runApplicationStartFailure()
{
    const RunApplicationResult missing = RunApplication(m_dir.filePath(QStringLiteral("no-such-program")) + " x", {});
    QVERIFY(!missing.started);
    QVERIFY(missing.error.startsWith(QStringLiteral("Can not start")));
    QVERIFY(!RunApplication(QStringLiteral("  "), {}).started);
}

void TestRuleActions::autoAnswerRefused_data()
{
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<bool>("refused");
    QTest::newRow("ordinary") << QByteArray() << false;
    QTest::newRow("Auto-Submitted: no") << QByteArray("Auto-Submitted: no\r\n") << false;
    QTest::newRow("Auto-Submitted: auto-replied") << QByteArray("Auto-Submitted: auto-replied\r\n") << true;
    QTest::newRow("Auto-Submitted: auto-generated") << QByteArray("Auto-Submitted: Auto-Generated\r\n") << true;
    QTest::newRow("Precedence: bulk") << QByteArray("Precedence: bulk\r\n") << true;
    QTest::newRow("Precedence: list") << QByteArray("Precedence: LIST\r\n") << true;
    QTest::newRow("Precedence: junk") << QByteArray("Precedence: junk\r\n") << true;
    QTest::newRow("Precedence: normal") << QByteArray("Precedence: normal\r\n") << false;
    QTest::newRow("List-Id") << QByteArray("List-Id: <news.example.org>\r\n") << true;
    QTest::newRow("empty return path") << QByteArray("Return-Path: <>\r\n") << true;
    QTest::newRow("return path") << QByteArray("Return-Path: <bounce@example.org>\r\n") << false;
    QTest::newRow("made by a rule") << QByteArray("x-korvo-rule: reply\r\n") << true;
    QTest::newRow("reply-to own address") << QByteArray("Reply-To: ME@example.com\r\n") << true;
}

void TestRuleActions::autoAnswerRefused()
{
    QFETCH(QByteArray, headers);
    QFETCH(bool, refused);
    QCOMPARE(!autoAnswerRefusal(incoming(headers), {QStringLiteral("me@example.com")}).isEmpty(), refused);
}

void TestRuleActions::replyWithFile()
{
    const QString replyFile = m_dir.filePath(QStringLiteral("reply.eml"));
    QFile file(replyFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("From: Me <me@example.com>\r\nTo: archive@example.com\r\nSubject: Away\r\n"
               "Auto-Submitted: no\r\n\r\nI am away.\r\n");
    file.close();
    MemoryOutbox outbox(m_dir.path());
    RuleSendContext context{&outbox, {QStringLiteral("me@example.com")}, false, QStringLiteral("Fw")};
    QCOMPARE(ReplyWithFile(replyFile, incoming("Reply-To: \"Ann, Office\" <office@example.org>\r\n"), context), QString());
    QCOMPARE(outbox.messages.size(), 1);
    QCOMPARE(outbox.sendRuns, 1);
    const QByteArray header = headerOf(outbox.messages.first());
    QVERIFY(header.contains("To: archive@example.com, \"Ann, Office\"<office@example.org>\r\n"));
    QVERIFY(header.contains("Auto-Submitted: auto-replied\r\n"));
    QVERIFY(!header.contains("Auto-Submitted: no"));
    QVERIFY(outbox.messages.first().endsWith("\r\n\r\nI am away.\r\n"));
    QCOMPARE(outbox.entries.first().subject, QStringLiteral("Away"));
    QCOMPARE(outbox.entries.first().fromAddress, QStringLiteral("me@example.com"));
    QCOMPARE(outbox.entries.first().to.size(), 2);

    // Its own reply, coming back, is not answered.
    const RuleMessage echo = RuleMessage::parse(outbox.messages.first(), 1);
    QVERIFY(!ReplyWithFile(replyFile, echo, {&outbox, {}, false}).isEmpty());
    QCOMPARE(outbox.messages.size(), 1);
}

void TestRuleActions::replyRefusals()
{
    MemoryOutbox outbox(m_dir.path());
    const RuleSendContext context{&outbox, {}, true};
    QVERIFY(!ReplyWithFile(m_dir.filePath(QStringLiteral("missing.eml")), incoming(), context).isEmpty());
    const QByteArray raw = "From: no address here\r\nSubject: x\r\n\r\n";
    QVERIFY(!ReplyWithFile(ArgDump, RuleMessage::parse(raw, raw.size()), context).isEmpty());
    QVERIFY(!ReplyWithFile(ArgDump, incoming("Precedence: bulk\r\n"), context).isEmpty());
    QVERIFY(outbox.messages.isEmpty());
}

void TestRuleActions::forwardToAddress()
{
    MemoryOutbox outbox(m_dir.path());
    RuleSendContext context{&outbox, {}, true, QStringLiteral("Fw")};
    QVERIFY(!ForwardToAddress(QStringLiteral("not an address"), incoming(), context).isEmpty());
    QVERIFY(!ForwardToAddress(QStringLiteral("x@y\r\nBcc: evil@example.org"), incoming(), context).isEmpty());
    QCOMPARE(ForwardToAddress(QStringLiteral("team@example.net"), incoming("Bcc: hidden@example.com\r\n"), context),
             QString());
    QCOMPARE(outbox.messages.size(), 1);
    QCOMPARE(outbox.sendRuns, 0);
    const QByteArray header = headerOf(outbox.messages.first());
    QVERIFY(header.contains("To: team@example.net\r\n"));
    QVERIFY(header.contains("Subject: Fw: Question\r\n"));
    QVERIFY(!header.contains("me@example.com"));
    QVERIFY(!header.contains("Cc:"));
    QVERIFY(!header.contains("hidden@"));
    QCOMPARE(outbox.entries.first().fromAddress, QStringLiteral("ann@example.org"));
    // A copy a rule forwarded is not forwarded again.
    const RuleMessage copy = RuleMessage::parse(outbox.messages.first(), 1);
    QVERIFY(!ForwardToAddress(QStringLiteral("team@example.net"), copy, context).isEmpty());
    QCOMPARE(outbox.messages.size(), 1);
}

QTEST_GUILESS_MAIN(TestRuleActions)
#include "tst_ruleactions.moc"
