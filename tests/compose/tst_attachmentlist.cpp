#include "compose/AttachmentList.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Attachment lists and zipping as ComposeMail/ZipMode says; the zips are read back by
// Python's zipfile module.
class TestAttachmentList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void singleArchiveAddedAsItIs_data();
    void singleArchiveAddedAsItIs();
    void neverZipsAddsEachFile();
    void alwaysZipsIntoOneEntry();
    void askAnswers_data();
    void askAnswers();
    void askAddsToAZipMadeBefore();
    void missingFileIsReported();
    void sameNameTwiceInOneZip();
    void presetZipName();

private:
    QString file(const QString &relative, const QByteArray &content);
    // Names and contents of a zip as Python's zipfile reads them ("name=content" lines).
    QStringList zipContents(const QString &path);

    QTemporaryDir m_dir;
    QString m_a;
    QString m_b;
};

namespace {

ZipDialog Answer(ZipAnswer::Button button, const QString &name = QString(), ZipQuestion *asked = nullptr)
{
    return [=](const ZipQuestion &question) {
        if (asked)
            *asked = question;
        return ZipAnswer{button, name};
    };
}

ZipDialog neverAsked()
{
    return [](const ZipQuestion &) -> ZipAnswer {
        qFatal("the zip dialog was opened");
    };
}

} // namespace

void TestAttachmentList::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_a = file("a.txt", "first file\n");
    m_b = file("report.final.pdf", "%PDF second");
}

QString TestAttachmentList::file(const QString &relative, const QByteArray &content)
{
    const QString path = m_dir.filePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    out.write(content);
    return path;
}

QStringList TestAttachmentList::zipContents(const QString &path)
{
    QProcess python;
    python.start("/usr/bin/python3",
                 {"-c", "import sys, zipfile\n"
                        "z = zipfile.ZipFile(sys.argv[1])\n"
                        "assert z.testzip() is None\n"
                        "for i in z.infolist(): print(i.filename + '=' + z.read(i).decode().strip())\n",
                  path});
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return {"unreadable: " + QString::fromUtf8(python.readAllStandardError())};
    return QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

void TestAttachmentList::singleArchiveAddedAsItIs_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("name");
    QTest::newRow("rar, never") << 0 << "data.RAR";
    QTest::newRow("rar, always") << 1 << "data.rar";
    QTest::newRow("gz, ask") << 2 << "data.tar.gz";
    QTest::newRow("zip, ask") << 2 << "data.zip";
    QTest::newRow("lzh, always") << 1 << "data.lzh";
}

void TestAttachmentList::singleArchiveAddedAsItIs()
{
    QFETCH(int, mode);
    QFETCH(QString, name);
    const QString path = file("archives/" + name, "archive");
    AttachmentList list;
    QCOMPARE(AddAttachmentFiles(list, {path}, ZipMode(mode), neverAsked()), QStringList());
    QCOMPARE(int(list.size()), 1);
    QCOMPARE(list[0].displayName, name);
    QCOMPARE(list[0].path, path);
    QCOMPARE(list[0].size, 7);
    QVERIFY(list[0].children.empty());
}

void TestAttachmentList::neverZipsAddsEachFile()
{
    AttachmentList list;
    QCOMPARE(AddAttachmentFiles(list, {m_a, m_b}, ZipMode::Never, neverAsked()), QStringList());
    QCOMPARE(int(list.size()), 2);
    QCOMPARE(list[0].displayName, QStringLiteral("a.txt"));
    QCOMPARE(list[1].displayName, QStringLiteral("report.final.pdf"));
    QCOMPARE(list[1].size, 11);
}

void TestAttachmentList::alwaysZipsIntoOneEntry()
{
    AttachmentList list;
    QCOMPARE(AddAttachmentFiles(list, {m_a, m_b}, ZipMode::Always, neverAsked()), QStringList());
    QCOMPARE(int(list.size()), 1);
    const AttachmentEntry &zip = list[0];
    QCOMPARE(zip.displayName, QStringLiteral("Attachments.zip"));
    QCOMPARE(zip.size, QFileInfo(zip.path).size());
    QCOMPARE(int(zip.children.size()), 2);
    QCOMPARE(zip.children[0].displayName, QStringLiteral("a.txt"));
    QCOMPARE(zip.children[0].size, 11);
    QVERIFY(zip.children[0].path.isEmpty());
    QCOMPARE(zipContents(zip.path), (QStringList{"a.txt=first file", "report.final.pdf=%PDF second"}));

    AttachmentList single;
    AddAttachmentFiles(single, {m_b}, ZipMode::Always, neverAsked());
    QCOMPARE(single[0].displayName, QStringLiteral("report.zip"));
}

