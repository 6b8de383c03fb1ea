/*
 * Runs the import dialog: the user picks a source and walks through its pages, then a worker
 * thread reads the mail. The constructor builds the pages once; selectSource() makes a new
 * TKorvoWizard from those the source needs, found by object name, and UpdateNext() decides from
 * the shown page whether Next is enabled. The mail finish methods turn the lists and the
 * destination into jobs for runJobs(), whose worker posts progress and the total back to the
 * window, where jobsDone() reports and closes. Contact sources go to TfrmImportContacts instead. A
 * non-null m_worker marks a running import.
 */
#include "import/ui/ImportWindow.h"

#include "addressbook/ContactStore.h"
#include "addressbook/ui/ImportContactsWizard.h"
#include "import/ImportSources.h"
#include "import/MaildirReader.h"
#include "shell/ui/KorvoWizard.h"
#include "store/DM.h"
#include "store/MailFolders.h"
#include "store/ui/SelectFolders.h"

#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The row number ties things together: it is the row in the source list, and selectSource() casts
// it to Source. A new entry therefore needs the same place in the enum, and a case of its own in
// selectSource() unless it is a contact source.
struct SourceText
{
    const char *caption;
    const char *description;
};

// In the order of TfrmImport::Source.
const SourceText ImportSourceTexts[] = {
    {"Import EML mail files", "Import raw mail files.\nThis includes Korvo Mail KVF mail files."},
    {"Import folders from Netscape", "Import messages in Netscape folders"},
    {"Import folders from Unix mailboxes",
     "Import messages from other software that uses Unix mailboxes as; Pegasus, PocoMail"},
    {"Import folders from Outlook Express", "Import messages and folders from Microsoft Outlook Express."},
    {"Import Maildir folders", "Import messages from Maildir folders, as kept by Dovecot, mutt, KMail and others."},
    {"Import contacts from vCard files", "Import contacts from vCard files, which most address books write."},
    {"Import contacts from Netscape", "Import contacts that Netscape or Mozilla exported as an LDIF file."},
    {"Import contacts from Eudora", "Import contacts Eudora address book"},
    {"Import contacts in delimited files",
     "Import contacts from files delimited with comma, semicolon and other characters."},
};

// The object name is a key, not decoration: selectSource() finds pages by it and UpdateNext()
// compares against it, so a renamed page has to be changed in those places too.
QWidget *newPage(const char *name, QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(QLatin1String(name));
    return page;
}

// Plain text format keeps a caption from being taken for rich text, whatever characters it holds.
QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton *button(const QString &text, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

} // namespace

// --- ImportFileList ------------------------------------------------------------------------

ImportFileList::ImportFileList(std::function<bool(const QString &)> accepts, const QString &refusal, QWidget *parent)
    : QListWidget(parent), m_accepts(std::move(accepts)), m_refusal(refusal)
{
    // Several rows can be selected at once, which the Delete key and the Remove buttons rely on.
    // The drop indicator is off because dropped files go to the end of the list, not to the place
    // pointed at.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setTextElideMode(Qt::ElideMiddle);
}

// Adds the paths that pass m_accepts and names the refused ones together in one warning, not one
// box per file. An empty list, as from a cancelled file dialog, adds nothing.
void ImportFileList::addPaths(const QStringList &paths)
{
    const QStringList present = this->paths();
    QStringList refused;
    for (const QString &path : paths) {
        // Cleaning makes different spellings of a path compare equal with what the list holds:
        // "/home/a//mail/" and "/home/a/mail" both become "/home/a/mail".
        const QString clean = QDir::cleanPath(path);
        if (present.contains(clean))
            continue;
        // An empty m_accepts lets every path in; the test guards against calling an empty
        // std::function, which would throw.
        if (m_accepts && !m_accepts(clean)) {
            refused << clean;
            continue;
        }
        // Giving the list as parent appends the item. The text is the native spelling for the
        // user; the cleaned path goes into UserRole, where paths() reads it back for comparing and
        // importing.
        auto *item = new QListWidgetItem(QDir::toNativeSeparators(clean), this);
        item->setData(Qt::UserRole, clean);
        item->setToolTip(clean);
    }
    if (!refused.isEmpty())
        QMessageBox::warning(this, QStringLiteral("Import"), m_refusal.arg(refused.join(QLatin1Char('\n'))));
    // Sent even when nothing was added, so listeners must work out their state from the list
    // itself and not take the signal as proof of a new row.
    emit changed();
}

QStringList ImportFileList::paths() const
{
    QStringList all;
    for (int i = 0; i < count(); ++i)
        all << item(i)->data(Qt::UserRole).toString();
    return all;
}

// Replaces the view's own test, which goes by the MIME types its model supports, with a test for
// URLs. Whether they are local files is sorted out in dropEvent().
void ImportFileList::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

