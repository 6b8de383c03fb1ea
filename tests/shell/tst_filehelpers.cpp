/*
 * Tests the file helpers on a real file system: copying, moving, temporary names, sizes, listings,
 * folder operations, the trash and the window flags in WinPos.ini. One home folder lasts for the
 * whole run and holds the redirected trash, while init gives each test function and data row a new
 * work folder inside it. Because the trash outlives the work folders, names deleted into it stay
 * taken for later tests.
 */
#include "shell/Diverse.h"
#include "shell/KorvoError.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Returns a marker for a file that cannot be opened, so a missing file is not mistaken for an
// empty one and the failed comparison shows the cause.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class tst_filehelpers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void copyThenDelete();
    void copyThenDeleteFailureKeepsSource();
    void copyThenDeleteOntoItself();
    void moveFileReplaces();
    void moveFileAcrossFileSystems();
    void tempFiles();
    void fileSizeOf();
    void listFiles();
    void listSubdirectoriesDeepestFirst();
    void shellFileOperation_data();
    void shellFileOperation();
    void shellDeleteGoesToTheTrash();
    void windowActiveFlags();

private:
    // Declared before m_dir because members are destroyed in reverse order: the work folder inside
    // this one has to be removed first.
    QTemporaryDir m_home;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
};

// Runs once before the first test function, so the variable is set before a helper looks for the
// trash folder.
void tst_filehelpers::initTestCase()
{
    // The trash of this test, not the user's.
    qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
}

// Runs before every test function and data row. The assignment destroys the previous
// QTemporaryDir, which removes its folder; XXXXXX becomes a unique suffix.
void tst_filehelpers::init()
{
    m_dir = std::make_unique<QTemporaryDir>(m_home.filePath(QStringLiteral("work-XXXXXX")));
    QVERIFY(m_dir->isValid());
}

void tst_filehelpers::copyThenDelete()
{
    writeFile(path("a/msg.kvf"), "message");
    writeFile(path("b/msg.kvf"), "older copy, overwritten");
    QString error;
    QVERIFY(CopyThenDelete(path("a/msg.kvf"), path("b/msg.kvf"), &error));
    QVERIFY(error.isEmpty());
    QVERIFY(!QFile::exists(path("a/msg.kvf")));
    QCOMPARE(readFile(path("b/msg.kvf")), QByteArray("message"));
    // Hidden entries are listed too, so a temporary file left beside the target would show up.
    QCOMPARE(QDir(path("b")).entryList(QDir::Files | QDir::Hidden), QStringList{"msg.kvf"});
}

void tst_filehelpers::copyThenDeleteFailureKeepsSource()
{
    writeFile(path("a/msg.kvf"), "message");
    QString error;
    // The destination folder does not exist.
    QVERIFY(!CopyThenDelete(path("a/msg.kvf"), path("missing/msg.kvf"), &error));
    QCOMPARE(error, QStringLiteral("Copy file failed."));
    QCOMPARE(readFile(path("a/msg.kvf")), QByteArray("message"));
    QVERIFY(!CopyThenDelete(path("a/none.kvf"), path("a/other.kvf"), &error));
    QVERIFY(!QFile::exists(path("a/other.kvf")));
}

// Source and target are one file spelled in two ways. A helper that compared only the strings
// would copy the file onto itself and then delete the sole copy, so both calls must succeed and
// leave it alone.
void tst_filehelpers::copyThenDeleteOntoItself()
{
    writeFile(path("a/msg.kvf"), "message");
    QVERIFY(CopyThenDelete(path("a/msg.kvf"), path("a/../a/msg.kvf")));
    QCOMPARE(readFile(path("a/msg.kvf")), QByteArray("message"));
    QVERIFY(moveFile(path("a/msg.kvf"), path("a/./msg.kvf")));
    QCOMPARE(readFile(path("a/msg.kvf")), QByteArray("message"));
}

void tst_filehelpers::moveFileReplaces()
{
    writeFile(path("a/msg.kvf"), "new");
    writeFile(path("b/msg.kvf"), "old");
    QVERIFY(moveFile(path("a/msg.kvf"), path("b/msg.kvf")));
    QVERIFY(!QFile::exists(path("a/msg.kvf")));
    QCOMPARE(readFile(path("b/msg.kvf")), QByteArray("new"));
    QString error;
    QVERIFY(!moveFile(path("a/msg.kvf"), path("b/other.kvf"), &error));
    QVERIFY(!error.isEmpty());
}

