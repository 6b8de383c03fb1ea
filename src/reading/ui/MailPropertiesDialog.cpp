/*
 * Shows one stored message in three tabs: the facts of its file, the start of its raw text and the
 * tree of its MIME parts. The static entry point turns a message id into a file path and an
 * account name, following a search-result link to the real file, and opens the modal dialog only
 * if that file exists. The constructor parses the file before it builds the pages, because the
 * MIME page walks the parsed message. Tree rows carry plain pointers into that message, so it has
 * to live as long as a row can be activated.
 */
#include "reading/ui/MailPropertiesDialog.h"

#include "reading/MIMEMessage.h"
#include "reading/MimeStructure.h"
#include "shell/Diverse.h"
#include "shell/KorvoError.h"
#include "store/DM.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Holds the address of a row's mail part, on column 0. A row that stands for no part has no value
// here, and showPartText goes by that.
constexpr int PartRole = Qt::UserRole + 1;

QLabel *valueLabel(const QString &text, const char *objectName, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(objectName));
    // File names and header values come from outside: never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setWordWrap(true);
    return label;
}

QPlainTextEdit *textPane(const QString &text, const char *objectName, QWidget *parent)
{
    auto *pane = new QPlainTextEdit(parent);
    pane->setObjectName(QLatin1String(objectName));
    pane->setReadOnly(true);
    pane->setLineWrapMode(QPlainTextEdit::NoWrap);
    pane->setPlainText(text);
    return pane;
}

// Adds the row and then, by recursion, its children below it, in the order the structure lists
// them. The items do not own the parts they point to; those live in m_message.
void addRows(QTreeWidgetItem *parent, const MimeStructureRow &row)
{
    auto *item = new QTreeWidgetItem(parent, {row.label, row.content});
    item->setToolTip(1, row.content);
    if (row.part)
        item->setData(0, PartRole, QVariant::fromValue(reinterpret_cast<quintptr>(row.part)));
    for (const MimeStructureRow &child : row.children)
        addRows(item, child);
}

} // namespace

TfrmMailProperties::TfrmMailProperties(const QString &path, const QString &account, QWidget *parent)
    : QDialog(parent), m_message(std::make_unique<TMIMEMessage>())
{
    setObjectName(QStringLiteral("frmMailProperties"));
    setWindowTitle(QStringLiteral("Mail properties"));
    // Has to come before buildMimePage, which reads the parsed message. The raw page opens the
    // file itself and does not depend on this.
    m_message->LoadFromFile(path);

    auto *pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("pcProperties"));
    pages->addTab(buildGeneralPage(path, account), QStringLiteral("&General"));
    pages->addTab(buildRawPage(path), QStringLiteral("&Raw mail"));
    pages->addTab(buildMimePage(), QStringLiteral("&MIME parts"));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("btnClose"));
    // Close has the reject role in a button box, so a click on it arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pages, 1);
    layout->addWidget(buttons);
    setMinimumSize(420, 320);
    resize(640, 480);
}

// Defined here because the unique_ptr needs the complete TMIMEMessage to delete it, and the header
// only declares that class.
TfrmMailProperties::~TfrmMailProperties() = default;

void TfrmMailProperties::run(TDM1 &dm, qint64 messageId, QWidget *parent)
{
    const std::optional<MailRow> row = dm.LocateMessage(messageId);
    QString path;
    int account = row ? row->account : 0;
    if (row) {
        path = dm.messageFilePath(*row);
        // A row in this folder is a link, so the path becomes the link's target and the account
        // that of the row owning the target file. Without such a row the link's own account is
        // kept.
        if (row->folderId == dm.requiredFolderId(RequiredFolderKind::SearchResult)) {
            try {
                path = dm.ReadSearchResultLink(row->mailFile);
            } catch (const KorvoError &) {
                // An unreadable link ends in the same message as a missing file, through the empty
                // path tested below.
                path.clear();
            }
            if (const std::optional<MailRow> real = dm.LocateMessageByFile(QFileInfo(path).fileName()))
                account = real->account;
        }
    }
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        QMessageBox::critical(parent, QStringLiteral("Mail properties"), QStringLiteral("Can not find mail file."));
        return;
    }
    TfrmMailProperties dialog(path, dm.AccountNameById(account), parent);
    dialog.exec();
}

