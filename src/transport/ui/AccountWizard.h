#pragma once

#include "transport/ui/AccountWindowContext.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class TKorvoWizard;

// TfrmWizAccount ("New account"): a new account in six steps. Finish saves it (on a pool
// thread, for the keyring) and makes it the default when it is the only account.
class TfrmWizAccount : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmWizAccount(const AccountWindowContext &context, QWidget *parent = nullptr);
    ~TfrmWizAccount() override;

    // The new account's ID once the wizard closed with OK.
    int accountId() const { return m_accountId; }
    TKorvoWizard *wizard() const { return m_wizard; }

private:
    QWidget *createNamePage();
    QWidget *createMailAddressPage();
    QWidget *createServerTypePage();
    QWidget *createServersPage();
    QWidget *createAccountNamePage();
    QWidget *createConnectionPage();

    // Enables Next as the page in front requires.
    void updateNext();
    void serverTypeChanged();
    bool checkAccountName();
    AccountRecord record() const;
    void finish();

    AccountWindowContext m_context;
    int m_accountId = 0;
    bool m_saving = false;

    QStackedWidget *m_pages;
    TKorvoWizard *m_wizard;
    QPushButton *m_btnBack;
    QPushButton *m_btnNext;
    QLineEdit *m_edUserName;
    QLineEdit *m_edMailAddress;
    QComboBox *m_cbServerType;
    QCheckBox *m_cbHotmailMoveDlToDel;
    QLabel *m_lblHotmailDeleted;
    QLabel *m_lblServersText;
    QFormLayout *m_serverForm;
    QLineEdit *m_edPOPServer;
    QLineEdit *m_edPOPAccount;
    QLabel *m_lblPopPassword;
    QLineEdit *m_edPopPassword;
    QCheckBox *m_cbPOPRememberPassw;
    QLineEdit *m_edSMTPServer;
    QComboBox *m_cbInSecurity;
    QComboBox *m_cbOutSecurity;
    QLineEdit *m_edAccountName;
    QRadioButton *m_rbLAN;
    QRadioButton *m_rbRAS;
    QComboBox *m_cbRAS;
    QPushButton *m_btnTestSettings;
    QLabel *m_lblTestResult;
    AccountServerTester *m_tester;
};