// Needed beside dragEnterEvent(): the inherited move handler would apply the view's own rules
// again and could turn the drag down on its way across the list.
void ImportFileList::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

// Takes the local files out of the dropped URLs and sends them through addPaths(), so they meet
// the same filter and duplicate test as files picked in a dialog. Web addresses are passed over; a
// drop of nothing else is left unaccepted.
void ImportFileList::dropEvent(QDropEvent *event)
{
    QStringList dropped;
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            dropped << url.toLocalFile();
    if (dropped.isEmpty())
        return;
    // Accepted before addPaths(), since that may stop in a modal warning about refused files.
    event->acceptProposedAction();
    addPaths(dropped);
}

void ImportFileList::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Delete) {
        QListWidget::keyPressEvent(event);
        return;
    }
    // Deleting a QListWidgetItem also takes it out of its list. selectedItems() returns a list of
    // its own, so the deletions do not disturb the loop over it. The base class sends no changed()
    // for this, hence the emit.
    qDeleteAll(selectedItems());
    emit changed();
}

// --- ImportDestination ---------------------------------------------------------------------

ImportDestination::ImportDestination(TDM1 &dm, const QString &prefix, bool offerSameNames, QWidget *parent)
    : QWidget(parent), m_dm(dm)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Without the offer m_same and m_one are never created here, so the other methods test them
    // for null before use.
    if (offerSameNames) {
        m_same = new QRadioButton(QStringLiteral("Use the same folder names as the source."), this);
        m_same->setObjectName("rb" + prefix + "SameNames");
        m_one = new QRadioButton(QStringLiteral("Put all mails in folder:"), this);
        m_one->setObjectName("rb" + prefix + "OneFolder");
        m_same->setChecked(true);
        layout->addWidget(m_same);
        layout->addWidget(m_one);
        // One connection covers both buttons: radio buttons with the same parent exclude each
        // other, so choosing m_one also toggles m_same.
        connect(m_same, &QRadioButton::toggled, this, &ImportDestination::changed);
    } else {
        layout->addWidget(caption(QStringLiteral("Destination folder:"), this));
    }
    m_folder = new QLineEdit(this);
    m_folder->setObjectName("ed" + prefix + "DestFolder");
    m_folder->setAccessibleName(QStringLiteral("Destination folder"));
    auto *select = new QPushButton(QStringLiteral("&Select..."), this);
    select->setObjectName("btn" + prefix + "SelectFolder");
    auto *row = new QHBoxLayout;
    row->addWidget(m_folder, 1);
    row->addWidget(select);
    layout->addLayout(row);
    // Typing or selecting a folder name implies the second choice, so m_one is checked for the
    // user. Clearing the field leaves the choice alone; with m_one still checked, isComplete()
    // then turns false.
    connect(m_folder, &QLineEdit::textChanged, this, [this] {
        if (m_one && !m_folder->text().isEmpty())
            m_one->setChecked(true);
        emit changed();
    });
    // The folder named in the field is looked up first, so its id can be given to the selection
    // window. Cancelling there, or an id that no longer yields a folder, leaves the field as it
    // was.
    connect(select, &QPushButton::clicked, this, [this] {
        int folderId = -1;
        if (!TfrmSelectFolders::selectOne(m_dm, m_dm.folderIdOfPath(destinationFolderPath(m_folder->text())), this,
                                          &folderId))
            return;
        const std::optional<TMailFolderData> folder = m_dm.folderById(folderId);
        // The stored Path loses its last character for display. The way back goes through
        // destinationFolderPath(), so text from the field must not be compared with a stored Path
        // directly.
        if (folder)
            m_folder->setText(folder->Path.chopped(1));
    });
}

// False as well when the choice was not offered, as on the EML page; a folder name is then
// required.
bool ImportDestination::sameNames() const
{
    return m_same && m_same->isChecked();
}

// An empty result stands for "same names as the source" and travels in Job::folderName to the
// import. Callers check isComplete() first, through UpdateNext(), so that a blank field is not
// mistaken for that choice.
QString ImportDestination::folderName() const
{
    return sameNames() ? QString() : m_folder->text().trimmed();
}

// Trimmed like folderName(), so a field holding just spaces does not count as a name.
bool ImportDestination::isComplete() const
{
    return sameNames() || !m_folder->text().trimmed().isEmpty();
}

// --- TfrmImport ----------------------------------------------------------------------------

