#pragma once

#include <QDialog>

#include <optional>

class QLineEdit;
class TransferHandOff;

// The password prompt of a run whose account keeps no password (caption "Password").
class TfrmPassword : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmPassword(const QString &accountName, QWidget *parent = nullptr);

    QString password() const;

private:
    QLineEdit *m_edPassword;
};

// Shows the prompt for the account; nothing when the user cancels. Main thread only.
std::optional<QString> AskAccountPassword(const QString &accountName, QWidget *parent = nullptr);

// Answers every password request of the hand-off with the prompt, on parent's (the main) thread.
void connectPasswordPrompt(TransferHandOff &handOff, QWidget *parent);
