#pragma once

#include "transport/ui/AccountWindowContext.h"

#include <QDialog>
#include <QHash>

#include <functional>

class QButtonGroup;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// TfrmAccounts ("Mail accounts"): the accounts with their default mark. New, Edit and
// Delete write at once; the default marks only on OK, which also rebuilds the account
// cache through `accountsChanged`.
class TfrmAccounts : public QDialog
{
    Q_OBJECT
public:
    TfrmAccounts(const AccountWindowContext &context, std::function<void()> accountsChanged,
                 QWidget *parent = nullptr);

    void accept() override;

private:
    enum Column { ColActive, ColName, ColConnection, ColDefault };

    void Reload(int selectId);
    void AddRow(const AccountListRow &row);
    int selectedId() const;
    void UpdateButtons();
    void defaultClicked(int row);
    void btnNewClick();
    void btnEditClick();
    void btnDeleteClick();
    void showError(const QString &text);

    AccountWindowContext m_context;
    std::function<void()> m_accountsChanged;
    QList<AccountListRow> m_rows;
    QHash<int, bool> m_storedDefault;  // the marks as the table holds them
    int m_pendingDefault = 0;          // the account marked here, 0 when none was
    QTreeWidget *m_vstAccounts;
    QButtonGroup *m_defaults;
    QPushButton *m_btnNew;
    QPushButton *m_btnEdit;
    QPushButton *m_btnDelete;
};