TfrmImport::TfrmImport(TDM1 &dm, QWidget *parent)
    : QDialog(parent), m_dm(dm)
{
    setObjectName("frmImport");
    setWindowTitle(QStringLiteral("Import"));
    m_pages = new QStackedWidget(this);
    m_pages->setObjectName("pcImport");
    // Back and Next must exist before the pages are built: startPage() connects a double click to
    // m_next.
    m_back = button(QStringLiteral("< &Back"), "btnBack", this);
    m_next = button(QStringLiteral("&Next >"), "btnNext", this);
    m_next->setDefault(true);
    auto *cancel = button(QStringLiteral("Cancel"), "btnCancel", this);
    connect(cancel, &QPushButton::clicked, this, &TfrmImport::reject);

    // The start page has to be added first, because selectSource() takes it as widget(0). The
    // order of the others is free, as they are found by name; some of these methods also add their
    // source's later pages to the stack themselves.
    m_pages->addWidget(startPage());
    m_pages->addWidget(emlFilesPage());
    m_pages->addWidget(emlDestinationPage());
    m_pages->addWidget(mailboxPage());
    m_pages->addWidget(oePathPage());
    m_pages->addWidget(oeFoldersPage());
    m_pages->addWidget(maildirPage());
    m_pages->addWidget(contactsPage());

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_back);
    buttons->addWidget(m_next);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pages, 1);
    layout->addLayout(buttons);
    setMinimumSize(560, 420);

    // Comes last on purpose: it fires currentRowChanged and so runs selectSource(), which needs
    // the pages, the buttons and the description label to be in place.
    m_sources->setCurrentRow(0);
}

// The worker uses this window's members, m_cancel among them, so the window may not go before it.
// Setting m_cancel first keeps the wait down to what the import needs to notice it.
TfrmImport::~TfrmImport()
{
    if (m_worker) {
        m_cancel = true;
        m_worker->wait();
        delete m_worker;
    }
}

QWidget *TfrmImport::startPage()
{
    QWidget *page = newPage("tsStart", m_pages);
    m_sources = new QListWidget(page);
    m_sources->setObjectName("lbImportSources");
    m_sources->setAccessibleName(QStringLiteral("Import sources"));
    for (const SourceText &text : ImportSourceTexts)
        m_sources->addItem(QLatin1String(text.caption));
    m_description = caption(QString(), page);
    m_description->setObjectName("lblDescription");
    // Room for three lines is kept from the start, so the list above does not change height as
    // short and long descriptions take turns.
    m_description->setMinimumHeight(m_description->fontMetrics().lineSpacing() * 3);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(caption(QStringLiteral("Select what you want to import:"), page));
    layout->addWidget(m_sources, 1);
    layout->addWidget(m_description);
    connect(m_sources, &QListWidget::currentRowChanged, this, &TfrmImport::selectSource);
    // The double click goes through the button, so it does nothing while Next is disabled.
    connect(m_sources, &QListWidget::itemDoubleClicked, m_next, &QPushButton::click);
    return page;
}

QWidget *TfrmImport::emlFilesPage()
{
    QWidget *page = newPage("tsEML1", m_pages);
    // The filter turns away folders, which can arrive by dropping, and paths that do not exist.
    m_emlFiles = new ImportFileList([](const QString &path) { return QFileInfo(path).isFile(); },
                                    QStringLiteral("These are no files:\n%1"), page);
    m_emlFiles->setObjectName("vstImportEML");
    auto *add = button(QStringLiteral("&Add files(s)"), "btnEMLAdd", page);
    connect(add, &QPushButton::clicked, this, [this] {
        m_emlFiles->addPaths(QFileDialog::getOpenFileNames(
            this, QStringLiteral("Add files"), QDir::homePath(),
            QStringLiteral("Korvo Mail E-mail files (*.kvf);;E-mail files (*.eml);;E-mail files (*.msg);;"
                           "Text files (*.txt);;All files (*)")));
    });
    connect(m_emlFiles, &ImportFileList::changed, this, &TfrmImport::UpdateNext);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(caption(QStringLiteral("Mail files to import (one message each; Delete removes the selected):"), page));
    layout->addWidget(m_emlFiles, 1);
    layout->addWidget(add, 0, Qt::AlignLeft);
    return page;
}

QWidget *TfrmImport::emlDestinationPage()
{
    QWidget *page = newPage("tsEML2", m_pages);
    auto *destination = new ImportDestination(m_dm, QStringLiteral("EML"), false, page);
    // The field's name is put together in ImportDestination from "ed", the prefix and
    // "DestFolder". UpdateNext() and finishEml() use the pointer without a null test, so prefix
    // and name must change together.
    m_emlFolder = destination->findChild<QLineEdit *>("edEMLDestFolder");
    connect(destination, &ImportDestination::changed, this, &TfrmImport::UpdateNext);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(destination);
    layout->addStretch();
    return page;
}

