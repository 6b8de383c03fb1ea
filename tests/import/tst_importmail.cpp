// Importing mailboxes, Maildirs, Outlook Express folder files and message files into the store,
// compared with what independent readers make of the same files.
#include "ImportFixture.h"

#include "import/ImportMail.h"
#include "import/ImportSources.h"
#include "import/MboxReader.h"
#include "import/OEFolderReader.h"

#include <QBuffer>
#include <QTemporaryDir>

namespace {

// The file is closed when the function returns, so the bytes are written out before the caller
// hands the path to an import.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

QByteArray crlf(QByteArray text)
{
    // Existing CR LF pairs become LF first; otherwise the second step would turn them into CR CR
    // LF. "a\r\nb\n" becomes "a\nb\n" and then "a\r\nb\r\n".
    text.replace("\r\n", "\n");
    text.replace("\n", "\r\n");
    return text;
}

} // namespace

// QtTest calls initTestCase() before the tests, and runs a test with a _data function once for
// each row of that function's table. The tests that import make their own StoreFixture, so no row
// sees the mail of another. What they share is m_files and m_samples, filled in initTestCase() and
// only read afterwards.
class TestImportMail : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void splitting_data();
    void splitting();
    void mboxAsPythonReadsIt_data();
    void mboxAsPythonReadsIt();
    void maildirWithFlags_data();
    void maildirWithFlags();
    void folderFiles_data();
    void folderFiles();
    void destination_data();
    void destination();
    void messageFiles();
    void cancelKeepsWhatWasStored();
    void offeredPlaces();

private:
    // What mail_writers.py wrote once for every test: the sample messages, the mailboxes and
    // Maildirs of each writer with their expected import, and the .dbx variants.
    QTemporaryDir m_files;
    // The index is the number in the file name: m_samples[3] is messages/03.eml. The index lists
    // in folderFiles_data() rely on this.
    QList<QByteArray> m_samples;
};

