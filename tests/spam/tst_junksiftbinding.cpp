// The binding to libjunksift.so as the program uses it: found beside the executable,
// configured from the user's filter settings, one batch at a time.
#include "spam/Junksift.h"
#include "spam/SpamCheck.h"
#include "store/MailFileName.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(KORVO_TEST_DATA_DIR "/messages/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TJunksiftData *filter(QList<TJunksiftData> &settings, int id)
{
    for (TJunksiftData &d : settings)
        if (d.Id == id)
            return &d;
    return nullptr;
}

} // namespace

class TestJunksiftBinding : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void libraryBesideTheExecutable();
    void missingLibrary();
    void settingsFromLibraryAndOptionsFile();
    void optionsFileRoundTrip();
    void checkWithHits();
    void settingsOfTheBatchStart();
    void overlappingBatches();
    void acceptedAddresses();
    void senderAddresses_data();
    void senderAddresses();
    void folderCheckStopsAfter501();

private:
    QTemporaryDir m_profile;
};

void TestJunksiftBinding::init()
{
    QFile::remove(QDir(m_profile.path()).filePath(QLatin1String(JunksiftOptionsFileName)));
    QCOMPARE(LoadSpamFilterSettings(m_profile.path()), QString());
}

void TestJunksiftBinding::libraryBesideTheExecutable()
{
    QCOMPARE(junksiftLibraryPath(), QCoreApplication::applicationDirPath() + QStringLiteral("/libjunksift.so"));
    QVERIFY(QFile::exists(junksiftLibraryPath()));
}

void TestJunksiftBinding::missingLibrary()
{
    const QString missing = m_profile.filePath(QStringLiteral("libjunksift.so"));
    QCOMPARE(LoadSpamFilterSettings(m_profile.path(), missing), QStringLiteral("Can not find spam filter library."));
    QVERIFY(spamFilterSettings().isEmpty());
    // A relative name would be looked up on the search path: refused like a missing file.
    QCOMPARE(LoadSpamFilterSettings(m_profile.path(), QStringLiteral("libjunksift.so")),
             QStringLiteral("Can not find spam filter library."));

    JunksiftBatch batch({}, missing);
    QVERIFY(!batch.isLoaded());
    QList<int> hits;
    QVERIFY(!batch.CheckWithJunksift(fixture("adv-subject.eml"), &hits));
    QVERIFY(hits.isEmpty());
}

void TestJunksiftBinding::settingsFromLibraryAndOptionsFile()
{
    QList<TJunksiftData> settings = spamFilterSettings();
    QCOMPARE(settings.size(), 10);
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(settings[i].Id, i + 1);
        QVERIFY(settings[i].HasValue);
        QVERIFY(!settings[i].Active);
    }
    QCOMPARE(settings[1].Name, QStringLiteral("Subject begins with any of these words"));
    QCOMPARE(settings[1].Value, QStringLiteral("Adv"));
    QCOMPARE(settings[1].Points, 100);

    applySpamFilterOptions(settings, "; This is an automatic generated file. Do not edit.\r\n; \r\n"
                                     "2\t1\tignored name\tOffer;Sale\tabc\r\n"
                                     "3\t0\tx\t\t250\r\n"
                                     "77\t1\tunknown\tv\t10\r\n"
                                     "x\t1\tbad id\tv\t10\r\n");
    QCOMPARE(settings[1].Name, QStringLiteral("Subject begins with any of these words"));
    QCOMPARE(settings[1].Value, QStringLiteral("Offer;Sale"));
    QCOMPARE(settings[1].Points, 50);
    QVERIFY(settings[1].Active);
    QCOMPARE(settings[2].Points, 250);
    QVERIFY(!settings[2].Active);
    QCOMPARE(settings[0].Points, 100);

    // Fewer than three lines: nothing is read.
    QList<TJunksiftData> untouched = spamFilterSettings();
    applySpamFilterOptions(untouched, "2\t1\tx\tOffer\t10\r\n");
    QCOMPARE(untouched, spamFilterSettings());
}

void TestJunksiftBinding::optionsFileRoundTrip()
{
    QList<TJunksiftData> settings = spamFilterSettings();
    filter(settings, 4)->Value = QStringLiteral("X-Spam\tFlag");
    filter(settings, 4)->Active = true;
    filter(settings, 6)->Points = 0;
    setSpamFilterSettings(settings);
    SaveSpamFilterSettings(m_profile.path());

    QFile file(QDir(m_profile.path()).filePath(QLatin1String(JunksiftOptionsFileName)));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.at(0), QByteArray("; This is an automatic generated file. Do not edit.\r"));
    QCOMPARE(lines.at(1), QByteArray("; \r"));
    QCOMPARE(lines.at(5), QByteArray("4\t1\tThe mail has any of these headers\tX-Spam Flag\t100\r"));

    QCOMPARE(LoadSpamFilterSettings(m_profile.path()), QString());
    const QList<TJunksiftData> loaded = spamFilterSettings();
    QCOMPARE(loaded[3].Value, QStringLiteral("X-Spam Flag"));
    QVERIFY(loaded[3].Active);
    QCOMPARE(loaded[5].Points, 0);
}

void TestJunksiftBinding::checkWithHits()
{
    JunksiftBatch batch({});
    QVERIFY(batch.isLoaded());
    QList<int> hits;
    QVERIFY(batch.CheckWithJunksift(fixture("adv-subject.eml"), &hits));
    QCOMPARE(hits, QList<int>{2});
    hits.clear();
    QVERIFY(!batch.CheckWithJunksift(fixture("plain.eml"), &hits));
    QVERIFY(hits.isEmpty());
    QVERIFY(batch.CheckWithJunksift(fixture("adv-subject.eml")));
}

