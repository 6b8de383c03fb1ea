// The full-text index: the same hits as reading every file, kept in step with the store,
// made afresh when damaged, and sound after the indexing process is killed.
#include "SearchFixture.h"

#include "search/MailIndex.h"
#include "search/MailIndexer.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>

// Checks the body index against the store it describes. Two yardsticks recur: a search through
// prepareBodyLookup() must give the same hits as reading the files, and the indexed IDs must equal
// those in the mail database. Some tests fill the index directly with MailIndexSync::syncAll();
// others start a MailIndexer, which follows changes by itself, and wait for its ready signal or
// for waitIdle(). The large corpus is built once in initTestCase() and shared by the comparison
// and kill tests, while the others make small stores of their own.
class TestMailIndex : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameHitsAsReadingFiles_data();
    void sameHitsAsReadingFiles();
    void notUsedWhereItCannotAnswer();
    void searchBox_data();
    void searchBox();
    void followsTheStore();
    void followsAnotherMailDatabase();
    void damagedIndexIsMadeAfresh();
    void idsGivenToOtherFiles();
    void killedWhileIndexing_data();
    // Qt Test runs the slots in the order declared. This one stays last because its child process
    // discards and rewrites the index in the corpus folder, which sameHitsAsReadingFiles() reads.
    void killedWhileIndexing();

private:
    // The fixture messages and the decoder's comparison corpus, with their index built.
    QTemporaryDir m_matrix;
    // Members are destroyed in reverse order, so the index below goes before the store whose
    // folder it lies in.
    std::unique_ptr<SearchFixture> m_corpus;
    std::unique_ptr<MailIndex> m_corpusIndex;

    static QSet<qint64> storedIds(const TDM1 &dm);
    static void verifyInStep(const TDM1 &dm, MailIndex &index);
};

void TestMailIndex::initTestCase()
{
    // The SQLite under QtSql must have FTS5; a failure here says so before anything else.
    QTemporaryDir dir;
    MailIndex index(dir.path());
    // The result tells a new index from an existing one: true in the empty folder, false the
    // second time.
    QVERIFY(index.open());
    QVERIFY(!index.open());

    m_corpus = std::make_unique<SearchFixture>();
    QVERIFY(m_matrix.isValid());
    // Makes sure that the corpus was really added; with only a handful of messages the comparisons
    // below would prove little.
    QVERIFY(m_corpus->addCorpus(m_matrix.path()) > 300);
    m_corpusIndex = std::make_unique<MailIndex>(m_corpus->dm->mailPath());
    m_corpusIndex->open();
    QVERIFY(MailIndexSync::syncAll(*m_corpus->dm, *m_corpusIndex));
}

// Reads the IDs straight from the mail database, independent of the index code. "Search result" is
// left out because its rows are links to messages already counted in their own folders.
QSet<qint64> TestMailIndex::storedIds(const TDM1 &dm)
{
    QSet<qint64> ids;
    QSqlQuery q(dm.mailConnection());
    q.prepare("SELECT \"ID\" FROM \"Mails\" WHERE \"FolderId\" <> ?");
    q.addBindValue(dm.requiredFolderId(RequiredFolderKind::SearchResult));
    q.exec();
    while (q.next())
        ids.insert(q.value(0).toLongLong());
    return ids;
}

// A failed QCOMPARE leaves only this helper: the failure is recorded, but the calling test runs
// on.
void TestMailIndex::verifyInStep(const TDM1 &dm, MailIndex &index)
{
    QCOMPARE(index.indexedIds(), storedIds(dm));
}

void TestMailIndex::sameHitsAsReadingFiles_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("stopAtQuote");
    // Beside ordinary words the list has text that is query syntax to FTS5, such as OR, NEAR(x y),
    // a*b and quotation marks, which must be searched for as typed. Other entries cover very short
    // text, several scripts and accented letters, with case differing from word to word.
    for (const char *word : {"pineapple", "PINEAPPLE, sch\u00F6n", "haystack", "meeting", "the", "attach", "total= 12",
                             "friday please", "twin body", "zzzzzzzz", "Content-Type", "boundary", "http", "\u20AC",
                             "no such text anywhere", "\"quoted\" words", "OR", "a*b", "NEAR(x y)",
                             "gr\u00FC\u00DFe aus k\u00F6ln", "\u043F\u0440\u0438\u0432\u0435\u0442 \u043C\u0438\u0440",
                             "\u65E5\u672C\u8A9E", "\u017Elu\u0165ou\u010Dk\u00FD", "\u0153uvre", "\u201Cquotes\u201D",
                             "fran\u00E7ais", "subject", "lorem", "dear"}) {
        const QString text = QString::fromUtf8(word);
        QTest::newRow(qPrintable(text + " / quote stop")) << text << true;
        QTest::newRow(qPrintable(text + " / whole body")) << text << false;
    }
}