void TestImportMail::initTestCase()
{
    // runPython writes to error only on failure, so a string that is still empty means the script
    // ran to its end with status 0.
    QString error;
    runPython("mail_writers.py", {"all", m_files.path()}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The samples are numbered without gaps, so the first number that does not open ends the list.
    for (int i = 0;; ++i) {
        QFile sample(m_files.filePath(QString::asprintf("messages/%02d.eml", i)));
        if (!sample.open(QIODevice::ReadOnly))
            break;
        m_samples << sample.readAll();
    }
    // folderFiles_data() uses the indexes 0 to 4, so fewer than five samples would make
    // folderFiles() read past the list.
    QVERIFY(m_samples.size() >= 5);
}

// Each row gives the input, the way to read it and the exact bytes of the messages expected. An
// empty list of messages means that isMailbox() must refuse the input.
void TestImportMail::splitting_data()
{
    QTest::addColumn<QByteArray>("mbox");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QList<QByteArray>>("messages");
    const int detect = int(MboxKind::Detect);
    const QByteArray from = "From someone@example.org Tue Jul  1 10:52:37 2003\n";
    // The second From line follows "line\n" directly, so it and the header after it stay in the
    // body of the one message.
    QTest::newRow("a From line without an empty line before it is body")
        << QByteArray(from + "Subject: a\n\nline\n" + from + "Subject: b\n\nbody\n") << detect
        << QList<QByteArray>{"Subject: a\n\nline\n" + from + "Subject: b\n\nbody\n"};
    // The empty line before a From line belongs to the separator, not to the message: "one\n\n" is
    // handed on as "one\n". The same holds for the empty line at the end of the file.
    QTest::newRow("the empty line before From separates")
        << QByteArray(from + "Subject: a\n\none\n\n" + from + "Subject: b\n\ntwo\n\n") << detect
        << QList<QByteArray>{"Subject: a\n\none\n", "Subject: b\n\ntwo\n"};
    // The block follows an empty line and even holds a time, but its first line has a colon after
    // From where a separator has a space.
    QTest::newRow("a quoted reply's From:/Sent:/To: block does not split")
        << QByteArray(from + "Subject: a\n\nThanks.\n\nFrom: Bob\nSent: Monday 10:00\nTo: Alice\n\nold\n") << detect
        << QList<QByteArray>{"Subject: a\n\nThanks.\n\nFrom: Bob\nSent: Monday 10:00\nTo: Alice\n\nold\n"};
    // This line has the empty line before it and the space after From; only the time is lacking.
    QTest::newRow("a body line From without a time does not split")
        << QByteArray(from + "Subject: a\n\nx\n\nFrom here on\n") << detect
        << QList<QByteArray>{"Subject: a\n\nx\n\nFrom here on\n"};
    QTest::newRow("mboxo takes one > off >From only")
        << QByteArray(from + "Subject: a\n\n>From x\n>>From y\n") << int(MboxKind::Mboxo)
        << QList<QByteArray>{"Subject: a\n\nFrom x\n>>From y\n"};
    // ">>From y" loses one > here, while the mboxo row above keeps it whole. "> From z" stays as
    // it is, because the space means that it is not a quoted From line.
    QTest::newRow("mboxrd takes one > off every quoted From")
        << QByteArray(from + "Subject: a\n\n>From x\n>>From y\n> From z\n") << int(MboxKind::Mboxrd)
        << QList<QByteArray>{"Subject: a\n\nFrom x\n>From y\n> From z\n"};
    QTest::newRow("detected: without Content-Length it is mboxo")
        << QByteArray(from + "Subject: a\n\n>From x\n") << detect << QList<QByteArray>{"Subject: a\n\nFrom x\n"};
    // The 27 bytes are "hi\n" (3), the empty line (1) and "From me at 10:00 today\n" (23). That
    // line follows an empty line and holds a time, so the length is what keeps it in the body.
    QTest::newRow("Content-Length keeps an unquoted From line in the body")
        << QByteArray(from + "Content-Length: 27\n\nhi\n\nFrom me at 10:00 today\n\n" + from + "Subject: b\n\nz\n") << detect
        << QList<QByteArray>{"Content-Length: 27\n\nhi\n\nFrom me at 10:00 today\n", "Subject: b\n\nz\n"};
    // Three bytes would end the body inside "hello", where no separator follows, so the length is
    // dropped and the next From line ends the message.
    QTest::newRow("a wrong Content-Length falls back to the From lines")
        << QByteArray(from + "Content-Length: 3\n\nhello\n\n" + from + "Subject: b\n\nz\n") << int(MboxKind::Mboxcl2)
        << QList<QByteArray>{"Content-Length: 3\n\nhello\n", "Subject: b\n\nz\n"};
    QTest::newRow("a Content-Length past the end falls back")
        << QByteArray(from + "Content-Length: 999\n\nhello\n") << int(MboxKind::Mboxcl2)
        << QList<QByteArray>{"Content-Length: 999\n\nhello\n"};
    // The 6 bytes are ">From\n"; the > stays because this kind relies on the length and not on
    // quoting.
    QTest::newRow("mboxcl2 undoes no quoting")
        << QByteArray(from + "Content-Length: 6\n\n>From\n\n") << int(MboxKind::Mboxcl2)
        << QList<QByteArray>{"Content-Length: 6\n\n>From\n"};
    // Line ends are handed on as they stand, and the last message, which has none after "two",
    // gets none added.
    QTest::newRow("CR LF lines")
        << QByteArray("From a@b Tue Jul  1 10:52:37 2003\r\nSubject: a\r\n\r\none\r\n\r\n"
                      "From a@b Tue Jul  1 10:52:38 2003\r\nSubject: b\r\n\r\ntwo")
        << detect << QList<QByteArray>{"Subject: a\r\n\r\none\r\n", "Subject: b\r\n\r\ntwo"};
    QTest::newRow("empty lines before the first From line")
        << QByteArray("\n\n" + from + "Subject: a\n\nx\n") << detect << QList<QByteArray>{"Subject: a\n\nx\n"};
    QTest::newRow("a message without body at the end") << QByteArray(from + "Subject: a") << detect
                                                         << QList<QByteArray>{"Subject: a"};
    // The From line comes after other text. Only empty lines may stand before the first one, as in
    // the row above that starts with two of them.
    QTest::newRow("not a mailbox") << QByteArray("Subject: a\n\nFrom x 10:00\n") << detect << QList<QByteArray>{};
}

void TestImportMail::splitting()
{
    QFETCH(QByteArray, mbox);
    QFETCH(int, kind);
    QFETCH(QList<QByteArray>, messages);
    QBuffer buffer(&mbox);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    MboxReader reader(buffer, MboxKind(kind));
    // next() is called after isMailbox() here, and for refused input too, where it must hand on
    // nothing.
    QCOMPARE(reader.isMailbox(), !messages.isEmpty());
    QList<QByteArray> found;
    QByteArray message;
    while (reader.next(&message))
        found << message;
    QCOMPARE(found, messages);
    // A mailbox must be read to its last byte. For refused input the position is compared with
    // itself, as no particular place is required.
    QCOMPARE(reader.position(), messages.isEmpty() ? reader.position() : qint64(mbox.size()));
}

// expectAs picks the expectation file, kind the way the import reads. Where kind is "mbox" the
// reader has to detect the format itself, and expectAs names the one it should arrive at.
void TestImportMail::mboxAsPythonReadsIt_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expectAs");
    QTest::newRow("Python mailbox, kind detected") << "python-mbox" << "mbox" << "mboxo";
    QTest::newRow("Python mailbox read as mboxrd") << "python-mbox" << "mboxrd" << "mboxrd";
    QTest::newRow("formail") << "formail" << "mbox" << "mboxo";
    QTest::newRow("Dovecot, kind detected") << "dovecot-mbox" << "mbox" << "mboxcl2";
    QTest::newRow("Dovecot read as mboxcl2") << "dovecot-mbox" << "mboxcl2" << "mboxcl2";
}

