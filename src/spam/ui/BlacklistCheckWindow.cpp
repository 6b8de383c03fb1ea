/*
 * Lets the user type an address and see which blacklists hold it, with the lookups done on other
 * threads. Check takes a dotted address straight to checkAddress; a host name first goes through a
 * background lookup whose finished handler passes the address on. A TBlackholeThread then reports
 * the hits and an end mark, on which Finished restores the window. Stop cancels whichever stage is
 * running, and both closing and destruction go through it.
 */
#include "spam/ui/BlacklistCheckWindow.h"

#include "shell/Diverse.h"
#include "shell/ui/MainWindow.h"
#include "store/DM.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace {

// The fixed time-out of one blacklist query.
constexpr int BlacklistTimeoutMs = 500;

} // namespace

TfrmBlacklistCheck::TfrmBlacklistCheck(std::shared_ptr<BlacklistHostTable> table, const DnsServerAddress &server,
                                       int timeoutMs, std::function<QString(int)> listName, QWidget *parent)
    : QDialog(parent), m_table(std::move(table)), m_server(server), m_timeoutMs(timeoutMs),
      m_listName(std::move(listName)), edAddress(new QLineEdit(this)), btnCheck(new QPushButton(tr("&Check"), this)),
      lbResult(new QListWidget(this)), lblChecking(new QLabel(QStringLiteral(" Checking..."), this))
{
    setObjectName(QStringLiteral("frmBlacklistCheck"));
    setWindowTitle(QStringLiteral("Blacklist check"));
    edAddress->setObjectName(QStringLiteral("edAddress"));
    btnCheck->setObjectName(QStringLiteral("btnCheck"));
    btnCheck->setDefault(true);
    lbResult->setObjectName(QStringLiteral("lbResult"));
    lbResult->setAccessibleName(tr("Result"));
    lblChecking->setObjectName(QStringLiteral("lblChecking"));
    lblChecking->hide();
    auto *label = new QLabel(QStringLiteral("IP or &Address:"), this);
    label->setBuddy(edAddress);
    auto *close = new QPushButton(tr("C&lose"), this);
    close->setObjectName(QStringLiteral("btnClose"));

    auto *input = new QHBoxLayout;
    input->addWidget(label);
    input->addWidget(edAddress, 1);
    input->addWidget(btnCheck);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(lblChecking);
    bottom->addStretch(1);
    bottom->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(input);
    layout->addWidget(lbResult, 1);
    layout->addLayout(bottom);
    resize(460, 300);

    connect(btnCheck, &QPushButton::clicked, this, &TfrmBlacklistCheck::Check);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    // The watcher belongs to the window's thread, so this handler runs there and may touch the
    // widgets. An empty result covers a name without an IPv4 address and a time-out alike.
    connect(&m_resolving, &QFutureWatcher<std::optional<QString>>::finished, this, [this] {
        const std::optional<QString> address = m_resolving.result();
        if (!address) {
            lblChecking->hide();
            btnCheck->setEnabled(true);
            QMessageBox::critical(this, windowTitle(), QStringLiteral("Can not resolve address."));
            return;
        }
        checkAddress(*address);
    });
}

TfrmBlacklistCheck::~TfrmBlacklistCheck()
{
    // The workers must have ended before the members of the window are destroyed.
    Stop();
}

bool TfrmBlacklistCheck::isChecking() const
{
    return m_resolving.isRunning() || m_thread;
}

void TfrmBlacklistCheck::Check()
{
    const QString text = edAddress->text().trimmed();
    // A check already running finishes first; its results would mix with the new ones.
    if (text.isEmpty() || isChecking())
        return;
    lbResult->clear();
    lblChecking->show();
    btnCheck->setEnabled(false);
    if (IsIPv4Address(text)) {
        checkAddress(text);
        return;
    }
    if (m_server.isEmpty()) {
        lblChecking->hide();
        btnCheck->setEnabled(true);
        QMessageBox::critical(this, windowTitle(), QStringLiteral("Can not find address of DNS server"));
        return;
    }
    // Each lookup gets a flag of its own, shared with the worker, so one set by an earlier Stop
    // can not cancel a new lookup.
    m_cancelResolve = std::make_shared<std::atomic<bool>>(false);
    // Everything the worker needs is captured by value, so it does not touch the window. The
    // resolver is made inside the worker because firstAddress blocks until the lookup ends.
    m_resolving.setFuture(QtConcurrent::run([server = m_server, timeout = m_timeoutMs, text, cancel = m_cancelResolve] {
        BlacklistResolver resolver(server, timeout);
        return resolver.firstAddress(text, [cancel] { return cancel->load(); });
    }));
}