// Builds both mailbox pages. The second is added to the stack here, while the first is returned
// for the constructor to add. Netscape and Unix mailboxes share them; fillMailboxCandidates() sets
// the caption and the files for the one chosen.
QWidget *TfrmImport::mailboxPage()
{
    QWidget *page = newPage("ts822Mailbox1", m_pages);
    m_mailboxCaption = caption(QString(), page);
    m_mailboxCaption->setObjectName("lbl822Caption");
    m_mailboxes = new ImportFileList(&ImportSources::beginsLikeMailbox,
                                     QStringLiteral("These files are no mailbox files:\n%1"), page);
    m_mailboxes->setObjectName("vst822");
    auto *add = button(QStringLiteral("&Add..."), "btn822Add", page);
    auto *remove = button(QStringLiteral("&Remove"), "btn822Remove", page);
    connect(add, &QPushButton::clicked, this, [this] {
        m_mailboxes->addPaths(QFileDialog::getOpenFileNames(this, QStringLiteral("Add mailbox files"), QDir::homePath()));
    });
    // Deleting items this way does not send changed(), so UpdateNext() is called directly; without
    // it Next would stay enabled over an emptied list.
    connect(remove, &QPushButton::clicked, this, [this] {
        qDeleteAll(m_mailboxes->selectedItems());
        UpdateNext();
    });
    // Copied by value into two connections. That is enough, since it holds just the window and a
    // button, and not a reference to a local variable.
    auto updateRemove = [this, remove] { remove->setEnabled(!m_mailboxes->selectedItems().isEmpty()); };
    connect(m_mailboxes, &QListWidget::itemSelectionChanged, this, updateRemove);
    connect(m_mailboxes, &ImportFileList::changed, this, [this, updateRemove] {
        updateRemove();
        UpdateNext();
    });
    updateRemove();
    m_mailboxKind = new QComboBox(page);
    m_mailboxKind->setObjectName("cb822Kind");
    // The ImportKind is kept as an int in the item's data, and the finish step in selectSource()
    // casts it back. The entries can be reordered or reworded without touching that code.
    m_mailboxKind->addItem(QStringLiteral("Find out from the file"), int(ImportKind::Mbox));
    m_mailboxKind->addItem(QStringLiteral("mboxo (\">From\" quoted)"), int(ImportKind::Mboxo));
    m_mailboxKind->addItem(QStringLiteral("mboxrd (every \">From\" quoted)"), int(ImportKind::Mboxrd));
    m_mailboxKind->addItem(QStringLiteral("mboxcl2 (Content-Length)"), int(ImportKind::Mboxcl2));
    auto *kindLabel = new QLabel(QStringLiteral("Mailbox &kind:"), page);
    kindLabel->setBuddy(m_mailboxKind);

    auto *buttons = new QVBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch();
    auto *list = new QHBoxLayout;
    list->addWidget(m_mailboxes, 1);
    list->addLayout(buttons);
    auto *kind = new QHBoxLayout;
    kind->addWidget(kindLabel);
    kind->addWidget(m_mailboxKind, 1);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(m_mailboxCaption);
    layout->addLayout(list, 1);
    layout->addLayout(kind);

    QWidget *second = newPage("ts822Mailbox2", m_pages);
    m_mailboxDestination = new ImportDestination(m_dm, QStringLiteral("822"), true, second);
    connect(m_mailboxDestination, &ImportDestination::changed, this, &TfrmImport::UpdateNext);
    m_mailboxResult = caption(QString(), second);
    m_mailboxResult->setObjectName("lbl822Result");
    auto *secondLayout = new QVBoxLayout(second);
    secondLayout->addWidget(m_mailboxDestination);
    secondLayout->addStretch();
    secondLayout->addWidget(m_mailboxResult);
    m_pages->addWidget(second);
    return page;
}

QWidget *TfrmImport::oePathPage()
{
    QWidget *page = newPage("tsOE1", m_pages);
    m_oePath = new QLineEdit(page);
    m_oePath->setObjectName("edOEPath");
    m_oePath->setAccessibleName(QStringLiteral("Path to mail folder files"));
    auto *browse = button(QStringLiteral("&Browse..."), "btnOEBrowse", page);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("Path to mail folder files"),
                                                              m_oePath->text().isEmpty() ? QDir::homePath() : m_oePath->text());
        // A cancelled dialog returns an empty string, which must not wipe out a path typed
        // earlier.
        if (!dir.isEmpty())
            m_oePath->setText(QDir::toNativeSeparators(dir));
    });
    connect(m_oePath, &QLineEdit::textChanged, this, &TfrmImport::UpdateNext);
    auto *row = new QHBoxLayout;
    row->addWidget(m_oePath, 1);
    row->addWidget(browse);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(caption(QStringLiteral("Import from directory where folder files are located:"), page));
    layout->addLayout(row);
    layout->addStretch();
    return page;
}

