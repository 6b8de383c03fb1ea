#include "reading/AttachmentSafety.h"
#include "reading/ReadReceiptPolicy.h"
#include "shell/Diverse.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class AttachmentSafetyTest : public QObject
{
    Q_OBJECT

private slots:
    void safeNames_data();
    void safeNames();
    void targetStaysInTheFolder();
    void neverReplacesWithoutBeingTold();
    void temporaryCopyIsPrivate();
    void openVerdict_data();
    void openVerdict();
    void receiptDecision_data();
    void receiptDecision();
};

void AttachmentSafetyTest::safeNames_data()
{
    QTest::addColumn<QString>("proposed");
    QTest::addColumn<QString>("safe"); // empty: refused
    QTest::newRow("plain") << "report.pdf" << "report.pdf";
    QTest::newRow("unix path") << "../../.bashrc" << "_bashrc";
    QTest::newRow("windows path") << "..\\..\\Windows\\evil.exe" << "evil.exe";
    QTest::newRow("absolute") << "/etc/passwd" << "passwd";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("blanks") << "   " << "";
    QTest::newRow("dot") << "." << "";
    QTest::newRow("dot dot") << ".." << "";
    QTest::newRow("ends in slash") << "folder/" << "";
    QTest::newRow("path to dot dot") << "a/.." << "";
    QTest::newRow("newline") << QStringLiteral("a\nb.txt") << "";
    QTest::newRow("nul") << QString::fromUtf16(u"a\u0000b.txt", 7) << "";
    QTest::newRow("escape") << QStringLiteral("a\x1b[31m.txt") << "";
    QTest::newRow("right-to-left override") << QString::fromUtf16(u"invoice\u202Etxt.exe") << "";
    QTest::newRow("zero-width joiner") << QString::fromUtf16(u"a\u200Db.txt") << "";
    QTest::newRow("hidden") << ".profile" << "_profile";
    QTest::newRow("unicode") << QStringLiteral("Zpráva č. 1.pdf") << QStringLiteral("Zpráva č. 1.pdf");
    QTest::newRow("too long keeps the extension") << QString(300, u'a') + QStringLiteral(".pdf")
                                                  << QString(251, u'a') + QStringLiteral(".pdf");
}

void AttachmentSafetyTest::safeNames()
{
    QFETCH(QString, proposed);
    QFETCH(QString, safe);
    QString error;
    QCOMPARE(AttachmentSafety::safeFileName(proposed, &error), safe);
    QCOMPARE(error.isEmpty(), !safe.isEmpty());
}

void AttachmentSafetyTest::targetStaysInTheFolder()
{
    QTemporaryDir dir;
    QString error;
    const QString path = AttachmentSafety::TargetPath(dir.path(), QStringLiteral("../../x.txt"), &error);
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
    // A link placed where the file would go is not written through.
    QVERIFY(QFile::link(QStringLiteral("/etc/hostname"), dir.filePath(QStringLiteral("link.txt"))));
    QVERIFY(AttachmentSafety::TargetPath(dir.path(), QStringLiteral("link.txt"), &error).isEmpty());
    QVERIFY(!error.isEmpty());
    QVERIFY(AttachmentSafety::TargetPath(dir.filePath(QStringLiteral("missing")), QStringLiteral("x"), &error)
                .isEmpty());
}

void AttachmentSafetyTest::neverReplacesWithoutBeingTold()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    QString error;
    QVERIFY(AttachmentSafety::saveTo(path, "first", AttachmentSafety::WriteMode::NewOnly, &error));
    QVERIFY(!AttachmentSafety::saveTo(path, "second", AttachmentSafety::WriteMode::NewOnly, &error));
    QVERIFY(!error.isEmpty());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("first"));
    file.close();
    QVERIFY(AttachmentSafety::saveTo(path, "#!/bin/sh\n", AttachmentSafety::WriteMode::Replace, &error));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("#!/bin/sh\n"));
    QVERIFY(!(file.permissions() & (QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther)));
    // A link where a new file should go is not written through.
    const QString victim = dir.filePath(QStringLiteral("victim"));
    QVERIFY(AttachmentSafety::saveTo(victim, "keep", AttachmentSafety::WriteMode::NewOnly, &error));
    QVERIFY(QFile::link(victim, dir.filePath(QStringLiteral("l"))));
    QVERIFY(!AttachmentSafety::saveTo(dir.filePath(QStringLiteral("l")), "x", AttachmentSafety::WriteMode::NewOnly,
                                      &error));
    QFile kept(victim);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep"));
}

