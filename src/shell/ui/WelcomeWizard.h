#pragma once

#include <QDialog>

#include <functional>

struct Settings;
class QCheckBox;
class QComboBox;
class QPushButton;
class QStackedWidget;
class TKorvoWizard;

// TfrmWizWelcome: the first-run wizard. Its Finish makes KorvoMail the desktop's mail
// client and message-file handler as the user chose and stores the spam choice.
class TfrmWizWelcome : public QDialog
{
    Q_OBJECT
public:
    // `accountWizard` runs the account wizard and tells whether an account was made;
    // without it the account page's button is disabled.
    TfrmWizWelcome(Settings &settings, std::function<bool()> accountWizard,
                   QWidget *parent = nullptr);

    // True when an account was created or the user asked not to see the wizard again.
    bool wizardDone() const;
    TKorvoWizard *wizard() const { return m_wizard; }

private:
    void Finish();

    Settings &m_settings;
    std::function<bool()> m_accountWizard;
    TKorvoWizard *m_wizard;
    QStackedWidget *m_pages;
    QCheckBox *m_defaultClient;
    QCheckBox *m_associateExt;
    QCheckBox *m_notShow;
    QComboBox *m_spam;
    QPushButton *m_accountButton;
    bool m_accountCreated = false;
};