// Builds the folder list and, behind it, the destination page. Column 2 of the tree is more than
// display: finishOE() reads the file path from it.
QWidget *TfrmImport::oeFoldersPage()
{
    QWidget *page = newPage("tsOE2", m_pages);
    m_oeFolders = new QTreeWidget(page);
    m_oeFolders->setObjectName("vstOEFolders");
    m_oeFolders->setRootIsDecorated(false);
    m_oeFolders->setHeaderLabels({QStringLiteral("Folder"), QStringLiteral("Messages"), QStringLiteral("Path")});
    m_oeFolders->header()->setSectionResizeMode(2, QHeaderView::Stretch);
    m_oeFolders->setTextElideMode(Qt::ElideMiddle);
    // Ticking or unticking a row arrives as itemChanged, and UpdateNext() then looks again for a
    // checked row.
    connect(m_oeFolders, &QTreeWidget::itemChanged, this, &TfrmImport::UpdateNext);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(caption(QStringLiteral("Folders to import"), page));
    layout->addWidget(m_oeFolders, 1);

    QWidget *third = newPage("tsOE3", m_pages);
    m_oeDestination = new ImportDestination(m_dm, QStringLiteral("OE"), true, third);
    connect(m_oeDestination, &ImportDestination::changed, this, &TfrmImport::UpdateNext);
    auto *thirdLayout = new QVBoxLayout(third);
    thirdLayout->addWidget(m_oeDestination);
    thirdLayout->addStretch();
    m_pages->addWidget(third);
    return page;
}

QWidget *TfrmImport::maildirPage()
{
    QWidget *page = newPage("tsMaildir1", m_pages);
    // The filter tests the folder itself, so choosing a parent that merely contains Maildir
    // folders is refused with the message below.
    m_maildirs = new ImportFileList(&Maildir::isMaildir,
                                    QStringLiteral("These folders are no Maildir folders (with cur and new):\n%1"), page);
    m_maildirs->setObjectName("vstMaildir");
    auto *add = button(QStringLiteral("&Add..."), "btnMaildirAdd", page);
    auto *remove = button(QStringLiteral("&Remove"), "btnMaildirRemove", page);
    connect(add, &QPushButton::clicked, this, [this] {
        const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("Add a Maildir folder"), QDir::homePath());
        if (!dir.isEmpty())
            m_maildirs->addPaths({dir});
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        qDeleteAll(m_maildirs->selectedItems());
        UpdateNext();
    });
    auto updateRemove = [this, remove] { remove->setEnabled(!m_maildirs->selectedItems().isEmpty()); };
    connect(m_maildirs, &QListWidget::itemSelectionChanged, this, updateRemove);
    connect(m_maildirs, &ImportFileList::changed, this, [this, updateRemove] {
        updateRemove();
        UpdateNext();
    });
    updateRemove();
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch();
    auto *list = new QHBoxLayout;
    list->addWidget(m_maildirs, 1);
    list->addLayout(buttons);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(caption(QStringLiteral("Import Maildir folders"), page));
    layout->addLayout(list, 1);

    QWidget *second = newPage("tsMaildir2", m_pages);
    m_maildirDestination = new ImportDestination(m_dm, QStringLiteral("Maildir"), true, second);
    connect(m_maildirDestination, &ImportDestination::changed, this, &TfrmImport::UpdateNext);
    auto *secondLayout = new QVBoxLayout(second);
    secondLayout->addWidget(m_maildirDestination);
    secondLayout->addStretch();
    m_pages->addWidget(second);
    return page;
}

QWidget *TfrmImport::contactsPage()
{
    QWidget *page = newPage("tsContacts", m_pages);
    m_contactsCaption = caption(QString(), page);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(m_contactsCaption);
    layout->addStretch();
    return page;
}