// Runs the same conditions twice, first reading the files as the reference and then through the
// index.
void TestMailIndex::sameHitsAsReadingFiles()
{
    QFETCH(QString, text);
    QFETCH(bool, stopAtQuote);
    const TDM1 &dm = *m_corpus->dm;
    const MailIndex &index = *m_corpusIndex;
    FindCriteria c;
    c.message = text;
    c.stopAtQuote = stopAtQuote;
    const FindConditions conditions(c, FindLimits());
    std::atomic<bool> cancel{false};
    const FindOutcome scanned = findMessages(dm, conditions, cancel);
    const std::optional<BodyLookup> lookup = prepareBodyLookup(index, conditions);
    // A lookup must be offered exactly when canLookUp() accepts the text. For the rest the search
    // falls back to reading files, so there is nothing left to compare.
    QCOMPARE(lookup.has_value(), MailIndex::canLookUp(text));
    if (!lookup)
        return;
    // The empty braces stand for no progress callback.
    const FindOutcome looked = findMessages(dm, conditions, cancel, {}, &*lookup);
    QList<qint64> a, b;
    for (const FindHit &h : scanned.hits)
        a << h.id;
    for (const FindHit &h : looked.hits)
        b << h.id;
    // Lists and not sets: the order of the hits has to agree as well.
    QCOMPARE(b, a);
}

// Three searches the index must decline so that files are read instead: a fast search, which looks
// at raw bytes where the index holds decoded text; one reading more lines than
// MailIndex::BodyLines; and one with no message text at all.
void TestMailIndex::notUsedWhereItCannotAnswer()
{
    QTemporaryDir dir;
    MailIndex index(dir.path());
    index.open();
    FindCriteria c;
    c.message = "pineapple";
    c.fastSearch = true;
    QVERIFY(!prepareBodyLookup(index, FindConditions(c, FindLimits())));
    c.fastSearch = false;
    FindLimits many;
    many.maxSearchLines = MailIndex::BodyLines + 1;
    QVERIFY(!prepareBodyLookup(index, FindConditions(c, many)));
    c.message.clear();
    c.subject = "pine";
    QVERIFY(!prepareBodyLookup(index, FindConditions(c, FindLimits())));
}

// The words typed may match in different places, but all of them must match, and a message is
// found once for each folder it is stored in.
void TestMailIndex::searchBox_data()
{
    QTest::addColumn<QString>("words");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("a body word") << "PINEAPPLE" << QStringList{"Photos"};
    QTest::newRow("words in the header and the body") << "alice agenda" << QStringList{"Re: Meeting"};
    QTest::newRow("one message in two folders") << "twin body" << QStringList{"Twin", "Twin"};
    // Each word is a piece of "pineapple", and their order does not matter; "applepine" in the
    // next row is not a piece of it and finds nothing.
    QTest::newRow("pieces of a word in another order") << "eappl pinea" << QStringList{"Photos"};
    QTest::newRow("the letters in another order") << "applepine" << QStringList{};
    // Finding the fragments of a word is not enough: the word itself has to occur in one piece.
    QTest::newRow("all pieces in the body, the word not") << "there" << QStringList{};
    QTest::newRow("one word missing") << "pineapple xylophone" << QStringList{};
    QTest::newRow("short word in a header") << "re" << QStringList{"RE: budget 2024", "Re: Meeting"};
}

// Fills the index with a direct syncAll(), so there is no indexer to wait for.
void TestMailIndex::searchBox()
{
    QFETCH(QString, words);
    QFETCH(QStringList, expected);
    SearchFixture store;
    MailIndex index(store.dm->mailPath());
    index.open();
    MailIndexSync::syncAll(*store.dm, index);
    std::atomic<bool> cancel{false};
    QCOMPARE(store.subjectsOf(quickFind(*store.dm, index, words, 1000, cancel).hits), expected);
}