// A plain rename cannot cross file systems, so this case needs moveFile to copy the bytes and
// remove the source.
void tst_filehelpers::moveFileAcrossFileSystems()
{
    QTemporaryDir other(QStringLiteral("/dev/shm/korvo-XXXXXX"));
    struct stat here {};
    struct stat there {};
    // Equal device numbers mean that both folders share one file system and the case cannot be
    // produced. The order of the conditions keeps stat away from the second folder if it could not
    // be created.
    if (!other.isValid() || stat(QFile::encodeName(m_dir->path()).constData(), &here) != 0
        || stat(QFile::encodeName(other.path()).constData(), &there) != 0 || here.st_dev == there.st_dev)
        QSKIP("no second file system to move to");
    writeFile(path("msg.kvf"), "across");
    QVERIFY(moveFile(path("msg.kvf"), other.filePath("msg.kvf")));
    QVERIFY(!QFile::exists(path("msg.kvf")));
    QCOMPARE(readFile(other.filePath("msg.kvf")), QByteArray("across"));
}

void tst_filehelpers::tempFiles()
{
    const QString folder = TempFolder();
    QVERIFY(folder.endsWith(u'/'));
    QCOMPARE(TempFolder(), folder);
    // Group read, other read and other write must be off: keeping just these three bits has to
    // leave an empty set.
    QCOMPARE(QFileInfo(folder).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
             QFileDevice::Permissions());
    const QString first = NewTempFileName(QStringLiteral("Korvo"));
    const QString second = NewTempFileName(QStringLiteral("Korvo"), QStringLiteral("zip"));
    QVERIFY(!first.isEmpty());
    QVERIFY(first != second);
    QVERIFY(first.startsWith(folder + QStringLiteral("Korvo")));
    QVERIFY(second.endsWith(QStringLiteral(".zip")));
    QCOMPARE(QFileInfo(first).size(), qint64(0));
    QVERIFY(QFileInfo(second).isFile());
    // The prefix may name a folder, and one that does not exist yields an empty name rather than
    // an exception.
    QVERIFY(NewTempFileName(QStringLiteral("no/such/folder/Korvo")).isEmpty());
}

void tst_filehelpers::fileSizeOf()
{
    writeFile(path("five"), "12345");
    QCOMPARE(FileSizeOf(path("five")), qint64(5));
    QVERIFY_THROWS_EXCEPTION(KorvoError, FileSizeOf(path("none")));
}

void tst_filehelpers::listFiles()
{
    writeFile(path("f/b.kvf"), "");
    writeFile(path("f/a.kvf"), "");
    writeFile(path("f/c.txt"), "");
    QDir().mkpath(path("f/sub.kvf"));
    // The entry put in beforehand shows that ListFiles appends and does not clear the list. Names
    // come back sorted and without their folder, and sub.kvf is left out because it is a folder,
    // although it matches the pattern.
    QStringList list{QStringLiteral("kept")};
    QVERIFY(ListFiles(path("f/*.kvf"), QDir::Files, list));
    QCOMPARE(list, (QStringList{"kept", "a.kvf", "b.kvf"}));
    list.clear();
    QVERIFY(ListFiles(path("f/*"), QDir::Dirs, list));
    QCOMPARE(list, QStringList{"sub.kvf"});
    QVERIFY(!ListFiles(path("none/*"), QDir::Files, list));
}

// Deeper levels come first and paths of one level are sorted: A/Y/Z/ at depth three, then A/W/,
// A/Y/ and B/X/, then .hidden/, A/ and B/. A caller that removes folders in this order meets
// children before their parents. Hidden folders count, but the link is neither listed nor
// followed, as otherwise m/Link/W/ would appear.
void tst_filehelpers::listSubdirectoriesDeepestFirst()
{
    for (const char *folder : {"m/B/X", "m/A/Y/Z", "m/A/W", "m/.hidden"})
        QVERIFY(QDir().mkpath(path(folder)));
    QVERIFY(QFile::link(path("m/A"), path("m/Link")));
    QStringList list;
    ListSubdirectories(path("m"), list);
    const QString m = path("m/");
    QCOMPARE(list, (QStringList{m + "A/Y/Z/", m + "A/W/", m + "A/Y/", m + "B/X/", m + ".hidden/", m + "A/", m + "B/"}));
}