void TestJunksiftBinding::settingsOfTheBatchStart()
{
    QList<TJunksiftData> settings = spamFilterSettings();
    filter(settings, 2)->Points = 0;
    {
        JunksiftBatch before({});
        setSpamFilterSettings(settings);
        // The batch keeps the settings it started with.
        QVERIFY(before.CheckWithJunksift(fixture("adv-subject.eml")));
    }
    JunksiftBatch after({});
    QVERIFY(!after.CheckWithJunksift(fixture("adv-subject.eml")));
    filter(settings, 2)->Points = 100;
    filter(settings, 2)->Value = QStringLiteral("Lunch");
    setSpamFilterSettings(settings);
    JunksiftBatch third({});
    QVERIFY(third.CheckWithJunksift(fixture("plain.eml")));
    QVERIFY(!third.CheckWithJunksift(fixture("adv-subject.eml")));
}

void TestJunksiftBinding::overlappingBatches()
{
    QList<TJunksiftData> settings = spamFilterSettings();
    JunksiftBatch defaults({});
    filter(settings, 2)->Value = QStringLiteral("Lunch");
    setSpamFilterSettings(settings);
    JunksiftBatch lunch({});
    for (int round = 0; round < 2; ++round) {
        QVERIFY(defaults.CheckWithJunksift(fixture("adv-subject.eml")));
        QVERIFY(!defaults.CheckWithJunksift(fixture("plain.eml")));
        QVERIFY(lunch.CheckWithJunksift(fixture("plain.eml")));
        QVERIFY(!lunch.CheckWithJunksift(fixture("adv-subject.eml")));
    }
}

void TestJunksiftBinding::acceptedAddresses()
{
    QList<int> hits;
    JunksiftBatch other({QStringLiteral("^someone@elsewhere\\.example$")});
    QVERIFY(other.CheckWithJunksift(fixture("plain.eml"), &hits));
    QCOMPARE(hits.value(0), AcceptedAddressesHitId);
    JunksiftBatch mine({QStringLiteral("nobody@x"), QStringLiteral("^user@example\\.org$")});
    QVERIFY(!mine.CheckWithJunksift(fixture("plain.eml")));
}

void TestJunksiftBinding::senderAddresses_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("list");
    QTest::newRow("two relays, loopback dropped")
            << QByteArray("received: from a ([10.0.0.1])\r\n\tby b\r\nRECEIVED: FROM c (c [127.0.0.1])\r\n\r\n")
            << "10.0.0.1,";
    QTest::newRow("header order")
            << QByteArray("Received: from a (a [192.0.2.1])\r\nReceived: from b (b [198.51.100.2]) by x\r\n")
            << "192.0.2.1,198.51.100.2,";
    QTest::newRow("names only") << QByteArray("Received: from a (mail.example [mx.example])\r\n") << "";
    QTest::newRow("parenthesis without bracket") << QByteArray("Received: from a (192.0.2.5) by b\r\n") << "192.0.2.5,";
    QTest::newRow("first address of a line")
            << QByteArray("Received: from a ([192.0.2.1]) (192.0.2.2]\r\n") << "192.0.2.1,";
    QTest::newRow("scanning goes on") << QByteArray("Received: from a (1 hop) [192.0.2.9]\r\n") << "192.0.2.9,";
    QTest::newRow("digit zero does not open") << QByteArray("Received: from a [0.1.2.3] [192.0.2.3]\r\n") << "192.0.2.3,";
    QTest::newRow("continuation not scanned")
            << QByteArray("Received: from a (a)\r\n\t[192.0.2.1]\r\n") << "";
    QTest::newRow("other headers") << QByteArray("X-Received: from a [192.0.2.1]\r\nReceived: by b [192.0.2.2]\r\n")
                                   << "";
    QTest::newRow("body not scanned")
            << QByteArray("Subject: x\r\n\r\nReceived: from a [192.0.2.1]\r\n") << "";
    QTest::newRow("not an address") << QByteArray("Received: from a [192.0.2.300]\r\n") << "";
}

void TestJunksiftBinding::senderAddresses()
{
    QFETCH(QByteArray, header);
    QFETCH(QString, list);
    QCOMPARE(senderAddressList(header), list);
}

void TestJunksiftBinding::folderCheckStopsAfter501()
{
    QTemporaryDir dir;
    QStringList files;
    for (int i = 0; i < 600; ++i) {
        const QString path = dir.filePath(QStringLiteral("%1.eml").arg(i));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fixture(i % 2 ? "plain.eml" : "adv-subject.eml"));
        files << path;
    }
    files.insert(1, dir.filePath(QStringLiteral("missing.eml")));
    const QList<FolderSpamVerdict> verdicts = spamCheckFiles(files, {}, junksiftLibraryPath());
    // Rows 0, 2, 4, ... of the 600 sit at list indexes 0, 3, 5, ... after the missing file.
    QCOMPARE(verdicts.size(), 250);
    QCOMPARE(verdicts.first().index, 0);
    QCOMPARE(verdicts.first().hits, QList<int>{2});
    QCOMPARE(verdicts.at(1).index, 3);
    QCOMPARE(verdicts.last().index, 499);
}

QTEST_GUILESS_MAIN(TestJunksiftBinding)
#include "tst_junksiftbinding.moc"