// Runs for each change of the current row. It replaces m_wizard by one holding the start page
// followed by the pages of the chosen source, and sets what Finish does. Pages and what was typed
// in them survive a change of source, as the wizard is what gets replaced.
void TfrmImport::selectSource(int row)
{
    // Qt reports row -1 when no row is current; that and any row past the table must not become a
    // Source.
    if (row < 0 || row >= int(std::size(ImportSourceTexts)))
        return;
    m_source = Source(row);
    m_description->setText(QLatin1String(ImportSourceTexts[row].description));
    m_wizard = std::make_unique<TKorvoWizard>(m_pages, m_back, m_next);
    m_wizard->setCaption(QLatin1String(ImportSourceTexts[row].caption));
    QWidget *start = m_pages->widget(0);
    auto page = [this](const char *name) { return m_pages->findChild<QWidget *>(QLatin1String(name)); };
    auto update = [this] { UpdateNext(); };
    m_wizard->AddPage(start, {}, update);
    switch (m_source) {
    case Source::EmlFiles:
        m_wizard->AddPage(page("tsEML1"), {}, update);
        m_wizard->AddPage(page("tsEML2"), {}, update);
        m_wizard->setOnFinish([this] { finishEml(); });
        break;
    case Source::Netscape:
    case Source::UnixMailboxes:
        // Filling the list belongs to this step, not to the construction of the page, because the
        // candidates depend on m_source. UpdateNext() follows because Next depends on the new
        // count.
        m_wizard->AddPage(page("ts822Mailbox1"), {}, [this] {
            fillMailboxCandidates();
            UpdateNext();
        });
        m_wizard->AddPage(page("ts822Mailbox2"), {}, update);
        // Kind, paths and destination are read when Finish runs, not when the wizard is put
        // together, so they reflect the user's last choices.
        m_wizard->setOnFinish([this] {
            finishFiles(ImportKind(m_mailboxKind->currentData().toInt()), m_mailboxes->paths(), m_mailboxDestination);
        });
        break;
    case Source::OutlookExpress:
        // Checks that the typed path is an existing directory before its files are listed. The
        // text is trimmed and converted from native separators in the same way as in
        // fillOEFolders(), so both look at the same place.
        m_wizard->AddPage(page("tsOE1"), [this] {
            if (QFileInfo(QDir::fromNativeSeparators(m_oePath->text().trimmed())).isDir())
                return true;
            QMessageBox::warning(this, QStringLiteral("Import"), QStringLiteral("Can not find the folder %1").arg(m_oePath->text()));
            return false;
        }, update);
        m_wizard->AddPage(page("tsOE2"), {}, [this] {
            fillOEFolders();
            UpdateNext();
        });
        m_wizard->AddPage(page("tsOE3"), {}, update);
        m_wizard->setOnFinish([this] { finishOE(); });
        break;
    case Source::Maildir:
        m_wizard->AddPage(page("tsMaildir1"), {}, [this] {
            // The list is filled anew from the home directory, so rows from an earlier visit do
            // not pile up.
            m_maildirs->clear();
            m_maildirs->addPaths(ImportSources::Maildirs(QDir::homePath()));
            UpdateNext();
        });
        m_wizard->AddPage(page("tsMaildir2"), {}, update);
        m_wizard->setOnFinish([this] {
            finishFiles(ImportKind::Maildir, m_maildirs->paths(), m_maildirDestination);
        });
        break;
    // Covers the contact sources, which share one page that merely announces the next window.
    // finishContacts() works out the file format from m_source.
    default:
        m_contactsCaption->setText(QStringLiteral("%1.\n\nFinish opens the contact import, which asks for the file and "
                                                  "the address book group.").arg(m_wizard->caption()));
        m_wizard->AddPage(page("tsContacts"), {}, update);
        m_wizard->setOnFinish([this] { finishContacts(); });
        break;
    }
    m_wizard->Start();
}

// Starts the list over and fills it with mailboxes found for the current source. addPaths() puts
// the candidates through beginsLikeMailbox(), like files added by hand.
void TfrmImport::fillMailboxCandidates()
{
    m_mailboxes->clear();
    const QString home = QDir::homePath();
    if (m_source == Source::Netscape) {
        m_mailboxCaption->setText(QStringLiteral("Import Netscape folders"));
        m_mailboxes->addPaths(ImportSources::thunderbirdMailboxes(home));
    } else {
        m_mailboxCaption->setText(QStringLiteral("Import Unix mailbox folders"));
        m_mailboxes->addPaths(ImportSources::UnixMailboxes(home, qEnvironmentVariable("USER"), QStringLiteral("/var/mail")));
    }
    m_mailboxResult->clear();
}

// Lists the .dbx files directly inside the chosen directory, by name, each ticked. Subdirectories
// are not searched.
void TfrmImport::fillOEFolders()
{
    m_oeFolders->clear();
    const QDir dir(QDir::fromNativeSeparators(m_oePath->text().trimmed()));
    // Setting check states would send itemChanged, and so run UpdateNext(), for each row. The
    // blocker silences the tree widget but not its model, so the view still updates; the caller
    // runs UpdateNext() once at the end.
    const QSignalBlocker quiet(m_oeFolders);
    for (const QString &name : dir.entryList({QStringLiteral("*.dbx")}, QDir::Files, QDir::Name)) {
        // Flagged messages are imported like the others, so they count here too.
        const int messages = folderFileMessageCount(dir.filePath(name));
        // Leaves out files with nothing to import: a count of zero or a negative result.
        if (messages <= 0)
            continue;
        auto *item = new QTreeWidgetItem(m_oeFolders, {name, QString::number(messages), dir.filePath(name)});
        item->setCheckState(0, Qt::Checked);
        item->setToolTip(2, dir.filePath(name));
    }
    m_oeFolders->resizeColumnToContents(0);
}

