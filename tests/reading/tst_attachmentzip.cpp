// Zip attachments as a sender may shape them: names that climb out of the folder or hide
// control characters, archives too large to unpack, damaged bytes.
#include "ZipFixture.h"

#include "reading/AttachmentZip.h"

#include <QTest>

namespace {

// The central directory's "uncompressed size" of every entry set to the value: what an
// archive that claims to unpack to gigabytes looks like.
QByteArray withStatedSize(QByteArray zip, quint32 size)
{
    for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4))
        for (int i = 0; i < 4; ++i)
            zip[at + 24 + i] = char((size >> (8 * i)) & 0xFF);
    return zip;
}

} // namespace

class AttachmentZipTest : public QObject
{
    Q_OBJECT

private slots:
    void listsFilesWithSafeNames();
    void extractsWhatItLists();
    void refusedArchives_data();
    void refusedArchives();
};

void AttachmentZipTest::listsFilesWithSafeNames()
{
    const QByteArray zip = makeZip({{"report.txt", "Report."},
                                    {"docs/", ""},
                                    {"docs/plan.txt", "Plan."},
                                    {"../../.bashrc", "rm -rf ~"},
                                    {"/etc/passwd", "root"},
                                    {"invoice\xE2\x80\xAE" "fdp.exe", "x"},
                                    {"..", "y"}});
    QVERIFY(!zip.isEmpty());
    const AttachmentZip::Listing listing = AttachmentZip::list(zip);
    QCOMPARE(listing.error, QString());
    QStringList paths;
    QStringList safe;
    for (const AttachmentZip::Entry &entry : listing.entries) {
        paths << entry.path;
        safe << entry.safeName;
        QCOMPARE(entry.safeName.isEmpty(), !entry.refusal.isEmpty());
    }
    // The folder entry is no file.
    QCOMPARE(paths, (QStringList{"report.txt", "docs/plan.txt", "../../.bashrc", "/etc/passwd", QString::fromUtf8("invoice\xE2\x80\xAE" "fdp.exe"), ".."}));
    QCOMPARE(safe, (QStringList{"report.txt", "plan.txt", "_bashrc", "passwd", "", ""}));
    QCOMPARE(listing.entries.at(1).size, 5);
}

void AttachmentZipTest::extractsWhatItLists()
{
    const QByteArray zip = makeZip({{"a.txt", QByteArray(100000, 'a')}, {"b.txt", "bee"}});
    const AttachmentZip::Listing listing = AttachmentZip::list(zip);
    QCOMPARE(listing.entries.size(), 2);
    QString error;
    QCOMPARE(AttachmentZip::extract(zip, listing.entries.at(0).index, &error), QByteArray(100000, 'a'));
    QCOMPARE(AttachmentZip::extract(zip, listing.entries.at(1).index, &error), QByteArray("bee"));
    QVERIFY(AttachmentZip::extract(zip, 7, &error).isEmpty());
    QVERIFY(!error.isEmpty());
    // A content whose stated size is a lie is not handed out.
    error.clear();
    const QByteArray lying = withStatedSize(zip, 10);
    const AttachmentZip::Listing lyingListing = AttachmentZip::list(lying);
    if (lyingListing.error.isEmpty()) {
        QVERIFY(AttachmentZip::extract(lying, 0, &error).isEmpty());
        QVERIFY(!error.isEmpty());
    }
}

void AttachmentZipTest::refusedArchives_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::newRow("no zip") << QByteArray("PK\x03\x04 not really a zip archive");
    const QByteArray good = makeZip({{"a.txt", "a"}, {"b.txt", "b"}});
    QTest::newRow("cut short") << good.left(good.size() / 2);
    // Two entries of 1 GiB each as the archive states them.
    QTest::newRow("unpacks to more than the cap") << withStatedSize(good, 0x40000000u);
    QList<ZipFile> many;
    for (int i = 0; i <= AttachmentZip::kMaxEntries; ++i)
        many << ZipFile{"f" + QByteArray::number(i), QByteArray()};
    QTest::newRow("more entries than the cap") << makeZip(many);
}

void AttachmentZipTest::refusedArchives()
{
    QFETCH(QByteArray, archive);
    const AttachmentZip::Listing listing = AttachmentZip::list(archive);
    QVERIFY(listing.entries.isEmpty());
    QVERIFY(!listing.error.isEmpty());
}

QTEST_GUILESS_MAIN(AttachmentZipTest)
#include "tst_attachmentzip.moc"
