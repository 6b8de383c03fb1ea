// Finding messages by the find window's conditions over a small store, and the links
// a search leaves in "Search result".
#include "SearchFixture.h"

#include "search/BodyText.h"
#include "shell/KorvoError.h"

// Runs the find window's search without any window and checks what it returns. Criteria are
// compiled into FindConditions together with limits, findMessages walks a fixture store with them,
// and the outcome is judged by the subjects hit, the messages examined and the files missing.
// writeSearchResults then turns hits into links, and ReadBodyText, which supplies searchable body
// text, is tried on awkward files written on the spot. Tests that need a store build their own, so
// none depends on what another one changed.
class TestFind : public QObject
{
    Q_OBJECT

private slots:
    void conditions_data();
    void conditions();
    void onlyFoldersIsNoCondition();
    void badPatternIsAnError();
    void missingFileIsSkippedAndCounted();
    void cancelStopsTheWalk();
    void resultLinksPerMessage();
    void bodyTextOfAwkwardFiles_data();
    void bodyTextOfAwkwardFiles();
};

// Expected subjects are compared as whole lists, so order and repeats count. They stand in
// code-point order, which puts "RE: budget 2024" before "Re: Meeting"; a new row has to follow
// that order.
void TestFind::conditions_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("size1");
    QTest::addColumn<int>("size2");
    QTest::addColumn<bool>("stopAtQuote");
    QTest::addColumn<bool>("fast");
    // A value that conditions() does not recognise adds no criterion, so a misspelt one would
    // quietly turn the row into a different search.
    QTest::addColumn<QString>("other");   // "unread", "attachment", "work folder", "to team"
    QTest::addColumn<int>("maxResult");
    QTest::addColumn<QStringList>("expected");

    // The size columns hold plain ints; conditions() casts this one back to SizeComparison.
    const int none = int(SizeComparison::DoesNotMatter);
    // Seven of the eight stored messages: all but "Sized", the one the size rows are about. "Twin"
    // appears twice because two messages carry that subject.
    const QStringList notSized{"Invoice 4411", "Photos", "Quoted", "RE: budget 2024", "Re: Meeting", "Twin", "Twin"};
    QTest::newRow("re: finds Re: and RE:") << "" << "re:" << "" << none << 0 << 0 << true << false << "" << 1000
                                           << QStringList{"RE: budget 2024", "Re: Meeting"};
    QTest::newRow("surname in the name or the address") << "MARTIN" << "" << "" << none << 0 << 0 << true << false << ""
                                                        << 1000 << QStringList{"RE: budget 2024", "Re: Meeting"};
    // Guards against ignoring case by lower-casing the pattern: \D would become \d, and ^\d+$
    // matches none of these subjects. Kept as written, it drops only the two subjects with digits,
    // "Invoice 4411" and "RE: budget 2024".
    QTest::newRow("\\D+ keeps its meaning") << "" << "^\\D+$" << "" << none << 0 << 0 << true << false << "" << 1000
                                            << QStringList{"Photos", "Quoted", "Re: Meeting", "Sized", "Twin", "Twin"};
    // The same trap in another field: lowered to \s+@corp, the pattern would ask for white space
    // before the @.
    QTest::newRow("\\S+@ in From") << "\\S+@corp" << "" << "" << none << 0 << 0 << true << false << "" << 1000
                                   << QStringList{"RE: budget 2024"};
    // The four size rows together require that 2046 bytes count as 2, although that is less than 2
    // * 1024. So 2 < 2 fails here, 2 > 1 holds, 2 lies outside the open range 2 to 3, and it lies
    // inside 1 to 3.
    QTest::newRow("2046 bytes: less than 2 misses it") << "" << "" << "" << int(SizeComparison::LessThan) << 2 << 0 << true
                                                       << false << "" << 1000 << notSized;
    QTest::newRow("2046 bytes: greater than 1 finds it") << "" << "" << "" << int(SizeComparison::GreaterThan) << 1 << 0
                                                         << true << false << "" << 1000 << QStringList{"Sized"};
    QTest::newRow("between is strict") << "" << "" << "" << int(SizeComparison::Between) << 2 << 3 << true << false << ""
                                       << 1000 << QStringList{};
    QTest::newRow("between 1 and 3") << "" << "" << "" << int(SizeComparison::Between) << 1 << 3 << true << false << ""
                                     << 1000 << QStringList{"Sized"};
    // The limit is overshot by one: with maxResult 3 the walk ends on the fourth hit, which shows
    // that there were more than the limit.
    QTest::newRow("MaxResult + 1 hits") << "" << "" << "" << none << 0 << 0 << true << false << "to team" << 3
                                        << QStringList{"Invoice 4411", "RE: budget 2024", "Re: Meeting", "Sized"};
    // The word stands on a quoted line. With the quote stop on, the body text ends before it; the
    // next row turns the stop off and finds it.
    QTest::newRow("quoted first line, quote stop on") << "" << "" << "HAYSTACK" << none << 0 << 0 << true << false << ""
                                                      << 1000 << QStringList{};
    QTest::newRow("quoted first line, quote stop off") << "" << "" << "haystack" << none << 0 << 0 << false << false << ""
                                                       << 1000 << QStringList{"Quoted"};
    // The euro sign is stored as =E2=82=AC, as the fast search row below shows, so this hit needs
    // both the transfer encoding and the charset undone.
    QTest::newRow("quoted-printable body in UTF-8") << "" << "" << "total= 12 \u20AC" << none << 0 << 0 << true << false << ""
                                                    << 1000 << QStringList{"Invoice 4411"};
    // The phrase is broken by a soft line end in the file and matches only once decoding has
    // joined the two lines.
    QTest::newRow("quoted-printable soft line break") << "" << "" << "friday please" << none << 0 << 0 << true << false
                                                      << "" << 1000 << QStringList{"Invoice 4411"};
    QTest::newRow("base64 part inside nested multiparts") << "" << "" << "PINEAPPLE, sch\u00F6n" << none << 0 << 0 << true
                                                          << false << "" << 1000 << QStringList{"Photos"};
    QTest::newRow("fast search reads the raw bytes") << "" << "" << "=E2=82=AC" << none << 0 << 0 << true << true << ""
                                                     << 1000 << QStringList{"Invoice 4411"};
    // The word sits in the base64 part found two rows earlier, so its letters do not occur in the
    // raw bytes.
    QTest::newRow("fast search does not decode") << "" << "" << "pineapple" << none << 0 << 0 << true << true << ""
                                                 << 1000 << QStringList{};
    QTest::newRow("unread") << "" << "" << "" << none << 0 << 0 << true << false << "unread" << 1000
                            << QStringList{"Re: Meeting"};
    QTest::newRow("has attachment") << "" << "" << "" << none << 0 << 0 << true << false << "attachment" << 1000
                                    << QStringList{"Photos"};
    QTest::newRow("one file name in two folders") << "" << "" << "twin body" << none << 0 << 0 << true << false << ""
                                                  << 1000 << QStringList{"Twin", "Twin"};
    // The criterion is a date while messages carry a time: 10:52 on 1 July must count as received
    // from 1 July on, and the next row checks that it does not count from 2 July on.
    QTest::newRow("received on the chosen day, at any time of it") << "" << "" << "" << none << 0 << 0 << true
                                                                    << false << "on 1 July 2003" << 1000
                                                             << QStringList{"Invoice 4411", "Photos", "Quoted",
                                                                            "RE: budget 2024", "Re: Meeting", "Sized",
                                                                            "Twin", "Twin"};
    QTest::newRow("received on the next day or later") << "" << "" << "" << none << 0 << 0 << true << false
                                                       << "on 2 July 2003" << 1000 << QStringList{};
    QTest::newRow("chosen folder") << "" << "" << "" << none << 0 << 0 << true << false << "work folder" << 1000
                                   << QStringList{"Photos", "Quoted", "Twin"};
}

