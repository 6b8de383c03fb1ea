/*
 * Collects message files once, then stores each of them in a fresh mail store per set of compose
 * settings and drafts a reply and a forward from it. The results are gathered in one JSON file,
 * which a Python script judges; its exit code decides the test. The C++ side checks only that the
 * steps themselves work, so a change to the JSON keys has to be made in the script as well.
 */
#include "common/StoreFixture.h"
#include "compose/ComposeUtils.h"
#include "shell/KorvoError.h"
#include "shell/SysVar.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

// Replies and forwards of every message of the decoder's comparison corpus (Python's test
// messages, the generated matrix, the decoder's fixtures) and of the messages beside this
// test, each stored in a real mail store first. The drafts go to check_drafts.py, which
// reads each message with Python's email package and checks subjects, quoting, the reply
// address, the To and Cc lists and the forwarded attachments against that reading.
class TestReplyCorpus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void repliesAndForwards_data();
    void repliesAndForwards();

private:
    QTemporaryDir m_work;
    // Filled once by initTestCase and only read afterwards, so all data rows work on the same
    // messages.
    QStringList m_corpus; // "label=path"
};

namespace {

const QString Python = QStringLiteral("/usr/bin/python3");
constexpr int NoAccount = 16777215;

struct Variant
{
    QString quote;
    QString replyPrefix;
    QString forwardPrefix;
};

QJsonArray addressArray(const QStringList &list)
{
    return QJsonArray::fromStringList(list);
}

// Reads each attachment file, records its hash and then deletes it, so it can be called only once
// per draft. The size claimed by the entry and the number of bytes read are stored separately, so
// that they can be compared.
QJsonObject attachmentsOf(const AttachmentList &list)
{
    QJsonArray entries;
    for (const AttachmentEntry &entry : list) {
        QFile file(entry.path);
        QByteArray bytes;
        // A file that cannot be opened does not stop the run: it is recorded with a file_size of 0
        // and the hash of empty data.
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        const QByteArray sha256 = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
        entries.append(QJsonObject{
            {QStringLiteral("name"), entry.displayName},
            {QStringLiteral("size"), entry.size},
            {QStringLiteral("file_size"), qint64(bytes.size())},
            {QStringLiteral("sha256"), QString::fromLatin1(sha256)},
        });
        QFile::remove(entry.path);
    }
    return QJsonObject{{QStringLiteral("list"), entries}};
}

// The drafts of one stored message under one set of compose settings.
QJsonObject drafts(TDM1 &dm, qint64 id, const Variant &variant)
{
    Settings settings;
    // What loading the settings derives from ComposeMail/ReplyChar.
    settings.quoteChar = variant.quote.isEmpty() ? QChar(u' ') : variant.quote.at(0);
    settings.ComposeMail.ReplySubjectPrefix = variant.replyPrefix;
    settings.ComposeMail.ForwardSubjectPrefix = variant.forwardPrefix;
    // Stores the character really used, so the row with an empty quote setting is written as a
    // space.
    QJsonObject out{{QStringLiteral("quote"), QString(settings.quoteChar)},
                    {QStringLiteral("reply_prefix"), variant.replyPrefix},
                    {QStringLiteral("forward_prefix"), variant.forwardPrefix}};
    const std::optional<MailRow> row = dm.LocateMessage(id);
    out[QStringLiteral("row_from_address")] = row->fromAddress;
    // An exception is recorded in the entry and the remaining messages are still drafted. If only
    // the forward throws, the entry holds both "reply" and "error".
    try {
        const ComposeDraft reply = makeReplyDraft(dm, id, settings, false);
        // Differs from the first call only in the last argument; just its text is kept.
        const ComposeDraft wrapped = makeReplyDraft(dm, id, settings, true);
        out[QStringLiteral("reply")] = QJsonObject{
            {QStringLiteral("recipient"), reply.recipient},
            {QStringLiteral("subject"), reply.subject},
            {QStringLiteral("text"), reply.text},
            {QStringLiteral("text_wrapped"), wrapped.text},
            {QStringLiteral("to"), addressArray(reply.toList)},
            {QStringLiteral("cc"), addressArray(reply.ccList)},
            {QStringLiteral("attachments"), int(reply.attachments.size())},
        };
        ComposeDraft forward = makeForwardDraft(dm, id, settings, true);
        QJsonObject f = attachmentsOf(forward.attachments);
        f[QStringLiteral("subject")] = forward.subject;
        f[QStringLiteral("text")] = forward.text;
        f[QStringLiteral("recipient")] = forward.recipient;
        out[QStringLiteral("forward")] = f;
    } catch (const KorvoError &e) {
        out[QStringLiteral("error")] = QString::fromUtf8(e.what());
    }
    return out;
}

} // namespace

