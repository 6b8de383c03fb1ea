#include "addressbook/ui/ContactPropsDialog.h"

#include "addressbook/ContactImport.h"
#include "addressbook/ContactStore.h"
#include "shell/KorvoError.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Pictures larger than this are refused rather than stored in the table.
constexpr qint64 MaxPictureSize = 4 * 1024 * 1024;

QPushButton *button(const char *name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

} // namespace

TfrmContactItem::TfrmContactItem(const ContactItem &item, QWidget *parent) : QDialog(parent), m_item(item)
{
    setObjectName("frmContactItem");
    setWindowTitle(QStringLiteral("Item"));
    m_kind = new QComboBox(this);
    m_kind->setObjectName("cbKind");
    m_kind->setEditable(true);
    m_kind->addItems(contactItemKinds());
    m_kind->setCurrentText(item.kind.isEmpty() ? contactItemKinds().first() : item.kind);
    m_content = new QLineEdit(item.text, this);
    m_content->setObjectName("edContent");
    m_content->setMaxLength(80);
    auto *form = new QFormLayout;
    auto *kindLabel = new QLabel(QStringLiteral("&Item:"), this);
    kindLabel->setBuddy(m_kind);
    auto *contentLabel = new QLabel(QStringLiteral("&Content:"), this);
    contentLabel->setBuddy(m_content);
    form->addRow(kindLabel, m_kind);
    form->addRow(contentLabel, m_content);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("btnOK");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("btnCancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    m_content->setFocus();
    setMinimumWidth(360);
}

ContactItem TfrmContactItem::item() const
{
    ContactItem item = m_item;
    item.kind = m_kind->currentText().trimmed();
    item.text = m_content->text().trimmed();
    return item;
}

TfrmContactProps::TfrmContactProps(ContactStore &store, int groupId, qint64 contactId, const QString &sender,
                                   QWidget *parent)
    : QDialog(parent), m_store(store)
{
    setObjectName("frmContactProps");
    setWindowTitle(contactId < 0 ? QStringLiteral("New Contact") : QStringLiteral("Edit Contact"));

    auto *tabs = new QTabWidget(this);
    auto *general = new QWidget(tabs);
    auto *form = new QFormLayout(general);
    m_title = new QComboBox(general);
    m_title->setObjectName("cbTitle");
    m_title->setEditable(true);
    m_title->addItems({QString(), "Mr.", "Mrs.", "Ms.", "Miss.", "Esq.", "Sire"});
    auto *titleLabel = new QLabel(QStringLiteral("&Title:"), general);
    titleLabel->setBuddy(m_title);
    form->addRow(titleLabel, m_title);

    const QList<QPair<QString, QString>> fields{
        {"FirstName", "&First name: *"}, {"MiddleName", "&Middle name:"}, {"LastName", "&Last name:"},
        {"Company", "C&ompany:"},        {"Address1", "Address &1:"},     {"Address2", "Address &2:"},
        {"Address3", "Address &3:"},     {"Zip", "&Zip:"},                {"City", "C&ity:"},
        {"State", "&State:"},            {"Country", "Co&untry:"},        {"DefSubject", "Default su&bject:"}};
    auto *addressTab = new QWidget(tabs);
    auto *addressForm = new QFormLayout(addressTab);
    for (const auto &[column, caption] : fields) {
        const bool postal = column.startsWith("Address") || column == "Zip" || column == "City" || column == "State"
            || column == "Country";
        QWidget *page = postal ? addressTab : general;
        auto *edit = new QLineEdit(page);
        edit->setObjectName("ed" + column);
        auto *label = new QLabel(caption, page);
        label->setBuddy(edit);
        (postal ? addressForm : form)->addRow(label, edit);
        m_edits.insert(column, edit);
    }
    m_editor = new QComboBox(general);
    m_editor->setObjectName("cbDefaultEditor");
    m_editor->addItems({"Default", "Plain text", "HTML formatted"});
    auto *editorLabel = new QLabel(QStringLiteral("Mail st&yle:"), general);
    editorLabel->setBuddy(m_editor);
    form->addRow(editorLabel, m_editor);

    // Items and picture beside the names.
    auto *itemsTab = new QWidget(tabs);
    auto *itemsLayout = new QVBoxLayout(itemsTab);
    m_items = new QTreeWidget(itemsTab);
    m_items->setObjectName("vstItems");
    m_items->setHeaderLabels({"Item", "Content"});
    m_items->setRootIsDecorated(false);
    m_items->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    itemsLayout->addWidget(m_items);
    auto *itemButtons = new QHBoxLayout;
    auto *add = button("btnAddItem", QStringLiteral("&Add.."), itemsTab);
    auto *edit = button("btnEditItem", QStringLiteral("&Edit..."), itemsTab);
    auto *remove = button("btnDeleteItem", QStringLiteral("&Delete"), itemsTab);
    auto *importList = button("btnImportList", QStringLiteral("Import e-mail &list..."), itemsTab);
    for (QPushButton *b : {add, edit, remove, importList})
        itemButtons->addWidget(b);
    itemButtons->addStretch();
    itemsLayout->addLayout(itemButtons);
    connect(add, &QPushButton::clicked, this, &TfrmContactProps::AddItem);
    connect(edit, &QPushButton::clicked, this, &TfrmContactProps::editItem);
    connect(remove, &QPushButton::clicked, this, &TfrmContactProps::deleteItem);
    connect(importList, &QPushButton::clicked, this, &TfrmContactProps::importEmailList);
    connect(m_items, &QTreeWidget::itemDoubleClicked, this, &TfrmContactProps::editItem);

    auto *pictureBox = new QGroupBox(QStringLiteral("Picture"), general);
    auto *pictureLayout = new QVBoxLayout(pictureBox);
    m_picture = new QLabel(pictureBox);
    m_picture->setObjectName("imgPicture");
    m_picture->setFixedSize(128, 128);
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setFrameShape(QFrame::StyledPanel);
    pictureLayout->addWidget(m_picture);
    auto *choose = button("btnPicture", QStringLiteral("&Picture..."), pictureBox);
    m_removePicture = button("btnRemovePicture", QStringLiteral("&Remove picture"), pictureBox);
    pictureLayout->addWidget(choose);
    pictureLayout->addWidget(m_removePicture);
    pictureLayout->addStretch();
    connect(choose, &QPushButton::clicked, this, &TfrmContactProps::choosePicture);
    connect(m_removePicture, &QPushButton::clicked, this, [this] {
        m_contact.picture.clear();
        m_contact.pictureExt.clear();
        ShowPicture();
    });
    auto *generalPage = new QWidget(tabs);
    auto *generalRow = new QHBoxLayout(generalPage);
    generalRow->addWidget(general, 1);
    generalRow->addWidget(pictureBox);

    auto *notesTab = new QWidget(tabs);
    auto *notesLayout = new QVBoxLayout(notesTab);
    m_notes = new QPlainTextEdit(notesTab);
    m_notes->setObjectName("mmNotes");
    notesLayout->addWidget(m_notes);

    tabs->addTab(generalPage, QStringLiteral("&General"));
    tabs->addTab(itemsTab, QStringLiteral("&Items"));
    tabs->addTab(addressTab, QStringLiteral("&Address"));
    tabs->addTab(notesTab, QStringLiteral("&Notes"));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("btnOK");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("btnCancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &TfrmContactProps::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
    setMinimumSize(560, 420);

    if (contactId >= 0) {
        const std::optional<ContactRecord> stored = store.loadContact(contactId);
        if (!stored) {
            m_valid = false;
            QMessageBox::critical(parent, windowTitle(), QStringLiteral("Can not find contact"));
            return;
        }
        m_contact = *stored;
    } else {
        if (!sender.isEmpty())
            m_contact = contactFromSender(sender);
        m_contact.groupId = groupId;
    }
    Show(m_contact);
    m_edits.value("FirstName")->setFocus();
}

void TfrmContactProps::Show(const ContactRecord &contact)
{
    for (auto it = m_edits.begin(); it != m_edits.end(); ++it)
        it.value()->setText(contact.field(it.key()));
    m_title->setCurrentText(contact.field("Title"));
    m_editor->setCurrentIndex(qBound(0, contact.defaultEditor, 2));
    m_notes->setPlainText(contact.field("Notes"));
    showItems();
    ShowPicture();
}

void TfrmContactProps::showItems()
{
    m_items->clear();
    for (int i = 0; i < m_contact.items.size(); ++i) {
        const ContactItem &item = m_contact.items.at(i);
        auto *row = new QTreeWidgetItem(m_items, {item.kind, item.text});
        row->setData(0, Qt::UserRole, i);
        row->setToolTip(1, item.text);
    }
}

void TfrmContactProps::ShowPicture()
{
    // Read from the blob in memory: no file in between.
    QPixmap pixmap;
    if (!m_contact.picture.isEmpty() && pixmap.loadFromData(m_contact.picture))
        m_picture->setPixmap(pixmap.scaled(m_picture->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    else
        m_picture->setText(m_contact.picture.isEmpty() ? QStringLiteral("No picture") : QStringLiteral("Unreadable picture"));
    m_removePicture->setEnabled(!m_contact.picture.isEmpty());
}

void TfrmContactProps::AddItem()
{
    TfrmContactItem dialog({}, this);
    if (dialog.exec() != QDialog::Accepted || dialog.item().text.isEmpty())
        return;
    m_contact.items.append(dialog.item());
    showItems();
}

void TfrmContactProps::editItem()
{
    QTreeWidgetItem *row = m_items->currentItem();
    if (!row)
        return;
    const int index = row->data(0, Qt::UserRole).toInt();
    TfrmContactItem dialog(m_contact.items.at(index), this);
    if (dialog.exec() != QDialog::Accepted || dialog.item().text.isEmpty())
        return;
    m_contact.items[index] = dialog.item();
    showItems();
}

void TfrmContactProps::deleteItem()
{
    QTreeWidgetItem *row = m_items->currentItem();
    if (!row)
        return;
    m_contact.items.removeAt(row->data(0, Qt::UserRole).toInt());
    showItems();
}

void TfrmContactProps::choosePicture()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Picture"), {},
                                                      QStringLiteral("Pictures (*.png *.jpg *.jpeg *.gif *.bmp)"));
    if (path.isEmpty())
        return;
    try {
        const QByteArray data = ContactImport::ReadFile(path, MaxPictureSize);
        QImageReader reader(path);
        if (QImage::fromData(data).isNull()) {
            QMessageBox::warning(this, windowTitle(), reader.errorString());
            return;
        }
        m_contact.picture = data;
        QString ext = QFileInfo(path).suffix().toLower();
        m_contact.pictureExt = ext == QLatin1String("jpeg") ? QStringLiteral("jpg") : ext.left(4);
        ShowPicture();
    } catch (const KorvoError &e) {
        QMessageBox::warning(this, windowTitle(), e.message());
    }
}

void TfrmContactProps::importEmailList()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Import e-mail list"), {},
                                                      QStringLiteral("Text files (*.txt);;All files (*)"));
    if (path.isEmpty())
        return;
    try {
        for (const QString &address : parseEmailList(ContactImport::DecodeText(ContactImport::ReadFile(path))))
            m_contact.addItem(QStringLiteral("E-mail"), address);
        showItems();
    } catch (const KorvoError &e) {
        QMessageBox::warning(this, windowTitle(), e.message());
    }
}

void TfrmContactProps::accept()
{
    QLineEdit *first = m_edits.value("FirstName");
    if (first->text().trimmed().isEmpty()) {
        QMessageBox::warning(this, windowTitle(), QStringLiteral("Required value is missing."));
        first->setFocus();
        return;
    }
    for (auto it = m_edits.begin(); it != m_edits.end(); ++it)
        m_contact.setField(it.key(), it.value()->text().trimmed());
    m_contact.setField("Title", m_title->currentText().trimmed());
    m_contact.setField("Notes", m_notes->toPlainText());
    m_contact.defaultEditor = m_editor->currentIndex();
    try {
        m_store.saveContact(m_contact);
    } catch (const KorvoError &e) {
        QMessageBox::critical(this, windowTitle(), e.message());
        return;
    }
    QDialog::accept();
}
