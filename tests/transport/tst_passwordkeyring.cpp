/*
 * Tests where a profile's password key is kept, in the desktop keyring or in a key file, and that
 * no saved value becomes unreadable when it moves or the keyring fails. main() first restarts the
 * program on a private bus. The first test sees that bus without a keyring; init() then starts one
 * daemon that the later tests share, each with a new profile folder. Many tests save with one
 * protector and read with another, so the key has to come from storage and not from memory. Tests
 * that lock or stop the daemon must bring it back for those after them.
 */
#include "transport/DesktopKeyring.h"
#include "transport/PasswordProtector.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

#include <array>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Set before the program restarts itself and inherited by the new process, which is how main()
// knows not to restart again.
constexpr char PrivateBusMarker[] = "KORVO_KEYRING_TEST_BUS";
// Used twice: it unlocks the daemon at its start, and it unlocks the login collection again after
// the lock test. Both must be the same bytes.
const QByteArray KeyringPassword = QByteArrayLiteral("throwaway keyring password");
const QString SecretsService = QStringLiteral("org.freedesktop.secrets");
const QString SecretsPath = QStringLiteral("/org/freedesktop/secrets");
const QString LoginCollection = QStringLiteral("/org/freedesktop/secrets/collection/login");
// "an older secret", protected under keyring/Passwords.key as a profile without a keyring keeps it.
const QString OlderValue = QStringLiteral("kv1:79UXtzrFe4VrFQUnQT+x12vhaB3mC0vf/Koze7jaBkCiZfpwooKlI5U4nQ==");
const QString OlderPassword = QStringLiteral("an older secret");