void TestImportMail::mboxAsPythonReadsIt()
{
    QFETCH(QString, writer);
    QFETCH(QString, kind);
    QFETCH(QString, expectAs);
    QTemporaryDir dir;
    const QString written = m_files.filePath(writer + ".mbox");
    // mail_writers.py can succeed without one of the writers, so a file that is not there skips
    // the row instead of failing it.
    if (!QFile::exists(written))
        QSKIP("the writing program is not installed");
    // With no folder chosen, the name of the file decides the folder. The copy is called
    // Saved.mbox so that each row ends in "Saved\", whichever program wrote it.
    const QString mbox = dir.filePath("Saved.mbox");
    QVERIFY(QFile::copy(written, mbox));
    QFile expectation(written + '.' + expectAs + ".json");
    QVERIFY(expectation.open(QIODevice::ReadOnly));
    const QList<StoredMessage> expected = parseExpected(expectation.readAll());
    // An empty or unreadable expectation would otherwise match an import that stored nothing.
    QVERIFY(expected.size() >= 4);

    StoreFixture s;
    const int inboxUnread = s.dm->folderById(s.inbox())->UnreadMails;
    // The kind's name is looked up and the result dereferenced at once, so the table may hold only
    // names that importKindFromName knows.
    const ImportResult result = importMail(*s.dm, *importKindFromName(kind), mbox, QString());
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    QCOMPARE(result.imported, expected.size());
    QCOMPARE(result.folders, QStringList{"Saved\\"});
    const QList<StoredMessage> stored = storedMessages(s, "Saved\\");
    QCOMPARE(stored.size(), expected.size());
    // The comparison goes by index, so the order of the messages has to survive the import too.
    for (int i = 0; i < stored.size(); ++i) {
        QCOMPARE(stored[i].raw, expected[i].raw);
        QCOMPARE(stored[i].status, 0);
    }
    // Mail from a mailbox file arrives as read: the unread counts of the Inbox and of the new
    // folder must not rise.
    QCOMPARE(s.dm->folderById(s.inbox())->UnreadMails, inboxUnread);
    QCOMPARE(s.dm->folderById(s.dm->folderIdOfPath("Saved\\"))->UnreadMails, 0);
    QCOMPARE(s.tableCount("SELECT COUNT(*) FROM \"Mails\" WHERE \"Account\" <> 16777215"), 0);
    s.verifyStore();
}

void TestImportMail::maildirWithFlags_data()
{
    QTest::addColumn<QString>("writer");
    QTest::newRow("Python mailbox.Maildir") << "python-maildir";
    QTest::newRow("Dovecot") << "dovecot-maildir";
}

