#include "transport/ui/AccountWindowContext.h"

#include "shell/KorvoError.h"
#include "shell/SysVar.h"
#include "transport/CertificatePins.h"
#include "transport/ui/CertificatePrompt.h"

#include <QMessageBox>

#include <QtConcurrent/QtConcurrentRun>

AccountServerTester::AccountServerTester(QObject *parent) : QObject(parent)
{
    connect(&m_watcher, &QFutureWatcher<AccountServerCheck>::finished, this, [this] {
        if (m_watcher.future().resultCount() > 0)
            emit finished(m_watcher.result());
    });
}

AccountServerTester::~AccountServerTester()
{
    abort();
    m_watcher.waitForFinished();
}

void AccountServerTester::start(const AccountRecord &account, const Settings &settings,
                                const QList<QSslCertificate> &extraCa, const SettingsConnectionSource &database)
{
    if (isRunning())
        return;
    m_abort = std::make_shared<std::atomic<bool>>(false);
    m_watcher.setFuture(QtConcurrent::run([account, settings, extraCa, database, abort = m_abort] {
        QList<CertificatePin> pins;
        // Without the pins the test only asks again about a certificate trusted before.
        try {
            if (database && !account.name.isEmpty())
                pins = loadCertificatePins(database(), account.name);
        } catch (const KorvoError &) {
        }
        return checkAccountServers(account, settings, extraCa, abort.get(), pins);
    }));
}

bool AccountServerTester::offerTrust(const AccountServerCheck &check, const QString &accountName,
                                     const SettingsConnectionSource &database, QWidget *parent)
{
    bool pinned = false;
    QByteArray trusted;
    for (const ServerCheckResult *result : {&check.incoming, &check.outgoing}) {
        if (!result->untrusted || !database || accountName.isEmpty())
            continue;
        const UntrustedCertificate &certificate = *result->untrusted;
        // Both servers often share one certificate: one question for it.
        if (certificate.fingerprint() != trusted && !AskCertificateTrust(accountName, certificate, parent))
            continue;
        try {
            saveCertificatePin(database(), accountName, certificate);
            trusted = certificate.fingerprint();
            pinned = true;
        } catch (const KorvoError &e) {
            QMessageBox::warning(parent, QStringLiteral("Korvo Mail"), e.message());
        }
    }
    return pinned;
}

void AccountServerTester::abort()
{
    if (m_abort)
        *m_abort = true;
}

QString AccountServerTester::report(const AccountServerCheck &check)
{
    QStringList lines;
    for (const ServerCheckResult *result : {&check.incoming, &check.outgoing})
        if (result->tested)
            lines << result->text;
    if (lines.isEmpty())
        return QStringLiteral("The Hotmail service is checked when mail is received.");
    return lines.join(QLatin1Char('\n'));
}
