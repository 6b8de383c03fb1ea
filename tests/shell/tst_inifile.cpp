/*
 * Tests an INI document that is parsed from text or loaded from a file, queried by section and
 * key, changed in place and saved. The in-memory cases compare either a typed value or the
 * complete text, which shows that untouched lines survive. The file cases use temporary folders to
 * cover encodings, missing and unreadable files, and what a save leaves on disk.
 */
#include "shell/IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class tst_inifile : public QObject
{
    Q_OBJECT

private slots:
    void readInteger_data();
    void readInteger();
    void readBool_data();
    void readBool();
    void lookupIgnoresCaseAndComments();
    void valuesAreVerbatim();
    void firstDuplicateWins();
    void writesInPlace_data();
    void writesInPlace();
    void valueWithLineBreakStaysOneLine();
    void readsOldEncodingsAndLineEnds();
    void saveReplacesFileAtomically();
    void unreadableFileIsAnError();
};

static IniFile parsed(const QString &text)
{
    IniFile ini;
    ini.parse(text);
    return ini;
}

// The default 77 appears in none of the input values, so getting it proves the fallback. Apart
// from blanks around it, the whole value has to be a number that fits an int: 15min is not read as
// 15, and 99999999999 exceeds 2147483647.
void tst_inifile::readInteger_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("plain") << "15" << 15;
    QTest::newRow("negative") << "-1" << -1;
    QTest::newRow("blanks around") << "  42 " << 42;
    QTest::newRow("empty") << "" << 77;
    QTest::newRow("trailing text") << "15min" << 77;
    QTest::newRow("word") << "fifteen" << 77;
    QTest::newRow("fraction") << "1.5" << 77;
    QTest::newRow("too large") << "99999999999" << 77;
}

void tst_inifile::readInteger()
{
    QFETCH(QString, value);
    QFETCH(int, expected);
    const IniFile ini = parsed(QStringLiteral("[S]\nK=") + value + u'\n');
    QCOMPARE(ini.readInteger(QStringLiteral("S"), QStringLiteral("K"), 77), expected);
}

// Booleans are read as integers, and a non-zero value is true. The rows with the words true and
// false pass the opposite default, so a parser that understood the words would fail them.
void tst_inifile::readBool_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("defaultValue");
    QTest::addColumn<bool>("expected");
    QTest::newRow("1") << "1" << false << true;
    QTest::newRow("0") << "0" << true << false;
    QTest::newRow("any other integer is true") << "2" << false << true;
    QTest::newRow("minus one") << "-1" << false << true;
    QTest::newRow("word true is no integer") << "true" << false << false;
    QTest::newRow("word false is no integer") << "false" << true << true;
    QTest::newRow("empty gives default") << "" << true << true;
}

void tst_inifile::readBool()
{
    QFETCH(QString, value);
    QFETCH(bool, defaultValue);
    QFETCH(bool, expected);
    const IniFile ini = parsed(QStringLiteral("[S]\nK=") + value + u'\n');
    QCOMPARE(ini.readBool(QStringLiteral("S"), QStringLiteral("K"), defaultValue), expected);
}

void tst_inifile::lookupIgnoresCaseAndComments()
{
    // The commented line holds 1 and the key in [Other] holds 5, so a result of 30 identifies the
    // line that was read.
    const IniFile ini = parsed(QStringLiteral("; K=comment\n[Receive]\n# DownloadInterval=1\n"
                                              "downloadinterval=30\n[Other]\nDownloadInterval=5\n"));
    QCOMPARE(ini.readInteger(QStringLiteral("RECEIVE"), QStringLiteral("DownloadInterval"), 0), 30);
    QVERIFY(!ini.hasKey(QStringLiteral("Receive"), QStringLiteral("; K")));
    QVERIFY(!ini.hasKey(QStringLiteral("Missing"), QStringLiteral("DownloadInterval")));
}

void tst_inifile::valuesAreVerbatim()
{
    // A semicolon inside a value starts no comment, and only the first equals sign separates key
    // from value, so B=x=y gives x=y.
    const IniFile ini = parsed(QStringLiteral("[S]\nA=a;b,c %%X%% 100%\nB=x=y\nC=\n"));
    QCOMPARE(ini.readString(QStringLiteral("S"), QStringLiteral("A"), {}), QStringLiteral("a;b,c %%X%% 100%"));
    QCOMPARE(ini.readString(QStringLiteral("S"), QStringLiteral("B"), {}), QStringLiteral("x=y"));
    // An empty value is present, not missing.
    QCOMPARE(ini.readString(QStringLiteral("S"), QStringLiteral("C"), QStringLiteral("default")), QString());
}