QWidget *TfrmMailProperties::buildGeneralPage(const QString &path, const QString &account)
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("tsGeneral"));
    const QFileInfo file(path);
    // Not every file system records a birth time; the last modification then stands in for it.
    const QDateTime created = file.birthTime().isValid() ? file.birthTime() : file.lastModified();
    auto *form = new QFormLayout(page);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->addRow(QStringLiteral("Mail file name:"), valueLabel(file.fileName(), "lblMailFile", page));
    form->addRow(QStringLiteral("Mail file location:"),
                 valueLabel(QDir::toNativeSeparators(file.absolutePath()), "lblLocation", page));
    form->addRow(QStringLiteral("Mail size:"), valueLabel(FormatSize(file.size()), "lblSize", page));
    form->addRow(QStringLiteral("Mail file created:"),
                 valueLabel(QLocale().toString(created, QLocale::ShortFormat), "lblCreated", page));
    form->addRow(QStringLiteral("Account:"), valueLabel(account, "lblAccount", page));
    return page;
}

QWidget *TfrmMailProperties::buildRawPage(const QString &path)
{
    QFile file(path);
    QByteArray raw;
    if (file.open(QIODevice::ReadOnly))
        raw = file.read(kMaxRawBytes);
    // Latin-1 gives one character for each byte, so 8-bit or malformed mail is converted without
    // losing a byte.
    QString text = QString::fromLatin1(raw);
    if (file.size() > kMaxRawBytes)
        text += QStringLiteral("\n[... the first %1 of %2 are shown]").arg(FormatSize(kMaxRawBytes), FormatSize(file.size()));
    auto *pane = textPane(text, "memRaw", this);
    pane->setAccessibleName(QStringLiteral("Raw mail"));
    return pane;
}

QWidget *TfrmMailProperties::buildMimePage()
{
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("vstMime"));
    m_tree->setAccessibleName(QStringLiteral("MIME parts"));
    m_tree->setHeaderLabels({QStringLiteral("Part"), QStringLiteral("Content")});
    m_tree->setTextElideMode(Qt::ElideRight);
    m_tree->header()->setStretchLastSection(true);
    // Starting from the invisible root lets the top row be added by the same recursion as the
    // others. That row is added in any case, so item 0 exists below.
    addRows(m_tree->invisibleRootItem(), mimeStructureOf(*m_message));
    m_tree->expandAll();
    m_tree->resizeColumnToContents(0);
    m_tree->setCurrentItem(m_tree->topLevelItem(0));
    // A double click, or Enter.
    connect(m_tree, &QTreeWidget::itemActivated, this, &TfrmMailProperties::showPartText);
    return m_tree;
}

void TfrmMailProperties::showPartText(QTreeWidgetItem *item)
{
    const QVariant part = item ? item->data(0, PartRole) : QVariant();
    if (!part.isValid())
        return;
    const auto *mailPart = reinterpret_cast<const TMailPart *>(part.value<quintptr>());
    QString text = mailPart->DecodeText();
    // The size counts UTF-16 units here, not bytes: a decoded text is cut after 4 * 1024 * 1024 =
    // 4194304 of them.
    if (text.size() > kMaxRawBytes)
        text.truncate(int(kMaxRawBytes));
    QDialog window(this);
    window.setObjectName(QStringLiteral("frmTextView"));
    window.setWindowTitle(QStringLiteral("Text"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, &window);
    connect(buttons, &QDialogButtonBox::rejected, &window, &QDialog::reject);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(textPane(text, "memText", &window), 1);
    layout->addWidget(buttons);
    window.resize(600, 420);
    window.exec();
}
