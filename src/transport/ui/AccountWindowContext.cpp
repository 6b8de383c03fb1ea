#include "transport/ui/AccountWindowContext.h"

#include "shell/SysVar.h"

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

void AccountServerTester::start(const TAccountRecord &account, const Settings &settings,
                                const QList<QSslCertificate> &extraCa)
{
    if (isRunning())
        return;
    m_abort = std::make_shared<std::atomic<bool>>(false);
    m_watcher.setFuture(QtConcurrent::run([account, settings, extraCa, abort = m_abort] {
        return CheckAccountServers(account, settings, extraCa, abort.get());
    }));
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