void AttachmentSafetyTest::temporaryCopyIsPrivate()
{
    QString error;
    const QString path = AttachmentSafety::writeTempCopy(QStringLiteral("../photo.jpg"), "jpeg", &error);
    QVERIFY2(!path.isEmpty(), qPrintable(error));
    QVERIFY(path.startsWith(TempFolder()));
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("photo.jpg"));
    QCOMPARE(QFile::permissions(path) & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);
    QCOMPARE(QFile::permissions(QFileInfo(path).absolutePath()) & 0x0077, QFileDevice::Permissions());
    // Two copies of the same name never meet.
    const QString second = AttachmentSafety::writeTempCopy(QStringLiteral("photo.jpg"), "other", &error);
    QVERIFY(!second.isEmpty());
    QVERIFY(second != path);
    QVERIFY(AttachmentSafety::writeTempCopy(QStringLiteral(".."), "x", &error).isEmpty());
}

void AttachmentSafetyTest::openVerdict_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("opens");
    QTest::newRow("pdf") << "report.pdf" << QByteArray("%PDF-1.7") << true;
    QTest::newRow("picture") << "photo.JPG" << QByteArray("\xff\xd8\xff\xe0") << true;
    QTest::newRow("text") << "notes.txt" << QByteArray("hello") << true;
    QTest::newRow("windows program") << "setup.exe" << QByteArray("MZ\x90") << false;
    QTest::newRow("program as a picture") << "photo.jpg" << QByteArray("MZ\x90\x00") << false;
    QTest::newRow("ELF as a document") << "cv.pdf" << QByteArray("\x7f" "ELF\x02\x01") << false;
    QTest::newRow("script as text") << "readme.txt" << QByteArray("#!/bin/sh\nrm -rf ~") << false;
    QTest::newRow("shell script") << "install.sh" << QByteArray("echo") << false;
    QTest::newRow("desktop entry") << "letter.desktop" << QByteArray("[Desktop Entry]\nExec=sh") << false;
    QTest::newRow("desktop entry by content") << "letter.txt" << QByteArray("[Desktop Entry]\nExec=sh") << false;
    QTest::newRow("double extension") << "invoice.pdf.exe" << QByteArray("%PDF") << false;
    QTest::newRow("upper-case extension") << "RUN.BAT" << QByteArray("@echo") << false;
    QTest::newRow("jar") << "game.jar" << QByteArray("PK\x03\x04") << false;
    QTest::newRow("no extension") << "README" << QByteArray("text") << false;
    QTest::newRow("python") << "tool.py" << QByteArray("import os") << false;
    QTest::newRow("AppImage") << "app.AppImage" << QByteArray("\x7f" "ELF") << false;
    QTest::newRow("refused name") << ".." << QByteArray("x") << false;
}

void AttachmentSafetyTest::openVerdict()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, head);
    QFETCH(bool, opens);
    QCOMPARE(AttachmentSafety::verdictForOpening(name, head) == AttachmentSafety::OpenVerdict::Open, opens);
}

void AttachmentSafetyTest::receiptDecision_data()
{
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("quarantine");
    QTest::addColumn<QString>("receiptTo");
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("action"); // 0 none, 1 ask, 2 send
    const QString alice = QStringLiteral("\"Alice\" <alice@example.com>");
    QTest::newRow("no request") << 2 << 0x04 << false << alice << alice << 0;
    QTest::newRow("never send") << 0 << 0x80 << false << alice << alice << 0;
    QTest::newRow("ask") << 1 << 0x80 << false << alice << alice << 1;
    QTest::newRow("always, same address") << 2 << 0x84 << false << QStringLiteral("ALICE@example.com") << alice << 2;
    QTest::newRow("always, other address asks") << 2 << 0x80 << false << QStringLiteral("track@evil.example") << alice
                                                << 1;
    QTest::newRow("always, spam asks") << 2 << 0xA0 << false << alice << alice << 1;
    QTest::newRow("always, blacklisted asks") << 2 << 0xC0 << false << alice << alice << 1;
    QTest::newRow("always, Quarantine asks") << 2 << 0x80 << true << alice << alice << 1;
    QTest::newRow("no receipt address") << 2 << 0x80 << false << QString() << alice << 0;
    QTest::newRow("unknown setting") << 7 << 0x80 << false << alice << alice << 0;
}

void AttachmentSafetyTest::receiptDecision()
{
    QFETCH(int, setting);
    QFETCH(int, status);
    QFETCH(bool, quarantine);
    QFETCH(QString, receiptTo);
    QFETCH(QString, from);
    QFETCH(int, action);
    QCOMPARE(static_cast<int>(ReadReceiptPolicy::Decide(setting, status, quarantine, receiptTo, from)), action);
}

QTEST_MAIN(AttachmentSafetyTest)
#include "tst_attachmentsafety.moc"