void TfrmBlacklistCheck::checkAddress(const QString &address)
{
    lbResult->addItem(QStringLiteral("Checking IP ") + address);
    m_thread = new TBlackholeThread(m_table, m_server, true, {address + u','}, m_timeoutMs, this);
    // With the window as context object, the results are handled on its thread. An entry equal to
    // BlackholeFinished is the end mark; for any other entry the list id names the blacklist that
    // was hit.
    connect(m_thread, &TBlackholeThread::blackholeResult, this, [this](int entry, int listId) {
        if (entry == TBlackholeThread::BlackholeFinished)
            Finished();
        else
            lbResult->addItem(QStringLiteral("Blacklisted by: ") + m_listName(listId));
    });
    m_thread->start();
}

void TfrmBlacklistCheck::Finished()
{
    // The "Checking IP" line is already in the list, so a count of 1 means that no hit was added.
    if (lbResult->count() <= 1)
        lbResult->addItem(QStringLiteral("No blacklist entries found"));
    lblChecking->hide();
    btnCheck->setEnabled(true);
    if (m_thread) {
        // The end mark may arrive before the thread has left its run, so it is waited for. It is
        // released with deleteLater because this method is called from one of its own signals.
        // Clearing the pointer lets isChecking turn false.
        m_thread->wait();
        m_thread->deleteLater();
        m_thread = nullptr;
    }
}

void TfrmBlacklistCheck::Stop()
{
    // The lookup is told to give up before it is waited for, which keeps the wait on the window's
    // thread short.
    if (m_cancelResolve)
        m_cancelResolve->store(true);
    m_resolving.waitForFinished();
    if (m_thread) {
        // Disconnecting first keeps hits sent from here on out of the list.
        m_thread->disconnect(this);
        m_thread->requestInterruption();
        m_thread->wait();
        // A QThread must not be running when it is deleted; the wait above sees to that.
        delete m_thread;
        m_thread = nullptr;
    }
}

void TfrmBlacklistCheck::closeEvent(QCloseEvent *event)
{
    // Stop cuts off the thread's signals, so the idle state that Finished would restore is set
    // here.
    Stop();
    lblChecking->hide();
    btnCheck->setEnabled(true);
    QDialog::closeEvent(event);
}

void installSpamWindows(TfrmMain &frmMain, TDM1 &dm)
{
    // Shared so that the hook keeps it between calls; the QPointer turns null once the window is
    // deleted. The hook holds frmMain and dm by reference, so both must outlive it.
    auto window = std::make_shared<QPointer<TfrmBlacklistCheck>>();
    frmMain.hooks().blacklistCheck = [&frmMain, &dm, window] {
        if (*window) {
            (*window)->raise();
            (*window)->activateWindow();
            return;
        }
        TDM1 *data = &dm;
        auto table = std::make_shared<SqlBlacklistHostTable>([data] { return data->settingsConnection(); });
        // The lambda shares ownership of the table, which therefore lives as long as the window
        // can ask for names.
        auto listName = [table](int id) { return table->nameOf(id); };
        // The server is worked out at each opening, so a changed override counts from the next
        // window on.
        auto *check = new TfrmBlacklistCheck(table, blacklistDnsServer(blacklistDnsOverride(frmMain.settings())),
                                             BlacklistTimeoutMs, listName, &frmMain);
        check->setAttribute(Qt::WA_DeleteOnClose);
        check->setWindowFlag(Qt::Window);
        *window = check;
        check->show();
    };
    frmMain.updateActions();
}
