#include "addressbook/ui/ImportContactsWizard.h"

#include "addressbook/ContactStore.h"
#include "shell/KorvoError.h"
#include "shell/ui/KorvoWizard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

using namespace ContactFileFormats;

namespace {

// The grid shows the start of the file; the import reads all of it.
constexpr int GridRows = 200;
constexpr int GridColumns = 40;
// A column is as wide as its widest value shown, up to this.
constexpr int GridColumnMaxWidth = 220;

QLabel *pageIntro(const QString &text, QWidget *page)
{
    auto *label = new QLabel(text, page);
    label->setWordWrap(true);
    return label;
}

QString columnCaption(int column)
{
    return QStringLiteral("Field %1").arg(column + 1);
}

} // namespace

TfrmSelContactField::TfrmSelContactField(const QList<QPair<QString, QString>> &offer, QWidget *parent)
    : QDialog(parent)
{
    setObjectName("frmSelContactField");
    setWindowTitle(QStringLiteral("Fields"));
    auto *list = new QListWidget(this);
    list->setObjectName("lbFields");
    auto *clear = new QListWidgetItem(QStringLiteral("[Clear field]"), list);
    clear->setData(Qt::UserRole, QString());
    for (const auto &[caption, target] : offer) {
        auto *item = new QListWidgetItem(caption, list);
        item->setData(Qt::UserRole, target);
    }
    list->setCurrentRow(0);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("btnOK");
    auto choose = [this, list] {
        if (list->currentItem()) {
            m_target = list->currentItem()->data(Qt::UserRole).toString();
            accept();
        }
    };
    connect(buttons, &QDialogButtonBox::accepted, this, choose);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list, &QListWidget::itemDoubleClicked, this, choose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(list);
    layout->addWidget(buttons);
    setMinimumSize(240, 360);
}