void tst_inifile::firstDuplicateWins()
{
    IniFile ini = parsed(QStringLiteral("[S]\nK=1\nK=2\n"));
    QCOMPARE(ini.readInteger(QStringLiteral("S"), QStringLiteral("K"), 0), 1);
    // The write must go to the line that reads use; changing the second K would leave readInteger
    // returning the old 1.
    ini.writeInteger(QStringLiteral("S"), QStringLiteral("K"), 3);
    QCOMPARE(ini.text(), QStringLiteral("[S]\nK=3\nK=2\n"));
}

// The expected texts are complete documents, so a lost comment, blank line or unknown entry fails
// the row.
void tst_inifile::writesInPlace_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("after");

    const QString file = QStringLiteral("; top\n[A]\nx=1\n; note\nUnknown=a;b\n\n[B]\ny=2\n");
    // Section a and key X find [A] and x regardless of case, and the line keeps its own spelling
    // x=.
    QTest::newRow("existing key keeps its spelling and neighbours")
        << file << "a" << "X" << QStringLiteral("; top\n[A]\nx=new\n; note\nUnknown=a;b\n\n[B]\ny=2\n");
    QTest::newRow("new key after the section's last line, before the blank")
        << file << "A" << "z" << QStringLiteral("; top\n[A]\nx=1\n; note\nUnknown=a;b\nz=new\n\n[B]\ny=2\n");
    QTest::newRow("new key in the last section")
        << file << "B" << "z" << QStringLiteral("; top\n[A]\nx=1\n; note\nUnknown=a;b\n\n[B]\ny=2\nz=new\n");
    QTest::newRow("new section at the end")
        << file << "C" << "z" << QStringLiteral("; top\n[A]\nx=1\n; note\nUnknown=a;b\n\n[B]\ny=2\n\n[C]\nz=new\n");
    // A new section is set off by a blank line, but an empty document gets none at its top.
    QTest::newRow("empty file") << QString() << "C" << "z" << QStringLiteral("[C]\nz=new\n");
}

void tst_inifile::writesInPlace()
{
    QFETCH(QString, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, after);
    IniFile ini = parsed(before);
    ini.writeString(section, key, QStringLiteral("new"));
    QCOMPARE(ini.text(), after);
}

void tst_inifile::valueWithLineBreakStaysOneLine()
{
    IniFile ini;
    // If line breaks were kept, the text after them would turn into a section and a key of their
    // own once saved and read back. Each break becomes one blank, and CRLF counts as a single
    // break.
    ini.writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("one\r\ntwo\n[Evil]\nX=1"));
    QCOMPARE(ini.sections(), QStringList{QStringLiteral("S")});
    QCOMPARE(ini.readString(QStringLiteral("S"), QStringLiteral("K"), {}), QStringLiteral("one two [Evil] X=1"));
}

void tst_inifile::readsOldEncodingsAndLineEnds()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("SysVar.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Latin-1 bytes (not valid UTF-8) with Windows line ends.
    file.write("[FixedFont]\r\nFontName=Courier \xE9\r\nFontSize=12\r\n");
    // Closing flushes the buffered bytes, so load sees the complete file.
    file.close();
    IniFile ini(path);
    QVERIFY(ini.load());
    QCOMPARE(ini.readString(QStringLiteral("FixedFont"), QStringLiteral("FontName"), {}), QStringLiteral("Courier \u00e9"));
    QCOMPARE(ini.readInteger(QStringLiteral("FixedFont"), QStringLiteral("FontSize"), 0), 12);

    QVERIFY(file.open(QIODevice::WriteOnly));
    // The first three bytes are the UTF-8 byte order mark. Left in the text, it would stand before
    // [S] and hide the section header.
    file.write("\xEF\xBB\xBF[S]\nName=\xC3\xA9t\xC3\xA9\n");
    file.close();
    QVERIFY(ini.load());
    QCOMPARE(ini.readString(QStringLiteral("S"), QStringLiteral("Name"), {}), QStringLiteral("\u00e9t\u00e9"));
}

void tst_inifile::saveReplacesFileAtomically()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("SysVar.ini"));
    IniFile ini(path);
    QVERIFY(ini.load()); // a missing file is an empty document
    ini.writeBool(QStringLiteral("General"), QStringLiteral("WorkOffLine"), true);
    QVERIFY(ini.save());
    // A temporary file left over by the save would appear as a second entry.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("SysVar.ini")});
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("[General]\nWorkOffLine=1\n"));
}

void tst_inifile::unreadableFileIsAnError()
{
    QTemporaryDir dir;
    // A folder where the file should be cannot be read as a file.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("SysVar.ini")));
    IniFile ini(dir.filePath(QStringLiteral("SysVar.ini")));
    // Unlike a missing file, which loads as an empty document, a path that exists but cannot be
    // read must report failure.
    QVERIFY(!ini.load());
    QVERIFY(!ini.errorString().isEmpty());
    QVERIFY(!ini.save());
}

QTEST_GUILESS_MAIN(tst_inifile)
#include "tst_inifile.moc"