// Copies the row into a FindCriteria, runs one search and checks three things: which messages were
// hit, that no file was missing, and how far the walk went.
void TestFind::conditions()
{
    QFETCH(QString, from);
    QFETCH(QString, subject);
    QFETCH(QString, message);
    QFETCH(int, size);
    QFETCH(int, size1);
    QFETCH(int, size2);
    QFETCH(bool, stopAtQuote);
    QFETCH(bool, fast);
    QFETCH(QString, other);
    QFETCH(int, maxResult);
    QFETCH(QStringList, expected);

    SearchFixture store;
    FindCriteria c;
    c.from = from;
    c.subject = subject;
    c.message = message;
    c.size = SizeComparison(size);
    c.size1 = size1;
    c.size2 = size2;
    c.stopAtQuote = stopAtQuote;
    c.fastSearch = fast;
    c.unread = other == "unread";
    c.attachment = other == "attachment";
    // A folder alone is not a condition, as onlyFoldersIsNoCondition() shows, so this row also
    // asks for a recipient.
    if (other == "work folder") {
        c.folderIds << store.work;
        c.to = "team";
    }
    if (other == "to team")
        c.to = "team";
    // The fixture's messages were received on 1 July 2003 at 10:52.
    if (other.startsWith("on "))
        c.receivedFrom = QDate(2003, 7, other == "on 1 July 2003" ? 1 : 2);
    FindLimits limits;
    limits.maxResult = maxResult;
    std::atomic<bool> cancel{false};
    const FindOutcome outcome = findMessages(*store.dm, FindConditions(c, limits), cancel);
    QCOMPARE(store.subjectsOf(outcome.hits), expected);
    QCOMPARE(outcome.missingFiles, 0);
    // Counts the messages looked at, not those hit: the three in Work when the folder is chosen,
    // otherwise the whole store of eight. In the "to team" row each message examined is a hit and
    // the walk stops at the limit, so both numbers are four.
    QCOMPARE(outcome.examined, other == "work folder" ? 3 : other == "to team" ? int(outcome.hits.size()) : 8);
}

