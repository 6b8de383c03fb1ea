/*
 * Shows the spam filters as rows of a tree and writes the user's changes back to the process-wide
 * settings and the options file. The window works on m_filters, a copy taken at opening, and
 * relies on row n of the tree standing for entry n of it. Edits of value and points pass through
 * ItemChanged into the process-wide settings, while accept adds the check marks and saves the
 * result. m_filling keeps the window's own cell updates from being taken for edits.
 */
#include "spam/ui/SpamFiltersWindow.h"

#include "shell/KorvoError.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <QStyledItemDelegate>

#include <algorithm>

namespace {

// Only the value (of a filter that has one) and the points are edited in place.
class FilterCellEditors : public QStyledItemDelegate
{
public:
    FilterCellEditors(const QList<TJunksiftData> &filters, QObject *parent)
        : QStyledItemDelegate(parent), m_filters(filters)
    {
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // For a row out of range value() gives a default entry, whose HasValue is false, so no
        // value editor opens there.
        const bool editable = index.column() == TfrmSpamFilters::ColPoints
                              || (index.column() == TfrmSpamFilters::ColValue && m_filters.value(index.row()).HasValue);
        // The editable flag covers a whole row, so single columns are closed here: with a null
        // editor the view opens none.
        return editable ? QStyledItemDelegate::createEditor(parent, option, index) : nullptr;
    }

private:
    // A reference to the window's own list, not a copy: the list must stay alive while cells can
    // be edited.
    const QList<TJunksiftData> &m_filters;
};

} // namespace

TfrmSpamFilters::TfrmSpamFilters(const QString &profileFolder, QWidget *parent)
    : QDialog(parent), m_profileFolder(profileFolder), m_filters(spamFilterSettings()),
      m_vstFilters(new QTreeWidget(this))
{
    setObjectName(QStringLiteral("frmSpamFilters"));
    setWindowTitle(QStringLiteral("Spam filters"));
    m_vstFilters->setObjectName(QStringLiteral("vstFilters"));
    m_vstFilters->setHeaderLabels({QStringLiteral("Filter"), QStringLiteral("Value"), QStringLiteral("Points")});
    m_vstFilters->setRootIsDecorated(false);
    m_vstFilters->setAllColumnsShowFocus(true);
    m_vstFilters->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                  | QAbstractItemView::SelectedClicked);
    m_vstFilters->header()->resizeSection(ColFilter, 420);
    m_vstFilters->header()->resizeSection(ColValue, 200);
    m_vstFilters->header()->setStretchLastSection(true);

    m_filling = true;
    for (const TJunksiftData &filter : std::as_const(m_filters)) {
        auto *item = new QTreeWidgetItem(m_vstFilters, {filter.Name, filter.Value, QString::number(filter.Points)});
        item->setToolTip(ColFilter, filter.Name);
        // Every box opens checked; OK stores the marks as they are then.
        item->setCheckState(ColFilter, Qt::Checked);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsEditable);
    }
    m_filling = false;
    connect(m_vstFilters, &QTreeWidget::itemChanged, this, &TfrmSpamFilters::ItemChanged);
    m_vstFilters->setItemDelegate(new FilterCellEditors(m_filters, m_vstFilters));
    if (m_vstFilters->topLevelItemCount() > 0)
        m_vstFilters->setCurrentItem(m_vstFilters->topLevelItem(0));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TfrmSpamFilters::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_vstFilters, 1);
    layout->addWidget(buttons);
    resize(760, 420);
}

int TfrmSpamFilters::pointsOf(const QString &text)
{
    // Text that is not a whole number gives 50, the same fallback as in applySpamFilterOptions.
    // Numbers are held to 0 to 100, so "150" gives 100 and "-5" gives 0.
    bool ok = false;
    const int points = text.trimmed().toInt(&ok);
    return ok ? std::clamp(points, 0, 100) : 50;
}

bool TfrmSpamFilters::isStorableValue(const QString &value)
{
    // The options file keeps each filter as one line of TAB-separated fields, and
    // spamFilterOptionsText would turn these characters into blanks.
    return !value.contains(u'\t') && !value.contains(u'\r') && !value.contains(u'\n');
}

void TfrmSpamFilters::ItemChanged(QTreeWidgetItem *item, int column)
{
    // The setText calls below can raise itemChanged again; the flag ends that nested call here.
    if (m_filling)
        return;
    const int row = m_vstFilters->indexOfTopLevelItem(item);
    if (row < 0 || row >= m_filters.size())
        return;
    TJunksiftData &filter = m_filters[row];
    m_filling = true;
    switch (column) {
    case ColFilter:
        // The name is the library's; only the check mark changes here.
        item->setText(ColFilter, filter.Name);
        break;
    case ColValue:
        if (!filter.HasValue) {
            item->setText(ColValue, filter.Value);
        } else if (!isStorableValue(item->text(ColValue))) {
            item->setText(ColValue, filter.Value);
            // This path returns early, so the flag is dropped here, before the message box runs
            // its own event loop. Left set, it would make every later edit be ignored.
            m_filling = false;
            QMessageBox::warning(this, windowTitle(), QStringLiteral("A value can not hold a TAB or a line break."));
            return;
        } else {
            filter.Value = item->text(ColValue);
        }
        break;
    case ColPoints:
        filter.Points = pointsOf(item->text(ColPoints));
        // The stored number is written back, so a typed "150" shows as 100.
        item->setText(ColPoints, QString::number(filter.Points));
        break;
    default: break;
    }
    m_filling = false;
    if (column == ColValue || column == ColPoints) {
        // In effect at once; the check marks wait for OK.
        QList<TJunksiftData> current = spamFilterSettings();
        // Only value and points go into a fresh copy of the settings, matched by Id, so the active
        // marks there stay as they are.
        for (TJunksiftData &d : current)
            if (d.Id == filter.Id) {
                d.Value = filter.Value;
                d.Points = filter.Points;
            }
        // A JunksiftBatch made from now on uses the new values, while one already running keeps
        // the copy it took. Cancel does not take them back, and the file is written only by OK.
        setSpamFilterSettings(current);
    }
}

void TfrmSpamFilters::accept()
{
    QList<TJunksiftData> current = spamFilterSettings();
    for (int row = 0; row < m_filters.size(); ++row) {
        // The rows are found by position, the settings by Id, so a filter whose Id is not in the
        // current settings is passed over.
        const bool active = m_vstFilters->topLevelItem(row)->checkState(ColFilter) == Qt::Checked;
        for (TJunksiftData &d : current)
            if (d.Id == m_filters.at(row).Id)
                d.Active = active;
    }
    // SaveSpamFilterSettings writes the process-wide settings, so they must be replaced before it
    // is called.
    setSpamFilterSettings(current);
    try {
        SaveSpamFilterSettings(m_profileFolder);
    } catch (const KorvoError &e) {
        QMessageBox::critical(this, windowTitle(), e.message());
        // The window stays open for another try; the new marks already hold in memory.
        return;
    }
    QDialog::accept();
}