// Takes one store through adding, moving, linking, deleting and a full rebuild. After each change
// waitIdle() lets the indexer catch up; asking the index earlier could still show the previous
// state.
void TestMailIndex::followsTheStore()
{
    SearchFixture store;
    MailIndexer indexer(*store.dm);
    QSignalSpy ready(&indexer, &MailIndexer::ready);
    indexer.Start();
    QVERIFY(ready.wait(10000));
    verifyInStep(*store.dm, indexer.index());

    const qint64 id = store.add(store.inbox(), "Fruit", "Hal <hal@example.com>", "A ripe kiwifruit.\r\n");
    indexer.waitIdle();
    QCOMPARE(indexer.index().bodyMatches("KIWIFRUIT"), QSet<qint64>{id});

    // Moving keeps the ID, so the same ID must still answer for the word afterwards.
    QCOMPARE(store.dm->moveMessages({id, store.ids["Re: Meeting"]}, store.work).size(), 2);
    indexer.waitIdle();
    QCOMPARE(indexer.index().bodyMatches("kiwifruit"), QSet<qint64>{id});
    verifyInStep(*store.dm, indexer.index());

    // Links in "Search result" are not messages of their own.
    FindCriteria c;
    c.message = "kiwifruit";
    std::atomic<bool> cancel{false};
    // Puts a link into "Search result". storedIds() leaves that folder out, so the check below
    // fails if the link has been indexed as a message.
    QCOMPARE(writeSearchResults(*store.dm, findMessages(*store.dm, FindConditions(c, FindLimits()), cancel).hits), 1);
    indexer.waitIdle();
    verifyInStep(*store.dm, indexer.index());

    // Removes the only messages containing the two words; their text must leave the index along
    // with their IDs.
    store.dm->deleteMessages({id, store.ids["Photos"]});
    indexer.waitIdle();
    QVERIFY(indexer.index().bodyMatches("kiwifruit").isEmpty());
    QVERIFY(indexer.index().bodyMatches("pineapple").isEmpty());
    verifyInStep(*store.dm, indexer.index());

    ready.clear();
    indexer.Rebuild();
    QVERIFY(ready.wait(10000));
    verifyInStep(*store.dm, indexer.index());
}

// "Apply changes now" in the options opens another mail database in the same data module:
// the index moves to that folder, and the search box finds the new database's bodies.
void TestMailIndex::followsAnotherMailDatabase()
{
    SearchFixture store;
    MailIndexer indexer(*store.dm);
    QSignalSpy ready(&indexer, &MailIndexer::ready);
    indexer.Start();
    QVERIFY(ready.wait(10000));
    // Kept now because mailPath() names the new folder after the switch.
    const QString oldPath = store.dm->mailPath();

    QTemporaryDir other;
    const QString newPath = other.path() + u'/';
    CreateMailDatabase(newPath);
    ready.clear();
    // The path changes between closing the old database and opening the new one.
    store.dm->OpenMailDatabase(false, false);
    store.dm->setMailPath(newPath);
    QVERIFY(store.dm->OpenMailDatabase(true, false));
    // Checked before the event loop runs again: from the moment of the switch the old index must
    // not pass for the new database's.
    QVERIFY(!indexer.isReady());
    // The new database needs its required folders before the Inbox can be looked up.
    store.dm->EnsureRequiredFolders();
    store.dm->LoadFolders();
    const int inbox = store.dm->requiredFolderId(RequiredFolderKind::Inbox);
    const qint64 id = store.dm->StoreMessage(SearchFixture::raw("Elsewhere", "Ivy <ivy@example.com>",
                                                                "A note about the pomegranate.\r\n"),
                                             inbox, MailStatus::Unread, StoreSchema::NoAccount);
    QVERIFY(ready.wait(10000));
    indexer.waitIdle();
    QCOMPARE(indexer.index().filePath(), MailIndex::fileNameIn(newPath));
    verifyInStep(*store.dm, indexer.index());
    std::atomic<bool> cancel{false};
    const QList<FindHit> hits = quickFind(*store.dm, indexer.index(), "pomegranate", 1000, cancel).hits;
    QCOMPARE(hits.size(), 1);
    QCOMPARE(hits[0].id, id);
    // The old folder's index holds nothing of the new database.
    MailIndex old(oldPath);
    // False means that the old index was still there and was opened, not made anew, so the empty
    // answer below comes from its real content.
    QVERIFY(!old.open());
    QVERIFY(old.bodyMatches("pomegranate").isEmpty());
}