// Choosing folders sets a bit in the mask but only narrows where to look; hasConditions() stays
// false until something about the messages themselves is asked for.
void TestFind::onlyFoldersIsNoCondition()
{
    FindCriteria c;
    QVERIFY(!c.hasConditions());
    c.folderIds << 7;
    QCOMPARE(c.conditionMask(), FindMask::Folders);
    QVERIFY(!c.hasConditions());
    c.unread = true;
    QVERIFY(c.hasConditions());
}

// The unclosed group has to be reported when the conditions are built, before a walk starts or
// earlier results are touched.
void TestFind::badPatternIsAnError()
{
    FindCriteria c;
    c.subject = "re: (";
    QVERIFY_THROWS_EXCEPTION(KorvoError, FindConditions(c, FindLimits()));
}

// Deletes the file but leaves its row in the database. The walk must go on past it: the message
// still counts among the eight examined, is reported as missing and is not a hit.
void TestFind::missingFileIsSkippedAndCounted()
{
    SearchFixture store;
    QVERIFY(QFile::remove(store.dm->messageFilePath(*store.dm->LocateMessage(store.ids["Re: Meeting"]))));
    FindCriteria c;
    c.message = "the";
    std::atomic<bool> cancel{false};
    const FindOutcome outcome = findMessages(*store.dm, FindConditions(c, FindLimits()), cancel);
    QCOMPARE(outcome.missingFiles, 1);
    QCOMPARE(store.subjectsOf(outcome.hits), QStringList{"Photos"});
    QCOMPARE(outcome.examined, 8);
}

// Sets the flag from inside the progress callback, as the walk is running. The hits found so far
// stay in the outcome; how many there are is left open, and only a full set of eight would be
// wrong.
void TestFind::cancelStopsTheWalk()
{
    SearchFixture store;
    FindCriteria c;
    c.to = "team";
    std::atomic<bool> cancel{false};
    int calls = 0;
    const FindOutcome outcome = findMessages(*store.dm, FindConditions(c, FindLimits()), cancel, [&](int) {
        // The first call passes, so the walk is cancelled on its way and not at its first report.
        if (++calls == 2)
            cancel = true;
    });
    QVERIFY(outcome.cancelled);
    QVERIFY(outcome.hits.size() < 8);
}

// The two "Twin" messages share a file name in different folders, so a link that kept only the
// name could not tell them apart.
void TestFind::resultLinksPerMessage()
{
    SearchFixture store;
    FindCriteria c;
    c.subject = "twin";
    std::atomic<bool> cancel{false};
    const FindOutcome outcome = findMessages(*store.dm, FindConditions(c, FindLimits()), cancel);
    QCOMPARE(writeSearchResults(*store.dm, outcome.hits), 2);

    const int searchResult = store.folder(RequiredFolderKind::SearchResult);
    const QList<MailRow> links = store.dm->folderMessages(searchResult);
    QCOMPARE(links.size(), 2);
    // Equal paths collapse in a set, so a size of 2 proves that the links lead to two different
    // files.
    QSet<QString> targets;
    for (const MailRow &link : links) {
        QCOMPARE(link.subject, QString("Twin"));
        QVERIFY(link.toName.isEmpty());
        const QString target = store.dm->ReadSearchResultLink(link.mailFile);
        QVERIFY(QFile::exists(target));
        targets << target;
    }
    QCOMPARE(targets.size(), 2);
    store.verifyStore();

    // A search without hits empties the folder, rows and link files.
    QCOMPARE(writeSearchResults(*store.dm, {}), 0);
    QVERIFY(store.dm->folderMessages(searchResult).isEmpty());
    QVERIFY(QDir(store.dm->folderDirectory(searchResult)).entryList({"*.res"}, QDir::Files).isEmpty());
    store.verifyStore();
}