// Runs once before the tests. If a check fails here, QTest runs none of the test functions.
void TestReplyCorpus::initTestCase()
{
    QVERIFY(m_work.isValid());
    const QString matrix = m_work.filePath(QStringLiteral("matrix"));
    QVERIFY(QDir().mkpath(matrix));
    QProcess generate;
    generate.start(Python, {QStringLiteral(KORVO_SOURCE_DIR "/tests/reading/gen_matrix.py"), matrix});
    // False if Python could not be started or needs more than two minutes. The exit code is
    // checked separately, with the script's error output as the message.
    QVERIFY(generate.waitForFinished(120000));
    QVERIFY2(generate.exitCode() == 0, generate.readAllStandardError().constData());

    const QList<std::pair<QString, QString>> folders{
        {QStringLiteral("python"), QStringLiteral("/usr/lib/python3.11/test/test_email/data")},
        {QStringLiteral("fixtures"), QStringLiteral(KORVO_SOURCE_DIR "/tests/reading/fixtures")},
        {QStringLiteral("matrix"), matrix},
        {QStringLiteral("compose"), QStringLiteral(KORVO_TEST_DATA_DIR "/messages")},
    };
    for (const auto &[label, path] : folders) {
        const QDir dir(path);
        // An empty filter list matches all files, so only the Python directory is narrowed down to
        // its msg_*.txt files.
        const QStringList filters = label == u"python" ? QStringList{QStringLiteral("msg_*.txt")} : QStringList{};
        // Sorted by name, so the corpus has the same order in each run. A missing directory gives
        // an empty list and no error, which is why the total is checked after the loop.
        for (const QString &name : dir.entryList(filters, QDir::Files, QDir::Name))
            m_corpus << label + u'/' + name + u'=' + dir.filePath(name);
    }
    QVERIFY2(m_corpus.size() > 100, qPrintable(QString::number(m_corpus.size()) + " messages: is "
                                                   "libpython3.11-testsuite installed?"));
}

void TestReplyCorpus::repliesAndForwards_data()
{
    QTest::addColumn<QString>("quote");
    QTest::addColumn<QString>("replyPrefix");
    QTest::addColumn<QString>("forwardPrefix");
    QTest::newRow("default settings") << ">" << "Re" << "Fw";
    QTest::newRow("own prefixes and quote character") << "|" << "AW" << "WG";
    QTest::newRow("empty quote character") << "" << "Re" << "Fw";
}

void TestReplyCorpus::repliesAndForwards()
{
    QFETCH(QString, quote);
    QFETCH(QString, replyPrefix);
    QFETCH(QString, forwardPrefix);
    // Created anew for each data row, so messages stored under other settings are not in this
    // store.
    StoreFixture store;
    QJsonArray entries;
    for (const QString &item : std::as_const(m_corpus)) {
        // Cut at the first "=": "python/msg_01.txt=/usr/lib/x" gives the label "python/msg_01.txt"
        // and the path "/usr/lib/x". The path may contain further "=" signs, the label may not.
        const QString label = item.section(u'=', 0, 0);
        const QString path = item.section(u'=', 1);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const qint64 id = store.dm->StoreMessage(file.readAll(), store.inbox(), 0, NoAccount);
        QJsonObject entry = drafts(*store.dm, id, {quote, replyPrefix, forwardPrefix});
        entry[QStringLiteral("name")] = label;
        entry[QStringLiteral("path")] = path;
        entries.append(entry);
    }
    QFile json(m_work.filePath(QStringLiteral("drafts.json")));
    QVERIFY(json.open(QIODevice::WriteOnly));
    json.write(QJsonDocument(entries).toJson());
    // Closed before the script starts, so that buffered data has reached the file it reads.
    json.close();

    QProcess check;
    // Brings a Python traceback, which goes to standard error, into the report.
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(Python, {QStringLiteral(KORVO_TEST_DATA_DIR "/check_drafts.py"), json.fileName()});
    QVERIFY(check.waitForFinished(300000));
    const QString report = QString::fromUtf8(check.readAll());
    // Printed before the comparison, because a failing QCOMPARE leaves the function at once.
    if (check.exitCode() != 0)
        qWarning().noquote() << report;
    QCOMPARE(check.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestReplyCorpus)
#include "tst_replycorpus.moc"
