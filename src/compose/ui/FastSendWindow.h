#pragma once

#include "compose/OutgoingQueue.h"

#include <QDialog>
#include <QFutureWatcher>

#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;
class TDM1;
class TRulesExec;
struct Settings;

// TfrmFastSend, "Send to": a stored message sent again to other recipients, from the default
// account, with its other header fields and its body as they were.
class TfrmFastSend : public QDialog
{
    Q_OBJECT
public:
    using RecipientPicker = std::function<QString(QWidget *parent)>;

    TfrmFastSend(TDM1 &dm, const Settings &settings, QWidget *parent = nullptr);
    // Reads the stored message; false (after "Can not find the mail!") when it is gone.
    bool Load(qint64 messageId);
    void setRecipientPicker(RecipientPicker picker) { m_picker = std::move(picker); }

    // Opens the window modally for the message, unless it is gone, after the rule engine's
    // cache of answers by rule id (when there is an engine) is forgotten.
    static void Execute(TDM1 &dm, const Settings &settings, TRulesExec *rules, qint64 messageId,
                        RecipientPicker picker, QWidget *parent);

private:
    void Send(bool now);
    void PickRecipient();
    bool Refuse(const QString &text, QWidget *focus);

    TDM1 &m_dm;
    const Settings &m_settings;
    std::optional<AccountRecord> m_account;
    QByteArray m_stored;
    int m_priority = 3;
    bool m_attachment = false;
    RecipientPicker m_picker;
    QLineEdit *edFrom;
    QComboBox *cbTo;
    QLineEdit *edSubject;
    QPushButton *btnTo;
};