// Rows hold the raw bytes of a file and the text expected from it. An empty text is a valid answer
// for a file that was read but has nothing to search.
void TestFind::bodyTextOfAwkwardFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("expected");
    QTest::newRow("CR only line ends") << QByteArray("Subject: x\rContent-Type: text/plain\r\rone\rtwo\r")
                                       << "one\ntwo\n";
    QTest::newRow("no text part") << QByteArray("Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: "
                                                "application/pdf\n\nxx\n--b--\n")
                                  << "";
    // Without a boundary the parts cannot be told apart, and the body is not taken as plain text
    // instead.
    QTest::newRow("multipart without boundary") << QByteArray("Content-Type: multipart/mixed\n\nbody\n") << "";
    // The part has no header fields of its own, so it counts as plain text by the MIME default.
    QTest::newRow("folded boundary parameter")
            << QByteArray("Content-Type: multipart/alternative;\n boundary=\"q\"\n\n--q\n\nfirst\n--q--\n") << "first\n";
    QTest::newRow("html is not read for the plain search")
            << QByteArray("Content-Type: text/html\n\n<p>text</p>\n") << "";
    // Escape sequences switch the character set inside 7-bit bytes, so text passed through as
    // ASCII would come out as "$3$s" and the like.
    QTest::newRow("seven-bit charset") << QByteArray("Content-Type: text/plain; charset=iso-2022-jp\n\n\x1b$B$3$s$K$A$O\x1b(B\n")
                                       << QString::fromUtf8("\u3053\u3093\u306B\u3061\u306F\n");
    // The CR of a CR LF is the last byte of the first 8 KiB block.
    const QByteArray head("Content-Type: text/plain\n\n");
    // Header and line fill 8191 bytes, 26 + 8165, so the CR is byte 8192 and the LF opens the next
    // block. A reader that ended the line at the CR and again at the LF would give an extra empty
    // line.
    const QByteArray longLine(8191 - head.size(), 'a');
    QTest::newRow("CR LF across two blocks") << head + longLine + "\r\ntwo\r\n"
                                             << QString::fromLatin1(longLine) + "\ntwo\n";
    // Were the upper-case field missed, the part would pass for plain text and its markup would be
    // returned.
    QTest::newRow("field names in any case") << QByteArray("CONTENT-TYPE: TEXT/HTML\n\n<p>x</p>\n") << "";
    QTest::newRow("headers only") << QByteArray("Subject: x\r\n") << "";
    // The leading line end closes an empty header, and 3 MB without a line end follow. The null
    // QString tells the test to check bounds instead of an exact text.
    QTest::newRow("one endless line") << QByteArray("\n") + QByteArray(3 << 20, 'a') << QString();
}

void TestFind::bodyTextOfAwkwardFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QFile f(dir.filePath("m.kvf"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(file);
    f.close();
    BodyTextOptions options;
    // The other rows expect two lines at most, so this limit matters only for the endless one.
    options.maxLines = 3;
    const std::optional<QString> text = ReadBodyText(f.fileName(), options);
    QVERIFY(text);
    // Only the null string takes this branch; an expected text that is merely empty is still
    // compared exactly.
    if (expected.isNull()) {
        // Lines are cut at 1 MB, and at most maxLines of them are read.
        QVERIFY(text->size() <= 3 * (1 << 20) + 3);
        // The long line must be cut, not dropped.
        QVERIFY(text->startsWith("aaaa"));
    } else {
        QCOMPARE(*text, expected);
    }
    // A file that cannot be opened gives no value at all, unlike one with an empty text.
    QVERIFY(!ReadBodyText(dir.filePath("gone.kvf"), options));
}

QTEST_GUILESS_MAIN(TestFind)
#include "tst_find.moc"