// Unlike a mailbox file, a Maildir brings a state for each message, so here the stored status is
// compared with the expectation and not with 0.
void TestImportMail::maildirWithFlags()
{
    QFETCH(QString, writer);
    const QString maildir = m_files.filePath(writer);
    if (!QFile::exists(maildir))
        QSKIP("the writing program is not installed");
    QFile expectation(maildir + ".json");
    QVERIFY(expectation.open(QIODevice::ReadOnly));
    const QList<StoredMessage> expected = parseExpected(expectation.readAll());
    QVERIFY(expected.size() >= 4);

    StoreFixture s;
    const ImportResult result = importMail(*s.dm, ImportKind::Maildir, maildir, "Lists");
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    QCOMPARE(result.imported, expected.size());
    const QList<StoredMessage> stored = storedMessages(s, "Lists\\");
    QCOMPARE(stored.size(), expected.size());
    int unread = 0;
    for (int i = 0; i < stored.size(); ++i) {
        QCOMPARE(stored[i].raw, expected[i].raw);
        QCOMPARE(stored[i].status, expected[i].status);
        unread += (stored[i].status & MailStatus::Unread) ? 1 : 0;
    }
    // Both read and unread messages must occur, or an import that gave all of them one state could
    // pass.
    QVERIFY(unread > 0 && unread < stored.size());
    // The folder keeps its own count of unread mail; it must agree with the count taken from the
    // message files' names.
    QCOMPARE(s.dm->folderById(s.dm->folderIdOfPath("Lists\\"))->UnreadMails, unread);
    s.verifyStore();
}

// The messages column lists the samples that must come back, in order. A dropped message is
// missing from it and counted in errors: the chain-loop row expects 1, 2, 3, 4 and one error.
void TestImportMail::folderFiles_data()
{
    QTest::addColumn<QString>("variant");
    QTest::addColumn<bool>("isFolderFile");
    QTest::addColumn<QList<int>>("messages");   // indexes of the sample messages read back
    QTest::addColumn<int>("errors");
    QTest::newRow("sound file") << "good" << true << QList<int>{0, 1, 2, 3, 4} << 0;
    QTest::newRow("flagged messages are read too") << "flagged" << true << QList<int>{0, 1, 2, 3, 4} << 0;
    // Open() still accepts such a file: it is a folder file that yields no messages, not an error.
    QTest::newRow("older JMF6 format: no messages") << "jmf6" << true << QList<int>{} << 0;
    QTest::newRow("root 0: the tree at its fixed place") << "root0" << true << QList<int>{0, 1, 2, 3, 4} << 0;
    QTest::newRow("tree past the end: found by the scan") << "tree-past-end" << true << QList<int>{0, 1, 2, 3, 4} << 0;
    QTest::newRow("a node naming itself ends") << "tree-loop" << true << QList<int>{0, 1, 2, 3, 4} << 0;
    QTest::newRow("a looping chain drops its message") << "chain-loop" << true << QList<int>{1, 2, 3, 4} << 1;
    QTest::newRow("a length past the end drops its message") << "length-past-end" << true << QList<int>{1, 2, 3, 4} << 1;
}

void TestImportMail::folderFiles()
{
    QFETCH(QString, variant);
    QFETCH(bool, isFolderFile);
    QFETCH(QList<int>, messages);
    QFETCH(int, errors);
    QTemporaryDir dir;
    const QString dbx = dir.filePath("Inbox.dbx");
    QVERIFY(QFile::copy(m_files.filePath("dbx/" + variant + ".dbx"), dbx));

    QList<QByteArray> read;
    TOEImporter reader([&read](const QByteArray &message, bool) {
        read << message;
        return true;
    });
    QCOMPARE(reader.Open(dbx), isFolderFile);
    QCOMPARE(reader.errorCount(), errors);
    QCOMPARE(read.size(), messages.size());
    // The reader hands on CR LF line ends, so the sample is brought to the same form before the
    // bytes are compared.
    for (int i = 0; i < messages.size(); ++i)
        QCOMPARE(read[i], crlf(m_samples[messages[i]]));

    // With the same folder names, Inbox.dbx goes to the Inbox.
    StoreFixture s;
    const ImportResult result = importMail(*s.dm, ImportKind::Dbx, dbx, QString());
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    QCOMPARE(result.imported, messages.size());
    // Each message the reader counted as an error must show up as skipped, so that the result
    // accounts for what was lost.
    QCOMPARE(result.skipped, errors);
    const QList<StoredMessage> stored = storedMessages(s, "Inbox\\");
    QCOMPARE(stored.size(), messages.size());
    for (int i = 0; i < stored.size(); ++i)
        QCOMPARE(stored[i].raw, read[i]);
    s.verifyStore();
}

