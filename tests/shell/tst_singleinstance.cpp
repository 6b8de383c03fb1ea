/*
 * Checks that one korvomail process stays per runtime folder, that later starts pass their
 * arguments to it and exit, and that a start after a kill takes over. Results are judged by exit
 * codes and log output, which is why Start switches the start-up log category on and waitForOutput
 * collects what was written. Processes that may stay alive belong in m_running, where cleanup ends
 * them before the next init replaces the folder they use.
 */
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

// Real korvomail processes on the offscreen platform, each test with its own runtime
// folder (where the per-user lock and socket live) and fresh profiles.
class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void secondStartHandsOverAndExits();
    void simultaneousStartsLeaveOneFirst();
    void startAfterKillTakesOver();

private:
    std::unique_ptr<QProcess> Start(const QStringList &arguments, const QString &profile);
    static bool waitForOutput(QProcess &process, const QByteArray &text, int count = 1, int timeoutMs = 15000);
    QString NewProfile();

    std::unique_ptr<QTemporaryDir> m_root;
    std::vector<std::unique_ptr<QProcess>> m_running;
    // Not reset between tests, so each profile path is new for the whole run.
    int m_profiles = 0;
};

void TestSingleInstance::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    QVERIFY(QDir(m_root->path()).mkdir("run"));
    // The XDG rules require a runtime folder that only its owner can access.
    QFile::setPermissions(m_root->filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Runs after a failed test too, so no process is left holding the lock.
void TestSingleInstance::cleanup()
{
    for (auto &process : m_running) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    m_running.clear();
}

QString TestSingleInstance::NewProfile()
{
    // Only the path is made up here; creating the folder is left to the started program.
    const QString path = m_root->filePath(QStringLiteral("profile%1").arg(++m_profiles));
    return path;
}

std::unique_ptr<QProcess> TestSingleInstance::Start(const QStringList &arguments, const QString &profile)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", m_root->filePath("run"));
    env.insert("XDG_DATA_HOME", m_root->filePath("data"));
    env.insert("XDG_CONFIG_HOME", m_root->filePath("config"));
    env.insert("QT_LOGGING_RULES", "korvo.startup.info=true");
    env.remove("KORVOMAIL_PROFILE");
    process->setProcessEnvironment(env);
    // Qt normally logs to standard error; merging the channels lets one readAll() see everything.
    process->setProcessChannelMode(QProcess::MergedChannels);
    // Returns without waiting for the program to come up, which is what lets
    // simultaneousStartsLeaveOneFirst overlap its starts.
    process->start(QStringLiteral(KORVO_BINARY_DIR "/src/korvomail"),
                   QStringList{"--profile", profile} + arguments);
    return process;
}

bool TestSingleInstance::waitForOutput(QProcess &process, const QByteArray &text, int count, int timeoutMs)
{
    // Everything the process wrote so far, kept on the process object.
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray seen = process.property("seen").toByteArray();
    while (true) {
        seen += process.readAll();
        process.setProperty("seen", seen);
        // Counts over all output since the start, not just the new part, so text that arrived
        // during an earlier wait is still found.
        if (seen.count(text) >= count)
            return true;
        // A process that has ended with nothing left to read cannot produce the text any more, so
        // the wait ends before the deadline.
        if (deadline.hasExpired() || (process.state() == QProcess::NotRunning && !process.bytesAvailable()))
            break;
        process.waitForReadyRead(100);
    }
    qWarning().noquote() << "output so far:" << seen;
    return false;
}

void TestSingleInstance::secondStartHandsOverAndExits()
{
    const QString firstProfile = NewProfile();
    auto &first = m_running.emplace_back(Start({}, firstProfile));
    QVERIFY(waitForOutput(*first, "first instance"));

    // The second start uses a profile of its own, to see that it never loads settings.
    const QString secondProfile = NewProfile();
    auto second = Start({"\\m", "mailto:x@y"}, secondProfile);
    QVERIFY(second->waitForFinished(15000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QVERIFY(second->readAll().contains("handed over"));
    QVERIFY(!QFile::exists(secondProfile + "/SysVar.ini"));

    QVERIFY(waitForOutput(*first, "hand-over received: \\m mailto:x@y"));
    QVERIFY(waitForOutput(*first, "open composer"));
    // Looks at the stored output because waitForOutput has already drained the process.
    QVERIFY(first->property("seen").toByteArray().contains(" 3 x@y"));
    QCOMPARE(first->state(), QProcess::Running);
    QVERIFY(QFile::exists(firstProfile + "/SysVar.ini"));
}

void TestSingleInstance::simultaneousStartsLeaveOneFirst()
{
    constexpr int Starts = 10;
    const QString profile = NewProfile();
    for (int i = 0; i < Starts; ++i)
        m_running.push_back(Start({"\\D"}, profile));

    int stillRunning = 0;
    int handedOver = 0;
    QProcess *firstProcess = nullptr;
    for (auto &process : m_running) {
        // A time-out here marks the process that stays. No event loop runs in between, so each
        // exit is noticed in that process's own wait.
        if (process->waitForFinished(20000)) {
            QCOMPARE(process->exitCode(), 0);
            if (process->readAll().contains("handed over to the running instance"))
                ++handedOver;
        } else {
            ++stillRunning;
            firstProcess = process.get();
        }
    }
    QCOMPARE(stillRunning, 1);
    // With 10 starts, 9 must hand over, and the remaining one must log 9 receipts below.
    QCOMPARE(handedOver, Starts - 1);
    QVERIFY(waitForOutput(*firstProcess, "first instance"));
    // Every later start reached the one that stayed.
    QVERIFY(waitForOutput(*firstProcess, "hand-over received: \\D", Starts - 1));
}

void TestSingleInstance::startAfterKillTakesOver()
{
    const QString profile = NewProfile();
    auto &first = m_running.emplace_back(Start({}, profile));
    QVERIFY(waitForOutput(*first, "first instance"));
    first->kill(); // SIGKILL: the lock file and the socket stay behind
    QVERIFY(first->waitForFinished(5000));
    QVERIFY(QFile::exists(m_root->filePath("run/korvomail.lock")));

    // Adding an element may move the vector's contents, so the reference first must not be used
    // from here on.
    auto &next = m_running.emplace_back(Start({}, profile));
    QVERIFY(waitForOutput(*next, "first instance"));

    // The new first instance answers hand-overs on the socket it took over.
    auto later = Start({"--raise"}, profile);
    QVERIFY(later->waitForFinished(15000));
    QCOMPARE(later->exitCode(), 0);
    // The option is handed over in its short form: --raise arrives as \r.
    QVERIFY(waitForOutput(*next, "hand-over received: \\r"));
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