void TestAttachmentList::askAnswers_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("errors");

    QTest::newRow("cancel adds nothing") << int(ZipAnswer::Button::Cancel) << "x" << QStringList() << QStringList();
    QTest::newRow("no adds each file") << int(ZipAnswer::Button::No) << "" << QStringList{"a.txt", "report.final.pdf"}
                                       << QStringList();
    QTest::newRow("yes with a name") << int(ZipAnswer::Button::Yes) << "pack" << QStringList{"pack.zip"} << QStringList();
    QTest::newRow("yes without a name") << int(ZipAnswer::Button::Yes) << "  " << QStringList()
                                        << QStringList{"Filename is missing"};
}

void TestAttachmentList::askAnswers()
{
    QFETCH(int, button);
    QFETCH(QString, name);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, errors);
    AttachmentList list;
    ZipQuestion asked;
    QCOMPARE(AddAttachmentFiles(list, {m_a, m_b}, ZipMode::Ask, Answer(ZipAnswer::Button(button), name, &asked)), errors);
    QStringList names;
    for (const AttachmentEntry &entry : list)
        names << entry.displayName;
    QCOMPARE(names, entries);
    QCOMPARE(asked.files, (QStringList{m_a, m_b}));
    QCOMPARE(asked.presetName, QString());
}

void TestAttachmentList::askAddsToAZipMadeBefore()
{
    AttachmentList list;
    AddAttachmentFile(list, file("own.zip", "user's own zip"));
    ZipAttachmentFiles(list, "bundle.zip", {m_a});
    const qint64 sizeBefore = list[1].size;

    const QString c = file("c.doc", "third");
    ZipQuestion asked;
    QCOMPARE(AddAttachmentFiles(list, {c, m_b}, ZipMode::Ask, Answer(ZipAnswer::Button::Yes, "bundle.zip", &asked)),
             QStringList());
    // The user's own zip is never offered, so it is never rewritten.
    QCOMPARE(asked.existingZips, QStringList{"bundle.zip"});
    QCOMPARE(int(list.size()), 2);
    const AttachmentEntry &bundle = list[1];
    QCOMPARE(int(bundle.children.size()), 3);
    QVERIFY(bundle.size > sizeBefore);
    QCOMPARE(bundle.size, QFileInfo(bundle.path).size());
    QCOMPARE(zipContents(bundle.path), (QStringList{"a.txt=first file", "c.doc=third", "report.final.pdf=%PDF second"}));
}

void TestAttachmentList::missingFileIsReported()
{
    const QString gone = m_dir.filePath("gone.pdf");
    AttachmentList list;
    QCOMPARE(AddAttachmentFile(list, gone), QStringLiteral("Can not find file to attach: \r%1").arg(gone));
    QVERIFY(list.empty());
    QCOMPARE(AddAttachmentFiles(list, {gone, m_a}, ZipMode::Always, neverAsked()),
             QStringList{QStringLiteral("Can not find file to attach: \r%1").arg(gone)});
    QCOMPARE(int(list.size()), 1);
    QCOMPARE(int(list[0].children.size()), 1);
}

void TestAttachmentList::sameNameTwiceInOneZip()
{
    const QString other = file("other/a.txt", "second a");
    AttachmentList list;
    ZipAttachmentFiles(list, "twins", {m_a, other});
    QCOMPARE(list[0].displayName, QStringLiteral("twins.zip"));
    QCOMPARE(list[0].children[1].displayName, QStringLiteral("a (2).txt"));
    QCOMPARE(zipContents(list[0].path), (QStringList{"a.txt=first file", "a (2).txt=second a"}));
}

void TestAttachmentList::presetZipName()
{
    QCOMPARE(zipNameFor("/x/report.final.pdf"), QStringLiteral("report.zip"));
    QCOMPARE(zipNameFor("/x/README"), QStringLiteral("README.zip"));
    ZipQuestion asked;
    AttachmentList list;
    AddAttachmentFiles(list, {m_b}, ZipMode::Ask, Answer(ZipAnswer::Button::Cancel, {}, &asked));
    QCOMPARE(asked.presetName, QStringLiteral("report.zip"));
}

QTEST_GUILESS_MAIN(TestAttachmentList)
#include "tst_attachmentlist.moc"