// An empty folderName leaves the choice to the source's name. Where storedIn is empty the import
// must be refused with the text in error, in which %1 stands for the path of the source.
void TestImportMail::destination_data()
{
    QTest::addColumn<QString>("sourceName");
    QTest::addColumn<QString>("folderName");
    QTest::addColumn<QString>("storedIn");     // empty: refused
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error");
    const QByteArray mbox = "From a@b Tue Jul  1 10:52:37 2003\nSubject: x\n\nbody\n";
    const QString invalid = "Invalid destination folder";
    QTest::newRow("the file's name up to its first dot") << "Sent.2003.mbox" << "" << "Sent\\" << mbox << "";
    QTest::newRow("a chosen nested folder") << "x.mbox" << "Archive\\2003" << "Archive\\2003\\" << mbox << "";
    // The name up to the first dot is empty here, so there is no folder to derive.
    QTest::newRow("a file name that gives no name") << ".mbox" << "" << "" << mbox << invalid;
    QTest::newRow("dot dot") << "x.mbox" << ".." << "" << mbox << invalid;
    QTest::newRow("a level with a slash") << "x.mbox" << "a/b" << "" << mbox << invalid;
    // The C++ literal holds two backslashes, so the path has the levels "a", "" and "b".
    QTest::newRow("an empty level") << "x.mbox" << "a\\\\b" << "" << mbox << invalid;
    QTest::newRow("the Outbox would send it") << "x.mbox" << "Outbox" << "" << mbox << invalid;
    // Written in lower case, so the refusal must not depend on how the name is spelled.
    QTest::newRow("Search result holds links only") << "x.mbox" << "search result" << "" << mbox << invalid;
    QTest::newRow("no mailbox: no folder made") << "Notes.txt" << "" << "" << QByteArray("Subject: x\n\nbody\n")
                                                << "%1 is not a mailbox file";
}

void TestImportMail::destination()
{
    QFETCH(QString, sourceName);
    QFETCH(QString, folderName);
    QFETCH(QString, storedIn);
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString mbox = writeFile(dir.filePath(sourceName), content);
    StoreFixture s;
    // Counted before the import, so that a folder made for a refused import shows up as a
    // difference.
    const int folders = s.dm->folderList().size();
    const ImportResult result = importMail(*s.dm, ImportKind::Mbox, mbox, folderName);
    if (storedIn.isEmpty()) {
        // replace() leaves a text without %1 unchanged, so one line serves both kinds of error
        // text.
        QCOMPARE(result.error, QString(error).replace("%1", mbox));
        QCOMPARE(s.dm->folderList().size(), folders);
        QCOMPARE(s.tableCount("SELECT COUNT(*) FROM \"Mails\""), 0);
    } else {
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QCOMPARE(storedMessages(s, storedIn).size(), 1);
    }
}

void TestImportMail::messageFiles()
{
    QTemporaryDir dir;
    const QByteArray message = "From: a@example.org\r\nSubject: kept byte for byte\r\n\r\n\xff\x00 body\r\n";
    const QString eml = writeFile(dir.filePath("one.eml"), message);
    const QString msg = writeFile(dir.filePath("outlook.msg"), QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(512, '\0'));
    const QString empty = writeFile(dir.filePath("empty.eml"), QByteArray());
    StoreFixture s;
    // The refused .msg file comes first, so the good file is only reached if a refusal does not
    // end the run. The three skipped are the .msg file, the empty file and gone.eml, which is
    // never written.
    const ImportResult result = importMessageFiles(*s.dm, {msg, eml, empty, dir.filePath("gone.eml")}, "Imported");
    QCOMPARE(result.imported, 1);
    QCOMPARE(result.skipped, 3);
    // The entries are joined because the text may stand in any of them; the joined list is also
    // what a failure prints.
    QVERIFY2(result.problems.join('\n').contains("Outlook message file (.msg); it can not be imported"),
             qPrintable(result.problems.join('\n')));
    const QList<StoredMessage> stored = storedMessages(s, "Imported\\");
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored[0].raw, message);
    QCOMPARE(stored[0].status, 0);
    s.verifyStore();
}