// The one place that decides about Next, called after any change that may matter. It goes by the
// object name of the current page; a page not named below, such as tsContacts, leaves Next
// enabled.
void TfrmImport::UpdateNext()
{
    // runJobs() has switched Next off; a late change signal must not switch it on again during the
    // import.
    if (m_worker)
        return;
    const QString page = m_pages->currentWidget() ? m_pages->currentWidget()->objectName() : QString();
    bool ready = true;
    if (page == QLatin1String("tsStart"))
        ready = m_sources->currentRow() >= 0;
    else if (page == QLatin1String("tsEML1"))
        ready = m_emlFiles->count() > 0;
    else if (page == QLatin1String("tsEML2"))
        ready = !m_emlFolder->text().trimmed().isEmpty();
    else if (page == QLatin1String("ts822Mailbox1"))
        ready = m_mailboxes->count() > 0;
    else if (page == QLatin1String("ts822Mailbox2"))
        ready = m_mailboxDestination->isComplete();
    else if (page == QLatin1String("tsOE1"))
        ready = !m_oePath->text().trimmed().isEmpty();
    else if (page == QLatin1String("tsOE2")) {
        // One ticked row is enough. With rows unticked, ticked, unticked, ready goes false, true
        // and stays true.
        ready = false;
        for (int i = 0; i < m_oeFolders->topLevelItemCount(); ++i)
            ready = ready || m_oeFolders->topLevelItem(i)->checkState(0) == Qt::Checked;
    } else if (page == QLatin1String("tsOE3"))
        ready = m_oeDestination->isComplete();
    else if (page == QLatin1String("tsMaildir1"))
        ready = m_maildirs->count() > 0;
    else if (page == QLatin1String("tsMaildir2"))
        ready = m_maildirDestination->isComplete();
    m_next->setEnabled(ready);
}

// Single mail files have no source folder to take a name from, so this destination must already
// exist in the store. The other finish methods pass their folder name on without this test. On
// failure no import starts and false is returned.
bool TfrmImport::finishEml()
{
    const QString path = destinationFolderPath(m_emlFolder->text());
    if (path.isEmpty() || m_dm.folderIdOfPath(path) < 0) {
        QMessageBox::warning(this, QStringLiteral("Import"), QStringLiteral("Invalid destination folder"));
        return false;
    }
    // The files form one job, whereas mailboxes and Maildir folders get a job each. Progress and
    // an error are therefore labelled with the first file's name.
    runJobs({{ImportKind::Raw, m_emlFiles->paths(), m_emlFolder->text().trimmed()}});
    return true;
}

// Makes one job per path, so that each source is imported and named in the progress separately.
// With "same names" the folder name is empty; otherwise the jobs share one destination.
void TfrmImport::finishFiles(ImportKind kind, const QStringList &paths, ImportDestination *destination)
{
    QList<Job> jobs;
    for (const QString &path : paths)
        jobs.append({kind, {path}, destination->folderName()});
    runJobs(jobs);
}

void TfrmImport::finishOE()
{
    QList<Job> jobs;
    for (int i = 0; i < m_oeFolders->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = m_oeFolders->topLevelItem(i);
        if (item->checkState(0) == Qt::Checked)
            jobs.append({ImportKind::Dbx, {item->text(2)}, m_oeDestination->folderName()});
    }
    runJobs(jobs);
}

// Hands over to the contact wizard. The store is a local passed by reference, which works because
// exec() does not return before the wizard is closed.
void TfrmImport::finishContacts()
{
    static const ContactFileFormats::Format formats[] = {ContactFileFormats::Format::VCard, ContactFileFormats::Format::Ldif,
                                                         ContactFileFormats::Format::Eudora,
                                                         ContactFileFormats::Format::Delimited};
    // Counts from the first contact source, so formats must follow the order of the enum: the
    // contact source right after VCardContacts gives index 1, Ldif.
    const int index = int(m_source) - int(Source::VCardContacts);
    ContactStore store(m_dm);
    // The contact wizard takes over: this window's part is done.
    hide();
    // The parent is this window's own parent, since this one is hidden by now.
    TfrmImportContacts wizard(store, formats[index], parentWidget());
    wizard.exec();
    accept();
}