void TestMailIndex::damagedIndexIsMadeAfresh()
{
    SearchFixture store;
    {
        // The inner block closes the index before its file is overwritten.
        MailIndex index(store.dm->mailPath());
        index.open();
        MailIndexSync::syncAll(*store.dm, index);
    }
    QFile file(MailIndex::fileNameIn(store.dm->mailPath()));
    QVERIFY(file.open(QIODevice::ReadWrite));
    file.seek(0);
    // Overwrites the start of the file, where SQLite keeps its header, so it can no longer be
    // opened as a database.
    file.write(QByteArray(4096, '\x5A'));
    file.close();

    // The indexer is not told of the damage; it has to notice it and build a complete index before
    // it signals ready.
    MailIndexer indexer(*store.dm);
    QSignalSpy ready(&indexer, &MailIndexer::ready);
    indexer.Start();
    QVERIFY(ready.wait(10000));
    verifyInStep(*store.dm, indexer.index());
    QCOMPARE(indexer.index().bodyMatches("pineapple"), QSet<qint64>{store.ids["Photos"]});
}

// After the mail database is rebuilt, an ID may name another message than the one indexed
// under it: the index must not answer for it until it has read the new file.
void TestMailIndex::idsGivenToOtherFiles()
{
    SearchFixture store;
    MailIndex index(store.dm->mailPath());
    index.open();
    MailIndexSync::syncAll(*store.dm, index);
    const std::optional<MailRow> photos = store.dm->LocateMessage(store.ids["Photos"]);
    const std::optional<MailRow> quoted = store.dm->LocateMessage(store.ids["Quoted"]);
    QSqlQuery q(store.dm->mailConnection());
    // Swaps the file names of two messages directly in the table, so no change reaches the index.
    // Both lie in Work, so each row still leads to an existing file.
    for (const auto &[id, file] : {std::pair{photos->id, quoted->mailFile}, std::pair{quoted->id, photos->mailFile}}) {
        q.prepare("UPDATE \"Mails\" SET \"MailFile\" = ? WHERE \"ID\" = ?");
        q.addBindValue(file);
        q.addBindValue(id);
        QVERIFY(q.exec());
    }
    FindCriteria c;
    c.message = "pineapple";
    const FindConditions conditions(c, FindLimits());
    std::atomic<bool> cancel{false};
    // The first pass runs with the outdated index, which still has the word under the ID of
    // "Photos"; the hit must already be the row that now names that file. The second pass runs
    // after a sync and must give the same answer.
    for (int pass = 0; pass < 2; ++pass) {
        const std::optional<BodyLookup> lookup = prepareBodyLookup(index, conditions);
        const QList<FindHit> hits = findMessages(*store.dm, conditions, cancel, {}, &*lookup).hits;
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hits[0].id, quoted->id);
        MailIndexSync::syncAll(*store.dm, index);
    }
    QCOMPARE(index.bodyMatches("pineapple"), QSet<qint64>{quoted->id});
}

void TestMailIndex::killedWhileIndexing_data()
{
    QTest::addColumn<int>("delayMs");
    // The fixed seed gives the same delays in each run, from 0 to 299 ms, so a failure can be
    // repeated.
    QRandomGenerator random(11);
    for (int i = 0; i < 4; ++i) {
        const int delay = random.bounded(300);
        QTest::newRow(qPrintable(QString("after %1 ms").arg(delay))) << delay;
    }
}

// Kills a process in the middle of writing the index, then continues with whatever it left on
// disk: a sync must bring that back in step and searches must agree with reading the files.
void TestMailIndex::killedWhileIndexing()
{
    QFETCH(int, delayMs);
    const TDM1 &dm = *m_corpus->dm;
    QProcess child;
    child.start(QStringLiteral(KORVO_INDEX_CHILD), {dm.mailPath(), dm.settingsPath()});
    QVERIFY(child.waitForStarted());
    // The child prints its first output from the progress callback, so the delay counts from a
    // point where indexing is under way and not from program start.
    QVERIFY(child.waitForReadyRead(10000));
    QTest::qWait(delayMs);
    // Ends the child without giving it a chance to finish or close the index.
    child.kill();
    QVERIFY(child.waitForFinished());

    MailIndex index(dm.mailPath());
    // The result is ignored: both a surviving index and a new one are acceptable, as long as the
    // sync completes it.
    index.open();
    QVERIFY(MailIndexSync::syncAll(dm, index));
    verifyInStep(dm, index);
    FindCriteria c;
    c.message = "the";
    const FindConditions conditions(c, FindLimits());
    std::atomic<bool> cancel{false};
    const std::optional<BodyLookup> lookup = prepareBodyLookup(index, conditions);
    QVERIFY(lookup);
    QCOMPARE(findMessages(dm, conditions, cancel, {}, &*lookup).hits.size(),
             findMessages(dm, conditions, cancel).hits.size());
}

// No widgets are used; a QCoreApplication is enough for the signals, timers and the child process.
QTEST_GUILESS_MAIN(TestMailIndex)
#include "tst_mailindex.moc"
