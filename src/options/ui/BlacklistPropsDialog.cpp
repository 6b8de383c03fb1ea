/*
 * Edits one blacklist row in a modal dialog. The constructor copies the row into the controls,
 * accept refuses to close while the name or the address is blank, and row() lays the control
 * values over the copy taken at the start. Edit ties these together and writes to the caller's row
 * after OK alone.
 */
#include "options/ui/BlacklistPropsDialog.h"

#include "store/StoreSchema.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
int blacklistWidth(const char *field)
{
    // The widths come from the store's schema, so the boxes take no more than the columns are
    // declared to hold. The field is dereferenced directly: pass only names that BlacklistHosts
    // has.
    return StoreSchema::table(QStringLiteral("BlacklistHosts")).field(QLatin1String(field))->width;
}
} // namespace

TfrmBlacklistProps::TfrmBlacklistProps(const BlacklistRow &row, QWidget *parent)
    : QDialog(parent), m_row(row), m_edName(new QLineEdit(row.name, this)), m_edAddress(new QLineEdit(row.address, this)),
      m_edURL(new QLineEdit(row.url, this)), m_edCount(new QSpinBox(this))
{
    setObjectName(QStringLiteral("frmBlacklistProps"));
    setWindowTitle(QStringLiteral("Blacklist properties"));
    m_edName->setObjectName(QStringLiteral("edName"));
    m_edName->setMaxLength(blacklistWidth("Name"));
    m_edAddress->setObjectName(QStringLiteral("edAddress"));
    m_edAddress->setMaxLength(blacklistWidth("Address"));
    m_edURL->setObjectName(QStringLiteral("edURL"));
    m_edURL->setMaxLength(blacklistWidth("URL"));
    m_edCount->setObjectName(QStringLiteral("edCount"));
    // The range must come before the value: a new spin box ends at 99 and would cut a higher
    // count.
    m_edCount->setRange(0, std::numeric_limits<int>::max());
    m_edCount->setValue(row.blockCount);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("&Name:"), m_edName);
    form->addRow(QStringLiteral("&DNS address:"), m_edAddress);
    form->addRow(QStringLiteral("Homepage &URL:"), m_edURL);
    form->addRow(QStringLiteral("&Hit count:"), m_edCount);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TfrmBlacklistProps::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(380);
}

BlacklistRow TfrmBlacklistProps::row() const
{
    // Starting from the copy keeps what the dialog does not show: the ID, the active mark and the
    // changed flag.
    BlacklistRow row = m_row;
    row.name = m_edName->text().trimmed();
    row.address = m_edAddress->text().trimmed();
    row.url = m_edURL->text().trimmed();
    row.blockCount = m_edCount->value();
    return row;
}

void TfrmBlacklistProps::accept()
{
    // The name is tested first, so with both blank the focus goes there; the homepage may stay
    // empty. Blanks alone count as missing, since row() trims them away.
    QLineEdit *missing = m_edName->text().trimmed().isEmpty() ? m_edName
                         : m_edAddress->text().trimmed().isEmpty() ? m_edAddress : nullptr;
    if (missing) {
        QMessageBox::warning(this, windowTitle(), QStringLiteral("Required value is missing."));
        missing->setFocus();
        return;
    }
    QDialog::accept();
}

bool TfrmBlacklistProps::Edit(QWidget *parent, BlacklistRow *row)
{
    TfrmBlacklistProps dialog(*row, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *row = dialog.row();
    return true;
}