// Each row starts from the same tree: Mails/Source with two files and Mails/Target with one. The
// operation name is matched without regard to case. Move and copy onto an existing folder put
// Source inside it, while rename refuses unless renameOnCollision allows a numbered name such as
// Target (2). A refused or unknown operation leaves the files as they were.
void tst_filehelpers::shellFileOperation_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("renameOnCollision");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("filesAfter"); // every file below the work folder afterwards

    QTest::newRow("rename") << "RENAME" << false << "Mails/Renamed" << true
                            << QStringList{"Mails/Renamed/x.kvf", "Mails/Renamed/Sub/y.kvf", "Mails/Target/t.kvf"};
    QTest::newRow("move into an existing folder") << "move" << false << "Mails/Target" << true
                            << QStringList{"Mails/Target/t.kvf", "Mails/Target/Source/x.kvf", "Mails/Target/Source/Sub/y.kvf"};
    QTest::newRow("copy into an existing folder") << "Copy" << false << "Mails/Target" << true
                            << QStringList{"Mails/Source/x.kvf", "Mails/Source/Sub/y.kvf", "Mails/Target/t.kvf",
                                           "Mails/Target/Source/x.kvf", "Mails/Target/Source/Sub/y.kvf"};
    QTest::newRow("rename onto an existing folder is refused") << "RENAME" << false << "Mails/Target" << false
                            << QStringList{"Mails/Source/x.kvf", "Mails/Source/Sub/y.kvf", "Mails/Target/t.kvf"};
    QTest::newRow("rename on collision") << "RENAME" << true << "Mails/Target" << true
                            << QStringList{"Mails/Target (2)/x.kvf", "Mails/Target (2)/Sub/y.kvf", "Mails/Target/t.kvf"};
    QTest::newRow("unknown operation") << "LINK" << false << "Mails/Other" << false
                            << QStringList{"Mails/Source/x.kvf", "Mails/Source/Sub/y.kvf", "Mails/Target/t.kvf"};
}

void tst_filehelpers::shellFileOperation()
{
    QFETCH(QString, operation);
    QFETCH(bool, renameOnCollision);
    QFETCH(QString, destination);
    QFETCH(bool, result);
    QFETCH(QStringList, filesAfter);
    writeFile(path("Mails/Source/x.kvf"), "x");
    writeFile(path("Mails/Source/Sub/y.kvf"), "y");
    writeFile(path("Mails/Target/t.kvf"), "t");
    QCOMPARE(ShellFileOperation(operation, renameOnCollision, path(destination), path("Mails/Source")), result);

    QStringList files;
    QDirIterator it(m_dir->path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(m_dir->path()).relativeFilePath(it.next()));
    // The order of iteration is not specified, so both lists are sorted before they are compared.
    files.sort();
    filesAfter.sort();
    QCOMPARE(files, filesAfter);
}

void tst_filehelpers::shellDeleteGoesToTheTrash()
{
    writeFile(path("Mails/Old/x.kvf"), "x");
    QVERIFY(!ShellFileOperation(QStringLiteral("DELETE"), false, QString(), path("Mails/None")));
    // A file is not a folder.
    QVERIFY(!ShellFileOperation(QStringLiteral("DELETE"), false, QString(), path("Mails/Old/x.kvf")));
    QVERIFY(ShellFileOperation(QStringLiteral("DELETE"), false, QString(), path("Mails/Old")));
    QVERIFY(!QFileInfo::exists(path("Mails/Old")));
    const QString trash = m_home.filePath(QStringLiteral("data/Trash/"));
    QCOMPARE(readFile(trash + QStringLiteral("files/Old/x.kvf")), QByteArray("x"));
    // Compared up to DeletionDate= because the time after it changes from run to run.
    QVERIFY(readFile(trash + QStringLiteral("info/Old.trashinfo"))
                .startsWith("[Trash Info]\nPath=" + QFile::encodeName(path("Mails/Old")) + "\nDeletionDate="));

    // A second folder of the same name gets a name of its own.
    writeFile(path("Mails/Old/y.kvf"), "y");
    QVERIFY(ShellFileOperation(QStringLiteral("DELETE"), false, QString(), path("Mails/Old")));
    QCOMPARE(readFile(trash + QStringLiteral("files/Old.2/y.kvf")), QByteArray("y"));
    QVERIFY(QFileInfo::exists(trash + QStringLiteral("info/Old.2.trashinfo")));
}

void tst_filehelpers::windowActiveFlags()
{
    const QString profile = m_dir->path() + u'/';
    QVERIFY(!ReadWindowActive(profile, QStringLiteral("TfrmSelectSigText")));
    writeFile(profile + QStringLiteral("WinPos.ini"), "[TfrmMain]\nLeft=10\n");
    WriteWindowActive(profile, QStringLiteral("TfrmSelectSigText"), true);
    QVERIFY(ReadWindowActive(profile, QStringLiteral("TfrmSelectSigText")));
    // Compared byte for byte: the existing section stays untouched, the new one follows after a
    // blank line, and the flag is stored as 1.
    QCOMPARE(readFile(profile + QStringLiteral("WinPos.ini")),
             QByteArray("[TfrmMain]\nLeft=10\n\n[ActiveWindows]\nTfrmSelectSigText=1\n"));
    WriteWindowActive(profile, QStringLiteral("TfrmSelectSigText"), false);
    QVERIFY(!ReadWindowActive(profile, QStringLiteral("TfrmSelectSigText")));
}

QTEST_GUILESS_MAIN(tst_filehelpers)
#include "tst_filehelpers.moc"
