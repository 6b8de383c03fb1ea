#pragma once

#include "reading/MailStatusChoice.h"

#include <QDialog>
#include <QList>

class QCheckBox;
class TDM1;

// The mail status dialog (caption "Mail status"): seven boxes for the status bits of the
// selected messages; OK sets or clears, on every one of them, the bits whose box the user
// clicked, through the store (which keeps the unread counts right).
class TfrmMailStatus : public QDialog
{
    Q_OBJECT

public:
    // From this many messages on, a progress window with a cancel button shows the work.
    static constexpr int kProgressFrom = 26;

    TfrmMailStatus(TDM1 &dm, const QList<qint64> &messageIds, QWidget *parent = nullptr);

    // Shows the dialog for the messages; true when OK was pressed.
    static bool run(TDM1 &dm, const QList<qint64> &messageIds, QWidget *parent);

    const MailStatusChoice &choice() const { return m_choice; }

    void accept() override;

private:
    void boxClicked(QCheckBox *box, int bit);
    // Applies the changed boxes to every message; a message that is gone is left out, and
    // the first error met is shown once the others are done.
    void applyChanges();

    TDM1 &m_dm;
    QList<qint64> m_ids;
    MailStatusChoice m_choice;
};