// Starts the worker and returns at once; the outcome arrives later in jobsDone(). The jobs run one
// after the other on a single thread, sharing m_cancel, which is reset first so that an earlier
// request does not end this run.
void TfrmImport::runJobs(const QList<Job> &jobs)
{
    m_cancel = false;
    m_next->setEnabled(false);
    m_back->setEnabled(false);
    m_progress = new QProgressDialog(QStringLiteral("Importing mail..."), QStringLiteral("Cancel"), 0, 1000, this);
    m_progress->setObjectName("frmProgress");
    m_progress->setWindowTitle(QStringLiteral("Import"));
    // Not modal: a modal progress window handles events inside setValue(), where the end of
    // the import could delete it under its own call. Next and Back are off meanwhile, and
    // the window's Cancel stops the import too.
    m_progress->setWindowModality(Qt::NonModal);
    m_progress->setMinimumDuration(0);
    // With both off, reaching 1000 neither hides nor resets the progress window. jobsDone()
    // decides when it goes.
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    connect(m_progress, &QProgressDialog::canceled, this, [this] { m_cancel = true; });
    m_progress->show();

    // The worker reaches the window only through queued calls; the window waits for it
    // before it goes, and calls queued to a window that is gone are dropped.
    m_worker = QThread::create([this, jobs] {
        ImportResult total;
        for (int i = 0; i < jobs.size() && !total.cancelled; ++i) {
            const Job &job = jobs[i];
            // What earlier jobs imported. The import reports counts per job, so this is added to
            // show a running total: after 40 mails from job one, the fifth of job two reads 45.
            const int before = total.imported;
            auto progress = [this, i, before, count = int(jobs.size()), name = QFileInfo(job.paths.value(0)).fileName()](
                                const ImportProgress &p) {
                // The values are copied into the call, as it runs later on the window's thread,
                // when the loop may already be at another job.
                QMetaObject::invokeMethod(this, [this, i, before, count, name, p] {
                    // jobsDone() clears m_progress, so a call handled after it finds nothing to
                    // update.
                    if (!m_progress)
                        return;
                    // A total of zero would mean dividing by zero; it counts as no progress within
                    // the job.
                    const double part = p.total > 0 ? double(p.done) / double(p.total) : 0.0;
                    // Spreads the bar's 1000 steps evenly over the jobs, whatever their size.
                    // Halfway through the second of four jobs: 1000 * (1 + 0.5) / 4 = 375.
                    m_progress->setValue(int(1000.0 * (i + part) / count));
                    m_progress->setLabelText(QStringLiteral("Importing %1\nImported %2 messages").arg(name).arg(before + p.imported));
                    m_mailboxResult->setText(QStringLiteral("Imported %1 messages").arg(before + p.imported));
                }, Qt::QueuedConnection);
            };
            const ImportResult one = job.kind == ImportKind::Raw
                ? importMessageFiles(m_dm, job.paths, job.folderName, progress, &m_cancel)
                : importMail(m_dm, job.kind, job.paths.value(0), job.folderName, progress, &m_cancel);
            total.imported += one.imported;
            total.skipped += one.skipped;
            total.cancelled = one.cancelled;
            total.problems << one.problems;
            // An error that ended a job is listed with its path among the problems, and the loop
            // goes on to the next job; cancelling is what ends it early.
            if (!one.error.isEmpty())
                total.problems << QStringLiteral("%1: %2").arg(job.paths.value(0), one.error);
            // Jobs may deliver into the same folder, so each folder name is kept once.
            for (const QString &folder : one.folders)
                if (!total.folders.contains(folder))
                    total.folders << folder;
        }
        // Posted last, after every progress call, so jobsDone() runs when those have been handled.
        // It also runs after a cancel.
        QMetaObject::invokeMethod(this, [this, total] { jobsDone(total); }, Qt::QueuedConnection);
    });
    m_worker->start();
}

// Runs on the window's thread as the normal end of every import, cancelled or not: tidies up,
// shows the summary and closes the dialog.
void TfrmImport::jobsDone(const ImportResult &total)
{
    // The call was posted from inside the thread, which may still be on its way out. Deleting a
    // running QThread is fatal, so it is waited for; nothing is left for it to do, so this is
    // short.
    m_worker->wait();
    delete m_worker;
    // Must be null before the message box opens: reject() and UpdateNext() take a non-null
    // m_worker for a running import.
    m_worker = nullptr;
    m_progress->deleteLater();
    m_progress = nullptr;
    m_result = total;
    QString text = QStringLiteral("Imported %1 mails.").arg(total.imported);
    if (total.cancelled)
        text += QStringLiteral("\nThe import was cancelled; the mails imported so far are kept.");
    if (!total.problems.isEmpty()) {
        constexpr int Shown = 10;
        // At most ten problems are written out so that the box stays readable. With 13, ten lines
        // are followed by "... and 3 more".
        text += QStringLiteral("\n\nNot imported:\n") + total.problems.mid(0, Shown).join(QLatin1Char('\n'));
        if (total.problems.size() > Shown)
            text += QStringLiteral("\n... and %1 more").arg(total.problems.size() - Shown);
    }
    QMessageBox box(QMessageBox::Information, QStringLiteral("Import"), text, QMessageBox::Ok, this);
    // File names and error texts may contain characters that look like markup; plain text shows
    // them as they are.
    box.setTextFormat(Qt::PlainText);
    box.exec();
    accept();
}

void TfrmImport::reject()
{
    // While an import runs, closing asks it to stop; the window closes when it has.
    if (m_worker) {
        // jobsDone() then closes the window through accept() once the worker has ended. Going on
        // to QDialog::reject() here would end exec() while the thread still runs, leaving the
        // destructor to wait for it.
        m_cancel = true;
        return;
    }
    QDialog::reject();
}
