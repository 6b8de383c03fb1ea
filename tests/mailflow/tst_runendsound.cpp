// Which sound file a finished run plays.
#include "mailflow/RunEndSound.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class tst_runendsound : public QObject
{
    Q_OBJECT

private slots:
    void chosen_data()
    {
        QTest::addColumn<bool>("playSound");
        QTest::addColumn<QString>("soundFile");
        QTest::addColumn<int>("newMessages");
        QTest::addColumn<QString>("played"); // relative to the program folder; "" for none
        QTest::newRow("default beside the program") << true << "hedgehog.wav" << 3 << "hedgehog.wav";
        QTest::newRow("blanks around the name") << true << " hedgehog.wav " << 1 << "hedgehog.wav";
        QTest::newRow("absolute path") << true << "%1/sounds/bell.wav" << 1 << "sounds/bell.wav";
        QTest::newRow("no new mail") << true << "hedgehog.wav" << 0 << "";
        QTest::newRow("sound off") << false << "hedgehog.wav" << 5 << "";
        QTest::newRow("empty name") << true << "" << 5 << "";
        QTest::newRow("file missing") << true << "gone.wav" << 5 << "";
        QTest::newRow("a folder, not a file") << true << "sounds" << 5 << "";
    }

    void chosen()
    {
        QFETCH(bool, playSound);
        QFETCH(QString, soundFile);
        QFETCH(int, newMessages);
        QFETCH(QString, played);
        QTemporaryDir program;
        QVERIFY(QDir(program.path()).mkpath("sounds"));
        for (const char *name : {"hedgehog.wav", "sounds/bell.wav"}) {
            QFile file(program.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QString file = runEndSoundFile(playSound, soundFile.replace("%1", program.path()), newMessages, program.path());
        QCOMPARE(file, played.isEmpty() ? QString() : program.filePath(played));
    }
};

QTEST_GUILESS_MAIN(tst_runendsound)
#include "tst_runendsound.moc"
