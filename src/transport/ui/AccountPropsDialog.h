#pragma once

#include "transport/ui/AccountWindowContext.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

// TfrmAccountProps ("Mail account"): every field of one account on five pages. Opened with
// an account ID, or -1 for a new account. The record is read and written on a pool thread,
// since the passwords may wait for the desktop keyring.
class TfrmAccountProps : public QDialog
{
    Q_OBJECT
public:
    TfrmAccountProps(const AccountWindowContext &context, int accountId, QWidget *parent = nullptr);
    ~TfrmAccountProps() override;

    // The saved account's ID once the dialog closed with OK.
    int accountId() const { return m_account.id; }
    // True while the record is read or written; OK waits for it.
    bool isBusy() const { return m_busy; }

    void accept() override;

private:
    QWidget *createGeneralPage();
    QWidget *createServersPage();
    QWidget *createIncomingPage();
    QWidget *createOutgoingPage();
    QWidget *createConnectionPage();

    void showRecord();
    AccountRecord recordFromControls() const;
    void cbServerTypeChange();
    void cbOutAuthClick();
    void rbConnectionClick();
    void securityChanged(bool incoming);
    void btnTestSettingsClick();
    void setBusy(bool busy);

    AccountWindowContext m_context;
    AccountRecord m_account;
    bool m_busy = false;
    QString m_shownType;
    int m_shownInSecurity = 0;
    int m_shownOutSecurity = 0;

    QTabWidget *m_pages;
    QLineEdit *m_edAccountName;
    QCheckBox *m_cbActive;
    QLineEdit *m_edUserName;
    QLineEdit *m_edUserOrg;
    QLineEdit *m_edUserMail;
    QLineEdit *m_edUserReply;
    QComboBox *m_cbServerType;
    QFormLayout *m_incomingForm;
    QLabel *m_lblInHeading;
    QLineEdit *m_edPOPServer;
    QLineEdit *m_edPOPAccount;
    QLineEdit *m_edPOPPassword;
    QCheckBox *m_cbPOPRememberPassw;
    QLineEdit *m_edInInboxName;
    QCheckBox *m_cbHotmailMoveDlToDel;
    QComboBox *m_cbInSecurity;
    QSpinBox *m_edInPort;
    QFormLayout *m_outgoingForm;
    QLabel *m_lblOutHeading;
    QLineEdit *m_edSMTPServer;
    QCheckBox *m_cbOutAuth;
    QLineEdit *m_edOutUsername;
    QLineEdit *m_edOutPassword;
    QComboBox *m_cbOutSecurity;
    QSpinBox *m_edOutPort;
    QRadioButton *m_rbLAN;
    QRadioButton *m_rbRAS;
    QComboBox *m_cbRAS;
    QLabel *m_lblRAS;
    QPushButton *m_btnTestSettings;
    QLabel *m_lblTestResult;
    QDialogButtonBox *m_buttons;
    AccountServerTester *m_tester;
};

// The security choices of a direction, in SecurityMode order.
void fillSecurityChoices(QComboBox *box);
