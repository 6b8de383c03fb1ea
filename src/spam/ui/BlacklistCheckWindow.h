#pragma once

#include "spam/Blackhole.h"

#include <QDialog>
#include <QFutureWatcher>

#include <atomic>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class TDM1;
class TfrmMain;

// TfrmBlacklistCheck, "Blacklist check": an IP address, or a host name resolved to its first
// IPv4 address, looked up in every active blacklist. The name is resolved and the lists are
// asked on threads of their own; the window only shows what they report.
class TfrmBlacklistCheck : public QDialog
{
    Q_OBJECT
public:
    TfrmBlacklistCheck(std::shared_ptr<BlacklistHostTable> table, const DnsServerAddress &server, int timeoutMs,
                       std::function<QString(int listId)> listName, QWidget *parent = nullptr);
    ~TfrmBlacklistCheck() override;

    bool isChecking() const;
    void Check();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void checkAddress(const QString &address);
    void Finished();
    void Stop();

    std::shared_ptr<BlacklistHostTable> m_table;
    DnsServerAddress m_server;
    int m_timeoutMs;
    std::function<QString(int)> m_listName;
    QLineEdit *edAddress;
    QPushButton *btnCheck;
    QListWidget *lbResult;
    QLabel *lblChecking;
    QFutureWatcher<std::optional<QString>> m_resolving;
    std::shared_ptr<std::atomic<bool>> m_cancelResolve;
    TBlackholeThread *m_thread = nullptr;
};

// The main window's "Blacklist check" command: one window at a time, not modal.
void installSpamWindows(TfrmMain &frmMain, TDM1 &dm);