// Cancelling stops the import but takes nothing back: what was stored until then stays, and the
// result must state exactly that number.
void TestImportMail::cancelKeepsWhatWasStored()
{
    QTemporaryDir dir;
    QByteArray mbox;
    for (int i = 0; i < 1200; ++i)
        mbox += "From a@b Tue Jul  1 10:52:37 2003\nSubject: " + QByteArray::number(i) + "\n\nbody\n\n";
    const QString path = writeFile(dir.filePath("big.mbox"), mbox);
    StoreFixture s;
    std::atomic<bool> cancel{false};
    int reports = 0;
    // The first progress report sets the flag that the import was given by address. The mailbox
    // has to be large enough for a report to come before the last message, or there would be
    // nothing left to cancel.
    const ImportResult result = importMail(*s.dm, ImportKind::Mbox, path, "Big", [&](const ImportProgress &p) {
        ++reports;
        QVERIFY(p.done <= p.total);
        cancel = true;
    }, &cancel);
    QVERIFY(result.cancelled);
    QVERIFY(result.imported > 0 && result.imported < 1200);
    // The folder must hold as many messages as the result claims, so a message is neither lost nor
    // stored uncounted at the moment of stopping.
    QCOMPARE(storedMessages(s, "Big\\").size(), result.imported);
    QVERIFY(reports > 0);
    s.verifyStore();
}

// Builds a home directory with places that should be offered next to ones that should not, and
// compares the exact lists, order included. Home and spool directory are passed in, so the user's
// own mail plays no part.
void TestImportMail::offeredPlaces()
{
    QTemporaryDir home;
    const QByteArray mailbox = "From a@b Tue Jul  1 10:52:37 2003\nSubject: x\n\nbody\n";
    // Both paths end in a slash, so file names can be appended directly.
    const QString local = home.filePath(".thunderbird/abc.default/Mail/Local Folders/");
    const QString imap = home.filePath(".thunderbird/abc.default/ImapMail/imap.example.org/");
    for (const QString &dir : {local + "Archives.sbd", imap, home.filePath("Mail"), home.filePath("Maildir/cur"),
                               home.filePath("Maildir/new"), home.filePath("Maildir/.Sent/cur"),
                               home.filePath("Maildir/.Sent/new"), home.filePath("Maildir/.NoMaildir"), home.filePath("spool")})
        QVERIFY(QDir().mkpath(dir));
    writeFile(local + "Inbox", mailbox);
    // An index file and an empty mailbox, Inbox.msf and Trash, must both be missing from the
    // Thunderbird list below.
    writeFile(local + "Inbox.msf", "// <!-- <mdb:mork:z v=\"1.4\"/> -->");
    writeFile(local + "Trash", QByteArray());
    writeFile(local + "Archives.sbd/2003", mailbox);
    writeFile(imap + "INBOX", mailbox);
    writeFile(home.filePath("mbox"), mailbox);
    writeFile(home.filePath("Mail/lists"), mailbox);
    writeFile(home.filePath("Mail/notes.txt"), "no mailbox");
    writeFile(home.filePath("spool/carol"), mailbox);

    // The mailbox 2003 is found inside Archives.sbd although no file named Archives stands beside
    // that directory.
    QCOMPARE(ImportSources::thunderbirdMailboxes(home.path()),
             QStringList({local + "Archives.sbd/2003", local + "Inbox", imap + "INBOX"}));
    // notes.txt lies in the same directory as lists but has no From line, so it is left out.
    QCOMPARE(ImportSources::UnixMailboxes(home.path(), "carol", home.filePath("spool")),
             QStringList({home.filePath("mbox"), home.filePath("spool/carol"), home.filePath("Mail/lists")}));
    // .NoMaildir has neither cur nor new, which the two directories offered both have.
    QCOMPARE(ImportSources::Maildirs(home.path()), QStringList({home.filePath("Maildir"), home.filePath("Maildir/.Sent")}));
    QCOMPARE(sourceFolderName(ImportKind::Maildir, home.filePath("Maildir")), QStringLiteral("Inbox"));
    // The leading dot is dropped and the next one parts two levels. This directory is not made
    // above, so the name has to come from the path alone.
    QCOMPARE(sourceFolderName(ImportKind::Maildir, home.filePath("Maildir/.Lists.Debian")), QStringLiteral("Lists\\Debian"));
    // Two dots in a row give an empty level, which no folder may have, so there is no name at all.
    QCOMPARE(sourceFolderName(ImportKind::Maildir, home.filePath("Maildir/.Lists..x")), QString());
}

// Runs without a GUI application, so no display is needed. The moc file is included because the
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestImportMail)
#include "tst_importmail.moc"