TfrmImportContacts::TfrmImportContacts(ContactStore &store, Format format, QWidget *parent)
    : QDialog(parent), m_store(store), m_format(format)
{
    setObjectName("frmImportContacts");
    static const char *const captions[] = {"Import contacts from Netscape", "Import contacts from Eudora",
                                           "Import contacts from vCard files", "Import contacts in delimited files"};
    setWindowTitle(QLatin1String(captions[int(format)]));
    m_pages = new QStackedWidget(this);
    m_pages->setObjectName("pcImport");
    auto *back = new QPushButton(QStringLiteral("< &Back"), this);
    back->setObjectName("btnBack");
    m_next = new QPushButton(QStringLiteral("&Next >"), this);
    m_next->setObjectName("btnNext");
    m_next->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName("btnCancel");
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    m_wizard = new TKorvoWizard(m_pages, back, m_next, this);
    m_wizard->AddPage(filePage(), [this] {
        if (m_format == Format::Delimited)
            return loadGrid();
        return !m_file->text().trimmed().isEmpty();
    }, [this] { m_next->setEnabled(!m_file->text().trimmed().isEmpty()); });
    if (format == Format::Delimited)
        m_wizard->AddPage(gridPage(), {}, [this] { updateGridNext(); });
    m_wizard->AddPage(groupPage(), {}, [this] {
        if (m_group->count() == 0) {
            const ContactGroupTree tree = m_store.openAddressBook();
            for (const ContactGroupTree::Row &row : tree.rows())
                if (row.isGroup)
                    m_group->addItem(tree.groupPath(row.groupId), row.groupId);
        }
        m_next->setEnabled(m_group->count() > 0);
    });
    m_wizard->setOnFinish([this] { Finish(); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(back);
    buttons->addWidget(m_next);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pages, 1);
    layout->addLayout(buttons);
    setMinimumSize(560, 400);
    m_wizard->Start();
}

QWidget *TfrmImportContacts::filePage()
{
    static const char *const names[] = {"tsLDIF1", "tsEudoraAddr1", "tsVCard1", "tsDelimitedAddr1"};
    static const char *const intros[] = {
        "Choose the LDIF file (.ldif) that another program wrote of its address book.",
        "Choose the Eudora nickname file, usually NNdbase.txt in Eudora's folder.",
        "Choose the vCard file (.vcf); one file may hold many contacts.",
        "Choose the text file that holds one contact a line, and the character that separates "
        "its fields. On the next page you say which field goes where."};
    static const char *const filters[] = {"LDIF files (*.ldif *.ldi);;All files (*)",
                                          "Text files (*.txt);;All files (*)",
                                          "vCard files (*.vcf *.vcard);;All files (*)",
                                          "Text files (*.txt);;CSV files (*.csv);;All files (*)"};
    auto *page = new QWidget(m_pages);
    page->setObjectName(QLatin1String(names[int(m_format)]));
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(pageIntro(QLatin1String(intros[int(m_format)]), page));
    auto *form = new QFormLayout;
    layout->addLayout(form);
    layout->addStretch();
    m_file = new QLineEdit(page);
    m_file->setObjectName("edFile");
    auto *browse = new QPushButton(QStringLiteral("B&rowse..."), page);
    browse->setObjectName("btnBrowse");
    auto *row = new QHBoxLayout;
    row->addWidget(m_file, 1);
    row->addWidget(browse);
    auto *label = new QLabel(QStringLiteral("&File:"), page);
    label->setBuddy(m_file);
    form->addRow(label, row);
    const QString filter = QLatin1String(filters[int(m_format)]);
    connect(browse, &QPushButton::clicked, this, [this, filter] {
        const QString path = QFileDialog::getOpenFileName(this, windowTitle(), {}, filter);
        if (!path.isEmpty())
            m_file->setText(path);
    });
    connect(m_file, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_wizard->currentIndex() == 0)
            m_next->setEnabled(!text.trimmed().isEmpty());
    });
    if (m_format == Format::Delimited) {
        m_delimiter = new QComboBox(page);
        m_delimiter->setObjectName("cbDelimiter");
        m_delimiter->setEditable(true);
        m_delimiter->addItems({",", ".", ";", ":"});
        m_delimiter->setMinimumContentsLength(4);
        m_delimiter->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        auto *delimiterLabel = new QLabel(QStringLiteral("&Delimiter:"), page);
        delimiterLabel->setBuddy(m_delimiter);
        // One character: the box stays narrow.
        auto *delimiterRow = new QHBoxLayout;
        delimiterRow->addWidget(m_delimiter);
        delimiterRow->addStretch();
        form->addRow(delimiterLabel, delimiterRow);
    }
    return page;
}

QWidget *TfrmImportContacts::gridPage()
{
    auto *page = new QWidget(m_pages);
    page->setObjectName("tsDelimitedAddr2");
    auto *layout = new QVBoxLayout(page);
    auto *hint = new QLabel(QStringLiteral("Click a column's header to choose the contact field it fills."), page);
    hint->setWordWrap(true);
    m_gridModel = new QStandardItemModel(this);
    m_grid = new QTableView(page);
    m_grid->setObjectName("gridFields");
    m_grid->setModel(m_gridModel);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A header click chooses the column's field; it does not select the column.
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->horizontalHeader()->setSectionsClickable(true);
    connect(m_grid->horizontalHeader(), &QHeaderView::sectionClicked, this, &TfrmImportContacts::chooseColumnTarget);
    m_ignoreFirst = new QCheckBox(QStringLiteral("&Ignore first line."), page);
    m_ignoreFirst->setObjectName("cbIgnoreFirstLine");
    connect(m_ignoreFirst, &QCheckBox::toggled, this, [this](bool on) {
        m_delimited.ignoreFirstLine = on;
        if (m_gridModel->rowCount() > 0)
            for (int c = 0; c < m_gridModel->columnCount(); ++c)
                if (QStandardItem *item = m_gridModel->item(0, c)) {
                    QFont font = item->font();
                    font.setStrikeOut(on);
                    item->setFont(font);
                }
        updateGridNext();
    });
    layout->addWidget(hint);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_ignoreFirst);
    return page;
}

