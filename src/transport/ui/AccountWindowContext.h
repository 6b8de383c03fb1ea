#pragma once

#include "transport/AccountEditing.h"
#include "transport/AccountServerCheck.h"

#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class QWidget;
struct Settings;

// What the account windows need of the running program.
struct AccountWindowContext
{
    SettingsConnectionSource database;   // the calling thread's settings connection
    QString keyFilePath;                 // the profile's password key file
    const Settings *settings = nullptr;
    QStringList phonebook;               // dial-up entries; this system offers none
    QList<QSslCertificate> extraCaCertificates; // trusted by "Test settings" beside the system's
};

// Runs "Test settings" for one account on a pool thread, with Abort. Destroying it aborts
// the test and waits the fraction of a second the connection needs to notice.
class AccountServerTester : public QObject
{
    Q_OBJECT
public:
    explicit AccountServerTester(QObject *parent = nullptr);
    ~AccountServerTester() override;

    bool isRunning() const { return m_watcher.isRunning(); }
    // The certificates the user trusted for the account are read from `database` first.
    void start(const AccountRecord &account, const Settings &settings, const QList<QSslCertificate> &extraCa,
               const SettingsConnectionSource &database);
    void abort();

    // The lines to show for a finished test.
    static QString report(const AccountServerCheck &check);
    // After a test that met certificates no CA vouches for: asks about each, and pins those the
    // user trusts to the account. True when one was pinned, so that the test is worth running again.
    static bool offerTrust(const AccountServerCheck &check, const QString &accountName,
                           const SettingsConnectionSource &database, QWidget *parent);

signals:
    void finished(const AccountServerCheck &check);

private:
    QFutureWatcher<AccountServerCheck> m_watcher;
    std::shared_ptr<std::atomic<bool>> m_abort;
};
