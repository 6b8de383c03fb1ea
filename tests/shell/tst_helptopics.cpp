/*
 * Tests how a help topic becomes a page path and whether the shipped help pages link to existing
 * files. The lookup cases run in a temporary help folder with decoys in and beside it, while the
 * link check reads the real pages from the source tree.
 */
#include "shell/HelpTopics.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

class tst_helptopics : public QObject
{
    Q_OBJECT

private slots:
    void pageOfTopic_data();
    void pageOfTopic();
    void noHelpInstalled();
    void shippedLinksResolve();
};

void tst_helptopics::pageOfTopic_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("page");
    QTest::newRow("own page") << "AccountsList" << "AccountsList.html";
    QTest::newRow("no page yet: contents") << "Options_General" << "index.html";
    QTest::newRow("empty: contents") << "" << "index.html";
    QTest::newRow("a path stays inside help") << "../secret" << "index.html";
    QTest::newRow("an absolute path stays inside help") << "/etc/passwd" << "index.html";
    QTest::newRow("a folder is not a page") << "sub" << "index.html";
}

void tst_helptopics::pageOfTopic()
{
    QFETCH(QString, topic);
    QFETCH(QString, page);
    QTemporaryDir dir;
    const QString help = dir.filePath(QStringLiteral("help"));
    // Creates help as well, and makes sub.html a folder, so that a mere check for existence would
    // wrongly accept it.
    QVERIFY(QDir().mkpath(help + QStringLiteral("/sub.html")));
    for (const char *name : {"index.html", "AccountsList.html"}) {
        QFile file(help + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // This file makes ../secret resolvable, so only a lookup confined to the help folder ends at
    // index.html.
    QFile outside(dir.filePath(QStringLiteral("secret.html")));
    QVERIFY(outside.open(QIODevice::WriteOnly));
    QCOMPARE(helpPagePath(topic, help), QDir(help).filePath(page));
}

void tst_helptopics::noHelpInstalled()
{
    QTemporaryDir dir;
    // With no index.html to fall back on, the result is empty.
    QCOMPARE(helpPagePath(QStringLiteral("AccountsList"), dir.filePath(QStringLiteral("help"))), QString());
}

// Every page the program ships links only to pages and files that ship with it.
void tst_helptopics::shippedLinksResolve()
{
    const QDir help(QStringLiteral(KORVO_SOURCE_DIR "/src/app/help"));
    const QStringList pages = help.entryList({QStringLiteral("*.html")}, QDir::Files);
    // Without this check a wrong source path would give an empty list, and the loop below would
    // pass without testing a page.
    QVERIFY(pages.contains(QStringLiteral("index.html")));
    // A target containing # or : does not match at all, which leaves out fragments and addresses
    // with a scheme: page.html#top is skipped whole.
    static const QRegularExpression link(QStringLiteral("(?:href|src)=\"([^\"#:]+)\""));
    for (const QString &page : pages) {
        QFile file(help.filePath(page));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        for (const QRegularExpressionMatch &m : link.globalMatch(text))
            QVERIFY2(help.exists(m.captured(1)), qPrintable(page + QStringLiteral(" links to ") + m.captured(1)));
    }
}

QTEST_GUILESS_MAIN(tst_helptopics)
#include "tst_helptopics.moc"