QWidget *TfrmImportContacts::groupPage()
{
    static const char *const names[] = {"tsLDIF2", "tsEudoraAddr2", "tsVCard2", "tsDelimitedAddr3"};
    auto *page = new QWidget(m_pages);
    page->setObjectName(QLatin1String(names[int(m_format)]));
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(pageIntro(QStringLiteral("Finish reads the file and adds its contacts to the group chosen here."), page));
    auto *form = new QFormLayout;
    layout->addLayout(form);
    layout->addStretch();
    m_group = new QComboBox(page);
    m_group->setObjectName("cbGroup");
    m_group->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto *label = new QLabel(QStringLiteral("Import into &group:"), page);
    label->setBuddy(m_group);
    form->addRow(label, m_group);
    return page;
}

bool TfrmImportContacts::loadGrid()
{
    const QString delimiter = m_delimiter->currentText();
    if (delimiter.isEmpty()) {
        QMessageBox::warning(this, windowTitle(), QStringLiteral("Choose a delimiter."));
        return false;
    }
    m_delimited.delimiter = delimiter.at(0);
    try {
        m_rows = parseDelimited(ContactImport::DecodeText(ContactImport::ReadFile(m_file->text().trimmed())),
                                m_delimited.delimiter);
    } catch (const KorvoError &e) {
        QMessageBox::warning(this, windowTitle(), e.message());
        return false;
    }
    int columns = 1;
    for (int r = 0; r < m_rows.size() && r < GridRows; ++r)
        columns = std::max(columns, int(m_rows.at(r).size()));
    columns = std::min(columns, GridColumns);
    m_delimited.mapping = ContactImport::ColumnMapping(columns);
    m_gridModel->clear();
    m_gridModel->setColumnCount(columns);
    for (int c = 0; c < columns; ++c)
        m_gridModel->setHorizontalHeaderItem(c, new QStandardItem(columnCaption(c)));
    for (int r = 0; r < m_rows.size() && r < GridRows; ++r) {
        QList<QStandardItem *> cells;
        for (int c = 0; c < columns; ++c) {
            auto *cell = new QStandardItem(m_rows.at(r).value(c));
            cell->setToolTip(m_rows.at(r).value(c));
            cells << cell;
        }
        m_gridModel->appendRow(cells);
    }
    m_grid->resizeColumnsToContents();
    for (int c = 0; c < columns; ++c)
        m_grid->setColumnWidth(c, std::min(m_grid->columnWidth(c), GridColumnMaxWidth));
    m_ignoreFirst->setChecked(false);
    return true;
}

void TfrmImportContacts::chooseColumnTarget(int column)
{
    if (column < 0 || column >= m_delimited.mapping.columnCount())
        return;
    TfrmSelContactField chooser(m_delimited.mapping.available(column), this);
    if (chooser.exec() != QDialog::Accepted)
        return;
    if (!m_delimited.mapping.assign(column, chooser.target()))
        return;
    QString caption = columnCaption(column);
    for (const auto &[text, target] : ContactImport::delimitedTargets())
        if (target == chooser.target())
            caption = text;
    m_gridModel->horizontalHeaderItem(column)->setText(caption);
    updateGridNext();
}

void TfrmImportContacts::updateGridNext()
{
    const int lines = int(m_rows.size()) - (m_delimited.ignoreFirstLine ? 1 : 0);
    m_next->setEnabled(!m_delimited.mapping.isEmpty() && lines > 0);
}

bool TfrmImportContacts::GoToPage(const QString &file, const QString &pageName)
{
    m_file->setText(file);
    while (m_pages->currentWidget()->objectName() != pageName) {
        const int at = m_wizard->currentIndex();
        if (at + 1 >= m_wizard->pageCount())
            return false;
        m_wizard->Next();
        if (m_wizard->currentIndex() == at)
            return false;
    }
    return true;
}

void TfrmImportContacts::Finish()
{
    const int group = m_group->currentData().toInt();
    try {
        const QList<ContactRecord> contacts = ReadContactFile(m_file->text().trimmed(), m_format, m_delimited);
        m_imported = m_store.importContacts(group, contacts);
    } catch (const KorvoError &e) {
        // Nothing was stored; the wizard stays open.
        QMessageBox::warning(this, windowTitle(), e.message());
        return;
    }
    QMessageBox::information(this, windowTitle(), QStringLiteral("Imported %1 contacts.").arg(m_imported));
    accept();
}