// A secret as the Secret Service passes it: session, parameters, value, content type.
struct ServiceSecret
{
    QDBusObjectPath session;
    // Empty in this test, since a session opened as plain has no cipher that needs parameters.
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

// The order of the fields gives the D-Bus signature (oayays) and must be the same as in
// operator>>.
QDBusArgument &operator<<(QDBusArgument &argument, const ServiceSecret &secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

// The test only sends secrets, but registering the type with Qt D-Bus needs both directions.
const QDBusArgument &operator>>(const QDBusArgument &argument, ServiceSecret &secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

// Gives an empty array if the file can't be read; putOlderKeyFile() then fails on its count of 32
// bytes.
QByteArray olderKey()
{
    QFile file(QStringLiteral(KORVO_TEST_DATA_DIR "/keyring/Passwords.key"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Stands outside the unnamed namespace because the macro specializes a Qt template at global
// scope.
Q_DECLARE_METATYPE(ServiceSecret)

// The password key against a real Secret Service: gnome-keyring on a private session bus.
class tst_passwordkeyring : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    // Has to stay first: Qt Test runs the slots in the order declared here, and once the daemon is
    // up there is no bus without a keyring.
    void noKeyringOnTheBusKeepsTheKeyFile();
    void newProfileKeepsItsKeyInTheKeyringOnly();
    void keyFileMovesIntoTheKeyring();
    void movedProfileFindsItsKey();
    void workerThreadWithoutEventLoop();
    void firstKeyMadeByManyAtOnceIsOneKey();
    void lockedKeyringLosesNothing();
    void silentKeyringDoesNotHoldUpAndLosesNothing();

private:
    // Only builds the path; whether a file exists there is what the tests check.
    QString keyFile(const QTemporaryDir &profile) const
    {
        return profile.filePath(PasswordProtector::defaultKeyFileName());
    }
    void startKeyring();
    void putOlderKeyFile(const QTemporaryDir &profile);
    bool keyringAnswers();
    QDBusMessage callSecrets(const QString &interface, const QString &method, const QVariantList &arguments);

    // Holds the daemon's folders. Declared before m_keyring and so destroyed after it, which keeps
    // the folders until the process object is gone.
    QTemporaryDir m_home;
    QProcess m_keyring;
    // A pointer, so that init() can replace the folder for each test; the assignment also deletes
    // the one before it.
    std::unique_ptr<QTemporaryDir> m_profile;
};

void tst_passwordkeyring::initTestCase()
{
    // A failure here skips all the tests, so none of them can lock or write to the keyring of the
    // user who runs them.
    QVERIFY2(qEnvironmentVariableIsSet(PrivateBusMarker), "runs only on its private bus");
    // Needed before callSecrets() can send a ServiceSecret inside a QVariant.
    qDBusRegisterMetaType<ServiceSecret>();
}

// The keyring comes up after the first test, which sees a bus without one.
void tst_passwordkeyring::startKeyring()
{
    QVERIFY(m_home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Points the daemon at folders of its own, for example XDG_DATA_HOME at xdg_data_home under
    // m_home, so it neither finds nor changes the user's keyrings.
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString folder = m_home.filePath(QString::fromLatin1(name).toLower());
        QVERIFY(QDir().mkpath(folder));
        // Owner access only, as the runtime folder in particular has to be private to its user.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        environment.insert(QLatin1String(name), folder);
    }
    m_keyring.setProcessEnvironment(environment);
    m_keyring.setStandardOutputFile(QProcess::nullDevice());
    m_keyring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Gone with the test however it ends, even while stopped.
    m_keyring.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
                    {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    QVERIFY2(m_keyring.waitForStarted(), qPrintable(m_keyring.errorString()));
    m_keyring.write(KeyringPassword);
    // The daemon reads the password up to the end of its input, so the channel has to be closed
    // before it can go on.
    m_keyring.closeWriteChannel();
    // A started process is not yet on the bus, so this waits for its name; the lookup after it
    // shows that requests are answered too.
    QTRY_VERIFY_WITH_TIMEOUT(QDBusConnection::sessionBus().interface()->isServiceRegistered(SecretsService), 20000);
    QVERIFY(keyringAnswers());
}

// Sends SIGCONT first in case a test left the daemon stopped, since it would not act on the
// terminate request until it runs again. If it has not ended after 5 seconds, it is killed.
void tst_passwordkeyring::cleanupTestCase()
{
    if (m_keyring.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(m_keyring.processId()), SIGCONT);
    m_keyring.terminate();
    if (!m_keyring.waitForFinished(5000)) {
        m_keyring.kill();
        m_keyring.waitForFinished(5000);
    }
}

void tst_passwordkeyring::init()
{
    m_profile = std::make_unique<QTemporaryDir>();
    // Starts the daemon before whichever test needs it first, so a single test chosen on the
    // command line works as well. Later calls find it running and leave it alone.
    if (m_keyring.state() == QProcess::NotRunning
        && QLatin1String(QTest::currentTestFunction()) != QLatin1String("noKeyringOnTheBusKeepsTheKeyFile"))
        startKeyring();
}

void tst_passwordkeyring::putOlderKeyFile(const QTemporaryDir &profile)
{
    QFile file(keyFile(profile));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The key is 32 bytes long; a short or empty read of the test data stops here.
    QVERIFY(file.write(olderKey()) == 32);
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
}

// Looks up a name that is not stored, so the probe leaves nothing behind: Missing is the reply of
// a keyring that is there and was searched.
bool tst_passwordkeyring::keyringAnswers()
{
    return DesktopKeyring::read(PasswordProtector::keyringService(), QStringLiteral("no such profile"), 5s).status
        == DesktopKeyring::Status::Missing;
}

// Blocks for up to 10 seconds. A failed call comes back as an error message, so callers have to
// compare the type with ReplyMessage before they use the arguments.
QDBusMessage tst_passwordkeyring::callSecrets(const QString &interface, const QString &method,
                                              const QVariantList &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(SecretsService, SecretsPath, interface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
}

void tst_passwordkeyring::noKeyringOnTheBusKeepsTheKeyFile()
{
    PasswordProtector protector(keyFile(*m_profile));
    const QString stored = protector.protect(QStringLiteral("no keyring here"));
    QVERIFY(QFile::exists(keyFile(*m_profile)));
    // A desktop without a keyring is an ordinary case and not reported as a problem.
    QVERIFY(protector.keyringProblem().isEmpty());
    PasswordProtector fresh(keyFile(*m_profile));
    QCOMPARE(fresh.reveal(stored), QStringLiteral("no keyring here"));
    // This value was protected under another key, so the result must be empty and not garbage.
    QCOMPARE(fresh.reveal(OlderValue), std::nullopt);
}

void tst_passwordkeyring::newProfileKeepsItsKeyInTheKeyringOnly()
{
    PasswordProtector protector(keyFile(*m_profile));
    // The non-ASCII letter shows that the text survives its conversion to bytes and back.
    const QString stored = protector.protect(QStringLiteral("pässword"));
    QVERIFY(PasswordProtector::isProtected(stored));
    QVERIFY(!QFile::exists(keyFile(*m_profile)));
    QFile id(m_profile->filePath(PasswordProtector::profileIdFileName()));
    QVERIFY(id.open(QIODevice::ReadOnly));
    // The keyring entry is named by the id file in the profile folder, so losing that file would
    // lose the way to the key.
    QCOMPARE(protector.keyringKey(), QString::fromLatin1(id.readAll().trimmed()));
    const DesktopKeyring::Reply item =
        DesktopKeyring::read(PasswordProtector::keyringService(), protector.keyringKey(), 10s);
    QCOMPARE(item.status, DesktopKeyring::Status::Found);
    QCOMPARE(item.data.size(), 32);

    PasswordProtector fresh(keyFile(*m_profile));
    QCOMPARE(fresh.reveal(stored), QStringLiteral("pässword"));
    QVERIFY(fresh.keyringProblem().isEmpty());
    QVERIFY(!QFile::exists(keyFile(*m_profile)));
}

void tst_passwordkeyring::keyFileMovesIntoTheKeyring()
{
    putOlderKeyFile(*m_profile);
    QString stored;
    {
        PasswordProtector protector(keyFile(*m_profile));
        // Reading is enough to start the move; nothing has to be saved first.
        QCOMPARE(protector.reveal(OlderValue), OlderPassword);
        QVERIFY(!QFile::exists(keyFile(*m_profile)));
        const DesktopKeyring::Reply item =
            DesktopKeyring::read(PasswordProtector::keyringService(), protector.keyringKey(), 10s);
        QCOMPARE(item.status, DesktopKeyring::Status::Found);
        // The very same bytes have to arrive, as a new key could not read the values already
        // saved.
        QCOMPARE(item.data, olderKey());
        stored = protector.protect(QStringLiteral("saved after the move"));
    }
    // Reads values from before and after the move, which both depend on the one key now in the
    // keyring.
    PasswordProtector fresh(keyFile(*m_profile));
    QCOMPARE(fresh.reveal(OlderValue), OlderPassword);
    QCOMPARE(fresh.reveal(stored), QStringLiteral("saved after the move"));
    QVERIFY(!QFile::exists(keyFile(*m_profile)));
}

void tst_passwordkeyring::movedProfileFindsItsKey()
{
    QTemporaryDir parent;
    const QString before = parent.filePath(QStringLiteral("profile"));
    const QString after = parent.filePath(QStringLiteral("renamed"));
    QVERIFY(QDir().mkpath(before));
    QString stored;
    {
        PasswordProtector protector(before + u'/' + PasswordProtector::defaultKeyFileName());
        stored = protector.protect(QStringLiteral("still mine"));
        QVERIFY(!QFile::exists(before + u'/' + PasswordProtector::defaultKeyFileName()));
    }
    // The id travels inside the folder. An entry named after the path would not be found under the
    // new name.
    QVERIFY(QDir().rename(before, after));
    PasswordProtector moved(after + u'/' + PasswordProtector::defaultKeyFileName());
    QCOMPARE(moved.reveal(stored), QStringLiteral("still mine"));
    QVERIFY(moved.keyringProblem().isEmpty());
}

// As the send/receive run uses it: a thread of its own that runs no event loop.
void tst_passwordkeyring::workerThreadWithoutEventLoop()
{
    putOlderKeyFile(*m_profile);
    const QString path = keyFile(*m_profile);
    std::optional<QString> older;
    std::optional<QString> saved;
    // The protectors are made inside the thread, so their keyring calls start there and not in the
    // main thread.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        PasswordProtector protector(path);
        older = protector.reveal(OlderValue);
        PasswordProtector again(path);
        saved = again.reveal(again.protect(QStringLiteral("from the worker")));
    }));
    worker->start();
    // Blocks the main thread, whose event loop therefore cannot help; keyring access that needed
    // it would run into the 60 seconds.
    QVERIFY(worker->wait(60000));
    QCOMPARE(older, OlderPassword);
    QCOMPARE(saved, QStringLiteral("from the worker"));
    QVERIFY(!QFile::exists(path));
}

// Each run of the program and each of its threads makes its own protector; the first key of
// a profile must still be one key, or the values saved under the others are lost.
void tst_passwordkeyring::firstKeyMadeByManyAtOnceIsOneKey()
{
    const QString path = keyFile(*m_profile);
    constexpr int Count = 4;
    std::array<QString, Count> stored;
    std::vector<std::unique_ptr<QThread>> workers;
    for (int i = 0; i < Count; ++i) {
        // Each thread writes its own element of stored, so no lock is needed, and the values are
        // read only after every thread has been waited for.
        workers.emplace_back(QThread::create([&stored, path, i] {
            PasswordProtector protector(path);
            stored[i] = protector.protect(QStringLiteral("saved by %1").arg(i));
        }));
    }
    for (auto &worker : workers)
        worker->start();
    for (auto &worker : workers)
        QVERIFY(worker->wait(60000));
    // One protector has to read all four values. Had two threads kept different keys, at least one
    // value would come back empty.
    PasswordProtector fresh(path);
    for (int i = 0; i < Count; ++i)
        QCOMPARE(fresh.reveal(stored[i]), QStringLiteral("saved by %1").arg(i));
    QVERIFY(!QFile::exists(path));
}

void tst_passwordkeyring::lockedKeyringLosesNothing()
{
    QString inKeyring;
    {
        PasswordProtector protector(keyFile(*m_profile));
        inKeyring = protector.protect(QStringLiteral("kept in the keyring"));
    }
    // A second profile, still with its key file, for the case where the move itself is refused.
    QTemporaryDir older;
    putOlderKeyFile(older);

    // Locks the whole collection, so entries exist but cannot be read: unlike a missing keyring,
    // this must not be taken for a profile without a key.
    const QDBusMessage locked = callSecrets(QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"),
                                            {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(LoginCollection)})});
    QCOMPARE(locked.type(), QDBusMessage::ReplyMessage);

    QString savedWhileLocked;
    {
        PasswordProtector protector(keyFile(*m_profile));
        // Gives no value, and the problem text tells the user what to do about it.
        QCOMPARE(protector.reveal(inKeyring), std::nullopt);
        QVERIFY(protector.keyringProblem().contains(QLatin1String("unlock it")));
        // A save has to go somewhere: into a key file, never over the key the keyring holds.
        savedWhileLocked = protector.protect(QStringLiteral("saved while locked"));
        QVERIFY(QFile::exists(keyFile(*m_profile)));
        QVERIFY(protector.keyringProblem().contains(QLatin1String("locked")));
        // The problem text is meant to be shown, so the password being saved must not turn up in
        // it.
        QVERIFY(!protector.keyringProblem().contains(QLatin1String("saved while locked")));
    }
    {
        // An older key file is not moved into a keyring that will not take it.
        PasswordProtector protector(keyFile(older));
        QCOMPARE(protector.reveal(OlderValue), OlderPassword);
        QVERIFY(QFile::exists(keyFile(older)));
    }

    const QDBusMessage session = callSecrets(QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession"),
                                             {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    QCOMPARE(session.type(), QDBusMessage::ReplyMessage);
    // OpenSession replies with the algorithm's output at index 0 and the session path at index 1.
    // The secret has to name that session.
    const ServiceSecret master{session.arguments().at(1).value<QDBusObjectPath>(), {}, KeyringPassword,
                               QStringLiteral("text/plain")};
    // Uses gnome-keyring's own interface because it takes the password directly, while the
    // standard Unlock may ask through a prompt that nobody here would answer. The next test also
    // relies on the collection being open again.
    const QDBusMessage unlocked =
        callSecrets(QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                    QStringLiteral("UnlockWithMasterPassword"),
                    {QVariant::fromValue(QDBusObjectPath(LoginCollection)), QVariant::fromValue(master)});
    QCOMPARE(unlocked.type(), QDBusMessage::ReplyMessage);

    // Unlocked again, both keys are at hand and each value reads; the file stays for the
    // value saved under it.
    PasswordProtector protector(keyFile(*m_profile));
    // This value and the next are under different keys, one in the keyring and one in the file, so
    // a protector that stopped at the first key would read just one of them.
    QCOMPARE(protector.reveal(inKeyring), QStringLiteral("kept in the keyring"));
    QCOMPARE(protector.reveal(savedWhileLocked), QStringLiteral("saved while locked"));
    QVERIFY(QFile::exists(keyFile(*m_profile)));
    QVERIFY(protector.keyringProblem().isEmpty());
}

void tst_passwordkeyring::silentKeyringDoesNotHoldUpAndLosesNothing()
{
    putOlderKeyFile(*m_profile);
    QTemporaryDir newProfile;
    const pid_t keyring = pid_t(m_keyring.processId());
    // A stopped daemon keeps its name on the bus but never replies, so calls to it end only by
    // their time limit.
    QCOMPARE(::kill(keyring, SIGSTOP), 0);
    // The checks below return early on failure; the guard then still wakes the daemon for what
    // follows.
    auto resume = qScopeGuard([keyring] { ::kill(keyring, SIGCONT); });

    QString savedWhileSilent;
    {
        PasswordProtector protector(keyFile(*m_profile));
        // Shortens the wait for a keyring that is known to stay silent.
        protector.setKeyringWait(1s);
        QCOMPARE(protector.reveal(OlderValue), OlderPassword);
        QVERIFY(QFile::exists(keyFile(*m_profile)));
        QVERIFY(protector.keyringProblem().contains(QLatin1String("did not answer")));

        PasswordProtector fresh(keyFile(newProfile));
        fresh.setKeyringWait(1s);
        // A new profile has no key yet, so one is made and kept in a file rather than letting the
        // save fail.
        savedWhileSilent = fresh.protect(QStringLiteral("saved while silent"));
        QVERIFY(QFile::exists(keyFile(newProfile)));
    }

    // From here the signal is sent by hand, so that its result can be checked.
    resume.dismiss();
    QCOMPARE(::kill(keyring, SIGCONT), 0);
    // The daemon may first have to work through requests that piled up while it was stopped, so
    // the probe is repeated until it answers.
    QTRY_VERIFY_WITH_TIMEOUT(keyringAnswers(), 30000);

    // Back again: each key file moves into the keyring and every value still reads.
    PasswordProtector older(keyFile(*m_profile));
    QCOMPARE(older.reveal(OlderValue), OlderPassword);
    QVERIFY(!QFile::exists(keyFile(*m_profile)));
    PasswordProtector saved(keyFile(newProfile));
    // The key made during the silence has to be the one that moves; a fresh key in the keyring
    // would lose this value.
    QCOMPARE(saved.reveal(savedWhileSilent), QStringLiteral("saved while silent"));
    QVERIFY(!QFile::exists(keyFile(newProfile)));
}

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet(PrivateBusMarker)) {
        // Runs itself again on a private session bus that ends with it; the keyring it starts
        // goes with the bus, and with the test.
        qputenv(PrivateBusMarker, "1");
        // These are arrays and not string literals because execvp() takes pointers to non-const
        // characters.
        static char launcher[] = "dbus-run-session";
        static char config[] = "--config-file=" KORVO_TEST_DATA_DIR "/keyring/session-bus.conf";
        // Ends the launcher's own options, so that those meant for the test, copied after it, are
        // not taken as the launcher's.
        static char separator[] = "--";
        std::vector<char *> arguments{launcher, config, separator};
        arguments.insert(arguments.end(), argv, argv + argc);
        // execvp() finds the end of the list by this null pointer.
        arguments.push_back(nullptr);
        ::execvp(launcher, arguments.data());
        // Reached only if the launcher could not be started, since a successful exec does not
        // return. The run then ends with an error instead of going on with the user's own bus.
        std::perror("dbus-run-session");
        return 1;
    }
    QCoreApplication app(argc, argv);
    tst_passwordkeyring test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_passwordkeyring.moc"
