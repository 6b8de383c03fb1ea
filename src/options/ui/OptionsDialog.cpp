/*
 * Builds the Options dialog: a list of page names beside a stack of eleven pages, with OK, Cancel
 * and Help below. Simple controls are tied to settings keys through m_bindings, which fills them
 * from the settings file and writes them back on save; signatures and blacklists work on the
 * change sets m_signatures and m_blacklists. Fonts, the receipt text, dictionaries, deletions and
 * whatever the signature and text editors write are stored as they happen, so Cancel does not undo
 * them. ShowOptionsPage runs the dialog and then reloads the settings record from the file.
 */
#include "options/ui/OptionsDialog.h"

#include "compose/ui/SignatureEditors.h"
#include "options/DatabaseSwitch.h"
#include "options/DictionaryDownload.h"
#include "options/ui/BlacklistPropsDialog.h"
#include "spam/ui/SpamFiltersWindow.h"
#include "store/ui/WaitSendRecWindow.h"
#include "rules/ActiveLanguages.h"
#include "rules/Language.h"
#include "shell/Charsets.h"
#include "shell/Diverse.h"
#include "shell/IniFile.h"
#include "shell/KorvoError.h"
#include "shell/MailClientRegistration.h"
#include "shell/SysVar.h"
#include "shell/WindowFactory.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/ShowHelp.h"
#include "shell/ui/WindowState.h"
#include "store/DM.h"
#include "store/ui/StoreActions.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontDialog>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QPainter>
#include <QRadioButton>
#include <QSoundEffect>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyleFactory>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <atomic>
#include <memory>

namespace {

// The item data role under which a language row keeps its language index; save and the download
// read it back.
constexpr int RowRole = Qt::UserRole + 1;
const char SpamInfoUrl[] = "https://en.wikipedia.org/wiki/Email_spam";

// The order must match the page indexes given to newPage and the entries of PageHelpTopics, as the
// row number selects the page and the page number selects the topic. A page added in one place
// must be added in all three.
const QStringList PageCaptions{
    QStringLiteral("General"),  QStringLiteral("Receive"),  QStringLiteral("Mail view"),  QStringLiteral("Compose"),
    QStringLiteral("Signatures"), QStringLiteral("Texts"),  QStringLiteral("Spelling"),   QStringLiteral("Spam"),
    QStringLiteral("Blacklists"), QStringLiteral("Network"), QStringLiteral("Database")};

// The help topic of each page; "Mail view" has none.
const QStringList PageHelpTopics{
    QStringLiteral("Options_General"),    QStringLiteral("Options_Receive"), QString(),
    QStringLiteral("Options_Compose"),    QStringLiteral("Options_Signatures"), QStringLiteral("Options_Texts"),
    QStringLiteral("Options_Spelling"),   QStringLiteral("Options_Spam"),    QStringLiteral("Options_Blacklists"),
    QStringLiteral("Options_Network"),    QStringLiteral("Options_Database")};

QFont toFont(const SettingsFont &f)
{
    QFont font(f.name, f.size);
    font.setBold(f.bold);
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    return font;
}

SettingsFont fromFont(const QFont &font, int charset)
{
    // A QFont carries no charset of this kind, so it is passed in from the font being replaced.
    // pointSize() is -1 for a font sized in pixels; such a font is stored with 10 points, so no
    // negative size gets into the settings.
    SettingsFont f;
    f.name = font.family();
    f.size = font.pointSize() > 0 ? font.pointSize() : 10;
    f.bold = font.bold();
    f.italic = font.italic();
    f.underline = font.underline();
    f.charset = charset;
    return f;
}

QString fontText(const SettingsFont &f)
{
    return QStringLiteral(" %1, %2pt").arg(f.name).arg(f.size);
}

// A column whose check boxes are drawn as radio buttons, as only one row may be marked: a
// marked button stays marked, marking another row moves the mark there.
class RadioButtonDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Draws the cell in two steps: the style paints the item with its check-box feature switched
    // off, then a radio button goes into the rectangle meant for the check box. That rectangle is
    // asked for first, because without HasCheckIndicator the style would reserve no place for it.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        QStyleOptionButton radio;
        radio.rect = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &item, widget);
        radio.state = (item.state & QStyle::State_Enabled)
                | (item.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
        item.features &= ~QStyleOptionViewItem::HasCheckIndicator;
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
        style->drawPrimitive(QStyle::PE_IndicatorRadioButton, &radio, painter, widget);
    }

    // Keeps a marked button from being switched off. A key press is reported as not handled, while
    // a mouse release or double click is swallowed. For an unmarked row the base class sets the
    // check mark, and the list's itemChanged handler then clears the others.
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        const bool marked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        if (marked && event->type() == QEvent::KeyPress)
            return false;
        if (marked && (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonDblClick))
            return true;
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
};

// The common start of the four lists: a flat tree without expand arrows, owned by its parent. The
// titles fix the columns, and the fill methods give their item texts in the same order.
QTreeWidget *newList(QWidget *parent, const char *name, const QStringList &columns)
{
    auto *list = new QTreeWidget(parent);
    list->setObjectName(QLatin1String(name));
    list->setHeaderLabels(columns);
    list->setRootIsDecorated(false);
    list->setAllColumnsShowFocus(true);
    return list;
}

// The current row if it is also selected, else -1. Qt keeps a current item even after the
// selection is cleared, so looking at the current item alone would let a button act on a row that
// does not look chosen. Callers use -1 as "nothing"; topLevelItem, move and insertAfter accept it.
int rowOf(const QTreeWidget *list)
{
    const QTreeWidgetItem *item = list->currentItem();
    return item && item->isSelected() ? list->indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(item)) : -1;
}

// A text edited in a small window of its own ("Edit text"); false on Cancel.
bool editText(QWidget *parent, const QString &title, QString *text)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("frmEditText"));
    dialog.setWindowTitle(title);
    auto *edit = new QPlainTextEdit(*text, &dialog);
    edit->setObjectName(QStringLiteral("memText"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    dialog.resize(480, 300);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *text = edit->toPlainText();
    return true;
}

} // namespace

TfrmOptions::TfrmOptions(Settings &settings, TDM1 &dm, IWindowFactory *windows, QWidget *parent)
    : QDialog(parent), m_settings(settings), m_dm(dm), m_windows(windows), m_lstPages(new QListWidget(this)),
      m_pages(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("Options"));
    setSizeGripEnabled(true);
    m_lstPages->setObjectName(QStringLiteral("lstPages"));
    m_lstPages->setAccessibleName(QStringLiteral("Pages"));
    m_lstPages->addItems(PageCaptions);
    m_lstPages->setMaximumWidth(150);
    m_pages->setObjectName(QStringLiteral("pcOptions"));

    // The pages are created in index order, because newPage inserts each at its own index and
    // QStackedWidget appends a widget whose index lies past the end. All must exist before the
    // lists are filled: updateButtons looks at the lists and buttons of four pages at once.
    createGeneralPage();
    createReceivePage();
    createMailViewPage();
    createComposePage();
    createSignaturesPage();
    createTextsPage();
    createSpellingPage();
    createSpamPage();
    createBlacklistsPage();
    createNetworkPage();
    createDatabasePage();

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    buttons->button(QDialogButtonBox::Help)->setObjectName(QStringLiteral("btnHelp"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TfrmOptions::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, &TfrmOptions::btnHelpClick);
    // Selecting a row is what turns the page. showPage merely selects a row, so it depends on this
    // connection too.
    connect(m_lstPages, &QListWidget::currentRowChanged, m_pages, &QStackedWidget::setCurrentIndex);

    auto *body = new QHBoxLayout;
    body->addWidget(m_lstPages);
    body->addWidget(m_pages, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addWidget(buttons);
    setMinimumSize(640, 480);

    showDefaultMailClient();
    // Comes after all controls are bound, as loading calls each binding's setter to put the stored
    // value into its control. When the file cannot be loaded, a warning is shown and the dialog
    // still opens.
    if (!m_bindings.loadFromFile(m_settings.settingsFilePath()))
        QMessageBox::warning(this, windowTitle(), m_bindings.errorString());
    // Set by hand because toggled and textChanged fire on a change alone: when the loaded value
    // equals the control's starting one, the connected handlers do not run.
    m_edMinutes->setEnabled(m_cbEvery->isChecked());
    m_lblMinutes->setEnabled(m_cbEvery->isChecked());
    m_btnPlaySound->setEnabled(!m_edSoundFile->text().trimmed().isEmpty());
    m_memAccepted->setPlainText(readAcceptedAddressesFile(m_settings.profileFolder).join(u'\n'));
    loadLists();
    showFonts();
    showPage(General);
    keepWindowState(this, m_settings.profileFolder);
}

void TfrmOptions::showPage(Page page)
{
    m_lstPages->setCurrentRow(int(page));
}

TfrmOptions::Page TfrmOptions::currentPage() const
{
    return Page(m_pages->currentIndex());
}

// Gives the page a title strip and a vertical layout and puts it into the stack. The create
// methods cast page->layout() to QVBoxLayout without asking, so the layout's type must stay as it
// is. The title is added first, so what a create method adds comes below it.
QWidget *TfrmOptions::newPage(Page page, const QString &title, const char *name)
{
    auto *widget = new QWidget(m_pages);
    widget->setObjectName(QLatin1String(name));
    auto *layout = new QVBoxLayout(widget);
    auto *titleBar = new QLabel(title, widget);
    QFont bold = titleBar->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    titleBar->setFont(bold);
    titleBar->setAutoFillBackground(true);
    titleBar->setBackgroundRole(QPalette::AlternateBase);
    titleBar->setMargin(4);
    layout->addWidget(titleBar);
    m_pages->insertWidget(int(page), widget);
    return widget;
}

// Registers a getter and a setter for the key, written as section, dot and name
// ("General.WorkOffLine"). Both functions hold a plain pointer to the box, which its parent owns,
// so a bound control must not be deleted while m_bindings can still load or save.
QCheckBox *TfrmOptions::boundCheck(QWidget *page, const QString &caption, const char *name, const char *field)
{
    auto *box = new QCheckBox(caption, page);
    box->setObjectName(QLatin1String(name));
    m_bindings.bind(QLatin1String(field), BoundValueType::Boolean, [box] { return box->isChecked(); },
                    [box](const QVariant &v) { box->setChecked(v.toBool()); });
    return box;
}

QComboBox *TfrmOptions::boundCombo(QWidget *page, const QStringList &items, const char *name, const char *field)
{
    auto *box = new QComboBox(page);
    box->setObjectName(QLatin1String(name));
    // The position in the list is the stored value, so fixed items must keep their order and a new
    // one belongs at the end; otherwise existing settings files change their meaning.
    box->addItems(items);
    // A stored index this list does not have (a theme of another desktop) is shown as the
    // first item and written back unchanged unless the user picks another.
    auto stored = std::make_shared<int>(-1);
    // With three items and a stored 7, the box shows item 0 and saving returns 7; once the user
    // picks item 2, saving returns 2. A negative stored value is shown as item 0 and saved as 0.
    // The shared_ptr lets both functions use the same remembered number after this method has
    // returned.
    m_bindings.bind(
            QLatin1String(field), BoundValueType::Integer,
            [box, stored] { return *stored >= box->count() && box->currentIndex() == 0 ? *stored : box->currentIndex(); },
            [box, stored](const QVariant &v) {
                *stored = v.toInt();
                box->setCurrentIndex(*stored >= 0 && *stored < box->count() ? *stored : 0);
            });
    return box;
}

QSpinBox *TfrmOptions::boundSpin(QWidget *page, int min, int max, const char *name, const char *field)
{
    auto *spin = new QSpinBox(page);
    spin->setObjectName(QLatin1String(name));
    // setValue clamps to this range, so a stored value outside it is shown and later saved as the
    // nearest limit: 0 minutes with a range of 1 to 999 becomes 1.
    spin->setRange(min, max);
    m_bindings.bind(QLatin1String(field), BoundValueType::Integer, [spin] { return spin->value(); },
                    [spin](const QVariant &v) { spin->setValue(v.toInt()); });
    return spin;
}

QLineEdit *TfrmOptions::boundEdit(QWidget *page, const char *name, const char *field)
{
    auto *edit = new QLineEdit(page);
    edit->setObjectName(QLatin1String(name));
    // The text is handed over as typed, without trimming, so a subject or quote prefix may end in
    // a blank.
    m_bindings.bind(QLatin1String(field), BoundValueType::String, [edit] { return edit->text(); },
                    [edit](const QVariant &v) { edit->setText(v.toString()); });
    return edit;
}

QPushButton *TfrmOptions::button(QWidget *page, const QString &caption, const char *name)
{
    auto *b = new QPushButton(caption, page);
    b->setObjectName(QLatin1String(name));
    return b;
}

void TfrmOptions::createGeneralPage()
{
    QWidget *page = newPage(General, QStringLiteral("General"), "tsGeneral");
    auto *layout = static_cast<QVBoxLayout *>(page->layout());
    layout->addWidget(boundCheck(page, QStringLiteral("Empty Deleted Items on exit."), "cbEmptyDeleted", "General.EmptyDeletedOnExit"));
    layout->addWidget(boundCheck(page, QStringLiteral("Show status while sending/receiving mail."), "cbShowStatus",
                                 "General.ShowDownloadStatus"));
    QCheckBox *ras = boundCheck(page, QStringLiteral("Close dial-up connection after send/receive."), "cbCloseRAS",
                                "General.CloseRASOnDone");
    // Every connection is a LAN connection here.
    ras->setEnabled(false);
    layout->addWidget(ras);
    layout->addWidget(boundCheck(page, QStringLiteral("Work off-line by default. Mails are then only sent when Send menu is selected."),
                                 "cbWorkOffline", "General.WorkOffLine"));
    layout->addWidget(boundCheck(page, QStringLiteral("Show Tip of Day on startup."), "cbShowTip", "General.ShowTipOfDay"));

    m_cbMenuTheme = boundCombo(page, QStyleFactory::keys(), "cbMenuTheme", "General.MenuTheme");
    auto *theme = new QFormLayout;
    theme->addRow(QStringLiteral("&Menu theme:"), m_cbMenuTheme);
    layout->addLayout(theme);
    // activated fires for the user's choice alone, not when loading sets the index, so opening the
    // dialog applies no theme. A choice is applied at once, before OK; without a window factory
    // there is nobody to apply it, and the combo box just keeps the new index.
    connect(m_cbMenuTheme, &QComboBox::activated, this, [this](int index) {
        if (m_windows)
            m_windows->applyMenuTheme(index);
    });

    auto *client = new QGroupBox(QStringLiteral("Mail client"), page);
    auto *clientLayout = new QVBoxLayout(client);
    m_lblDefaultClient = new QLabel(QStringLiteral("Current default mail client:"), client);
    m_lblDefaultClient->setObjectName(QStringLiteral("lblDefaultClient"));
    // The label shows a handler name that this dialog does not control; as plain text it cannot be
    // taken for markup.
    m_lblDefaultClient->setTextFormat(Qt::PlainText);
    QPushButton *setDefault = button(client, QStringLiteral("Set Korvo Mail as default e-mail client"), "btnSetDefault");
    auto *note = new QLabel(QStringLiteral("(This only applies to connections initiated by Korvo Mail)."), client);
    note->setWordWrap(true);
    QPushButton *associate = button(client, QStringLiteral("Associate EML && MSG files with Korvo Mail"), "btnAssociate");
    clientLayout->addWidget(m_lblDefaultClient);
    clientLayout->addWidget(setDefault, 0, Qt::AlignLeft);
    clientLayout->addWidget(note);
    clientLayout->addWidget(associate, 0, Qt::AlignLeft);
    layout->addWidget(client);
    layout->addStretch();

    connect(setDefault, &QPushButton::clicked, this, [this] {
        QString error;
        // Registration comes first and the || stops at its failure, so the default handler is not
        // changed when registering failed. The label is read afresh in either case and shows what
        // the desktop now reports.
        if (!registerMailClient(QCoreApplication::applicationFilePath(), &error) || !setDefaultHandler(MailtoMimeTypes, &error))
            QMessageBox::warning(this, windowTitle(), error);
        showDefaultMailClient();
    });
    connect(associate, &QPushButton::clicked, this, [this] {
        QString error;
        if (!registerMailClient(QCoreApplication::applicationFilePath(), &error)
            || !setDefaultHandler(MessageFileMimeTypes, &error))
            QMessageBox::warning(this, windowTitle(), error);
    });
}

void TfrmOptions::showDefaultMailClient()
{
    QString handler = defaultHandlerOf(MailtoMimeTypes.first());
    if (handler.isEmpty()) {
        m_lblDefaultClient->setText(QStringLiteral("Current default mail client:"));
        return;
    }
    // ".desktop" has 8 characters, so "mailer.desktop" is shown as "mailer"; a name without that
    // ending is shown as it is.
    if (handler.endsWith(QLatin1String(".desktop")))
        handler.chop(8);
    m_lblDefaultClient->setText(QStringLiteral("Current default mail client: ") + handler);
}

void TfrmOptions::createReceivePage()
{
    QWidget *page = newPage(Receive, QStringLiteral("Receive"), "tsReceive");
    auto *layout = static_cast<QVBoxLayout *>(page->layout());
    layout->addWidget(boundCheck(page, QStringLiteral("Do not save duplicate mails."), "cbNoDuplicates", "Receive.DoNotSaveDublicates"));
    layout->addWidget(boundCheck(page, QStringLiteral("Preview mail before they are downloaded."), "cbPreview", "Receive.PreviewMail"));
    layout->addWidget(boundCheck(page, QStringLiteral("Open inbox after mail download."), "cbOpenInbox",
                                 "Receive.OpenInboxAfterDownload"));

    auto *automatic = new QGroupBox(QStringLiteral("Check for new mail"), page);
    auto *autoLayout = new QHBoxLayout(automatic);
    autoLayout->addWidget(boundCheck(automatic, QStringLiteral("On startup."), "cbOnStartup", "Receive.DownloadOnStartup"));
    m_cbEvery = boundCheck(automatic, QStringLiteral("Every"), "cbEvery", "Receive.DownloadOnInterval");
    m_edMinutes = boundSpin(automatic, 1, 999, "edMinutes", "Receive.DownloadInterval");
    m_lblMinutes = new QLabel(QStringLiteral("Minutes"), automatic);
    m_lblMinutes->setBuddy(m_edMinutes);
    autoLayout->addWidget(m_cbEvery);
    autoLayout->addWidget(m_edMinutes);
    autoLayout->addWidget(m_lblMinutes);
    autoLayout->addStretch();
    layout->addWidget(automatic);
    connect(m_cbEvery, &QCheckBox::toggled, m_edMinutes, &QWidget::setEnabled);
    connect(m_cbEvery, &QCheckBox::toggled, m_lblMinutes, &QWidget::setEnabled);

    auto *sound = new QGroupBox(QStringLiteral("Play a sound when mail arrives"), page);
    auto *soundLayout = new QHBoxLayout(sound);
    soundLayout->addWidget(boundCheck(sound, QStringLiteral("Yes.  Sound to play:"), "cbPlaySound", "Receive.PlaySound"));
    m_edSoundFile = boundEdit(sound, "edSoundFile", "Receive.SoundFile");
    m_edSoundFile->setAccessibleName(QStringLiteral("Sound to play"));
    QPushButton *browse = button(sound, QStringLiteral("..."), "btnBrowseSound");
    browse->setAccessibleName(QStringLiteral("Browse"));
    m_btnPlaySound = button(sound, QStringLiteral("Play"), "btnPlaySound");
    soundLayout->addWidget(m_edSoundFile, 1);
    soundLayout->addWidget(browse);
    soundLayout->addWidget(m_btnPlaySound);
    layout->addWidget(sound);
    connect(m_edSoundFile, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_btnPlaySound->setEnabled(!text.trimmed().isEmpty()); });
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, QString(), m_edSoundFile->text(),
                                                          QStringLiteral("Sound files (*.wav);;All files (*)"));
        // An empty result means the user cancelled, and the box keeps its file. Setting a new name
        // fires textChanged, which in turn updates the Play button.
        if (!file.isEmpty())
            m_edSoundFile->setText(file);
    });
    // Played as a run that brought mail plays it; the file is never handed to the desktop,
    // which would open whatever kind of file the box names.
    m_soundEffect = new QSoundEffect(this);
    // Stopping first lets a second click start the sound over. The name comes from the box, not
    // from the settings, so a file can be tried before it is saved.
    connect(m_btnPlaySound, &QPushButton::clicked, this, [this] {
        m_soundEffect->stop();
        m_soundEffect->setSource(QUrl::fromLocalFile(m_edSoundFile->text().trimmed()));
        m_soundEffect->play();
    });

    auto *receipts = new QGroupBox(QStringLiteral("Read receipts"), page);
    auto *receiptLayout = new QHBoxLayout(receipts);
    QComboBox *receipt = boundCombo(receipts,
                                    {QStringLiteral("Do not send any receipt"), QStringLiteral("Ask before send"),
                                     QStringLiteral("Always send")},
                                    "cbReceipt", "Receive.Receipt");
    receipt->setAccessibleName(QStringLiteral("Read receipts"));
    QPushButton *editReceipt = button(receipts, QStringLiteral("Edit receipt text..."), "btnEditReceipt");
    receiptLayout->addWidget(receipt, 1);
    receiptLayout->addWidget(editReceipt);
    layout->addWidget(receipts);
    connect(editReceipt, &QPushButton::clicked, this, &TfrmOptions::btnEditReceiptClick);

    layout->addWidget(boundCheck(page, QStringLiteral("Flash keyboard Scroll Lock LED when there is unread mail."),
                                 "cbFlashLed", "Receive.FlashLed"));
    layout->addStretch();
}

void TfrmOptions::createMailViewPage()
{
    QWidget *page = newPage(MailView, QStringLiteral("Mail view"), "tsMailView");
    auto *layout = static_cast<QVBoxLayout *>(page->layout());
    layout->addWidget(boundCheck(page, QStringLiteral("Show mail as HTML, if available."), "cbAllowHTML", "MailView.AllowHTML"));
    auto *form = new QFormLayout;
    // A new settings file does not hold these two keys; the controls start from the values
    // the program uses without them, so OK does not change what the program does.
    QComboBox *download = boundCombo(page, {QStringLiteral("Always"), QStringLiteral("Never"), QStringLiteral("Manually")},
                                     "cbHTMLDownload", "MailView.AllowHTMLDownload");
    download->setCurrentIndex(m_settings.MailView.AllowHTMLDownload);
    form->addRow(QStringLiteral("&Download pictures from the internet:"), download);
    layout->addLayout(form);
    QCheckBox *attachments = boundCheck(page, QStringLiteral("Show everything with a file name attached to the mail as an attachment."),
                                        "cbAllAttachments", "MailView.AllAttachments");
    attachments->setChecked(m_settings.MailView.AllAttachments);
    layout->addWidget(attachments);

    auto *read = new QGroupBox(QStringLiteral("Mark mail as read"), page);
    auto *readLayout = new QVBoxLayout(read);
    auto *afterRow = new QHBoxLayout;
    // The three radio buttons exclude each other because they share the group box as parent. Each
    // has a Boolean key of its own, so one new choice changes two keys on save: the chosen one
    // becomes true and the former one false.
    auto *after = new QRadioButton(QStringLiteral("Mark a mail as read after viewing it"), read);
    after->setObjectName(QStringLiteral("rbMarkReadAfter"));
    m_bindings.bind(QStringLiteral("MailView.MarkReadAfterXSeconds"), BoundValueType::Boolean,
                    [after] { return after->isChecked(); }, [after](const QVariant &v) { after->setChecked(v.toBool()); });
    QSpinBox *seconds = boundSpin(read, 1, 99, "edMarkReadTime", "MailView.MarkReadTime");
    seconds->setSuffix(QStringLiteral(" seconds"));
    afterRow->addWidget(after);
    afterRow->addWidget(seconds);
    afterRow->addStretch();
    readLayout->addLayout(afterRow);
    for (const auto &[caption, name, field] :
         {std::tuple{QStringLiteral("When viewing next mail."), "rbMarkReadNext", "MailView.MarkReadNext"},
          std::tuple{QStringLiteral("Manually"), "rbMarkReadMan", "MailView.MarkReadMan"}}) {
        auto *radio = new QRadioButton(caption, read);
        radio->setObjectName(QLatin1String(name));
        m_bindings.bind(QLatin1String(field), BoundValueType::Boolean, [radio] { return radio->isChecked(); },
                        [radio](const QVariant &v) { radio->setChecked(v.toBool()); });
        readLayout->addWidget(radio);
    }
    layout->addWidget(read);
    layout->addStretch();
}

void TfrmOptions::createComposePage()
{
    QWidget *page = newPage(Compose, QStringLiteral("Compose"), "tsCompose");
    auto *layout = static_cast<QVBoxLayout *>(page->layout());
    auto *editor = new QGroupBox(QStringLiteral("Default editor"), page);
    auto *editorLayout = new QHBoxLayout(editor);
    // One choice kept in two Boolean keys, as with the read marks on the Mail view page; again the
    // common parent makes the buttons exclude each other.
    for (const auto &[caption, name, field] :
         {std::tuple{QStringLiteral("Plain text editor"), "rbPlainEditor", "ComposeMail.DefaultEditorPlain"},
          std::tuple{QStringLiteral("HTML editor"), "rbHtmlEditor", "ComposeMail.DefaultEditorHtml"}}) {
        auto *radio = new QRadioButton(caption, editor);
        radio->setObjectName(QLatin1String(name));
        m_bindings.bind(QLatin1String(field), BoundValueType::Boolean, [radio] { return radio->isChecked(); },
                        [radio](const QVariant &v) { radio->setChecked(v.toBool()); });
        editorLayout->addWidget(radio);
    }
    layout->addWidget(editor);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Compress attached files with &Zip:"),
                 boundCombo(page, {QStringLiteral("Never"), QStringLiteral("Always"), QStringLiteral("Ask")}, "cbZipMode",
                            "ComposeMail.ZipMode"));
    QLineEdit *quote = boundEdit(page, "edReplyChar", "ComposeMail.ReplyChar");
    quote->setMaxLength(8);
    form->addRow(QStringLiteral("&Quote prefix:"), quote);
    form->addRow(QStringLiteral("&Reply subject prefix:"), boundEdit(page, "edReplyPrefix", "ComposeMail.ReplySubjectPrefix"));
    form->addRow(QStringLiteral("&Forward subject prefix:"), boundEdit(page, "edForwardPrefix", "ComposeMail.ForwardSubjectPrefix"));
    QStringList charsets;
    // The names are added for the IDs 0 to Count - 1, so a position in the combo box equals the
    // charset ID that gets stored. Sorting the names would break that.
    for (int id = 0; id < Charsets::Count; ++id)
        charsets << Charsets::Name(id);
    form->addRow(QStringLiteral("&Character set:"), boundCombo(page, charsets, "cbCharset", "ComposeMail.DefaultCharset"));

    // Builds one font line and stores the new edit in the member passed by address. The boxes are
    // read-only and not bound: showFonts fills them from the settings record. The click handler
    // copies the flag, so it still knows which of the two fonts it serves after this function has
    // ended.
    auto fontRow = [this, page](QLineEdit **edit, const char *editName, const char *buttonName, bool fixed) {
        auto *row = new QHBoxLayout;
        *edit = new QLineEdit(page);
        (*edit)->setObjectName(QLatin1String(editName));
        (*edit)->setReadOnly(true);
        QPushButton *choose = button(page, QStringLiteral("..."), buttonName);
        choose->setAccessibleName(QStringLiteral("Choose font"));
        connect(choose, &QPushButton::clicked, this, [this, fixed] { btnFontClick(fixed); });
        row->addWidget(*edit, 1);
        row->addWidget(choose);
        return row;
    };
    form->addRow(QStringLiteral("Fixed font:"), fontRow(&m_edFixedFont, "edFixedFont", "btnFixedFont", true));
    form->addRow(QStringLiteral("Variable font:"), fontRow(&m_edVariableFont, "edVariableFont", "btnVariableFont", false));
    layout->addLayout(form);
    layout->addStretch();
}

void TfrmOptions::createSignaturesPage()
{
    QWidget *page = newPage(Signatures, QStringLiteral("Signatures"), "tsSignatures");
    auto *layout = static_cast<QVBoxLayout *>(page->layout());
    m_vstSignatures = newList(page, "vstSignatures", {QStringLiteral("Name"), QStringLiteral("Rule"), QStringLiteral("Default")});
    m_vstSignatures->header()->resizeSection(0, 180);
    m_vstSignatures->header()->resizeSection(1, 160);
    // The delegate gets the list as its parent because setItemDelegateForColumn does not take
    // ownership. Column 2 is the default mark; the itemChanged handler below and fillSignatures
    // use the same number.
    m_vstSignatures->setItemDelegateForColumn(2, new RadioButtonDelegate(m_vstSignatures));
    m_btnSigDown = button(page, QStringLiteral("Move down"), "btnSigDown");
    m_btnSigUp = button(page, QStringLiteral("Move up"), "btnSigUp");
    QPushButton *add = button(page, QStringLiteral("New..."), "btnSigNew");
    m_btnSigEdit = button(page, QStringLiteral("Edit..."), "btnSigEdit");
    m_btnSigDelete = button(page, QStringLiteral("Delete"), "btnSigDelete");
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {m_btnSigDown, m_btnSigUp, add, m_btnSigEdit, m_btnSigDelete})
        buttons->addWidget(b);
    buttons->addStretch();
    layout->addWidget(m_vstSignatures, 1);
    layout->addLayout(buttons);
    connect(m_btnSigUp, &QPushButton::clicked, this, [this] { btnSigMoveClick(-1); });
    connect(m_btnSigDown, &QPushButton::clicked, this, [this] { btnSigMoveClick(1); });
    connect(m_btnSigDelete, &QPushButton::clicked, this, &TfrmOptions::btnSigDeleteClick);
    connect(add, &QPushButton::clicked, this, [this] { btnSigEditClick(true); });
    connect(m_btnSigEdit, &QPushButton::clicked, this, [this] { btnSigEditClick(false); });
    connect(m_vstSignatures, &QTreeWidget::itemDoubleClicked, this, [this] { btnSigEditClick(false); });
    connect(m_vstSignatures, &QTreeWidget::itemSelectionChanged, this, &TfrmOptions::updateButtons);
    connect(m_vstSignatures, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item, int column) {
        // Lets through a newly set mark alone. m_updatingLists is true while the program itself
        // fills or clears boxes; without it, each setCheckState in the loop below would enter this
        // handler again.
        if (m_updatingLists || column != 2 || item->checkState(2) != Qt::Checked)
            return;
        const int index = m_vstSignatures->indexOfTopLevelItem(item);
        // The change set and the boxes are brought to the same state: marking row 2 of four leaves
        // row 2 as the one marked in both. The table learns of it on save.
        m_signatures.setDefault(index);
        // The other boxes are cleared in place: the item that changed is still in use.
        m_updatingLists = true;
        for (int i = 0; i < m_vstSignatures->topLevelItemCount(); ++i)
            m_vstSignatures->topLevelItem(i)->setCheckState(2, i == index ? Qt::Checked : Qt::Unchecked);
        m_updatingLists = false;
    });
}

void TfrmOptions::createTextsPage()
{
    // Texts have no change set: the editor and the delete button write to the table directly and
    // m_texts mirrors it, so save has nothing to do for this page.
    QWidget *page = newPage(Texts, QStringLiteral("Texts"), "tsTexts");
    auto *layout = static_cast<QVBoxLayout *>(page->layout());
    m_vstTexts = newList(page, "vstTexts", {QStringLiteral("Name"), QStringLiteral("Rule")});
    m_vstTexts->header()->resizeSection(0, 220);
    QPushButton *add = button(page, QStringLiteral("New..."), "btnTextNew");
    m_btnTextEdit = button(page, QStringLiteral("Edit..."), "btnTextEdit");
    m_btnTextDelete = button(page, QStringLiteral("Delete"), "btnTextDelete");
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {add, m_btnTextEdit, m_btnTextDelete})
        buttons->addWidget(b);
    buttons->addStretch();
    layout->addWidget(m_vstTexts, 1);
    layout->addLayout(buttons);
    connect(m_btnTextDelete, &QPushButton::clicked, this, &TfrmOptions::btnTextDeleteClick);
    connect(add, &QPushButton::clicked, this, [this] { btnTextEditClick(true); });
    connect(m_btnTextEdit, &QPushButton::clicked, this, [this] { btnTextEditClick(false); });
    connect(m_vstTexts, &QTreeWidget::itemDoubleClicked, this, [this] { btnTextEditClick(false); });
    connect(m_vstTexts, &QTreeWidget::itemSelectionChanged, this, &TfrmOptions::updateButtons);
}

void TfrmOptions::createSpellingPage()
{
    QWidget *page = newPage(Spelling, QStringLiteral("Spelling"), "tsSpelling");
    auto *layout = static_cast<QVBoxLayout *>(page->layout());
    // A row has a box in the second column when its dictionary is present; the Download button
    // serves the rows without one.
    m_vstLanguages = newList(page, "vstLanguages", {QStringLiteral("Language"), QStringLiteral("Active")});
    m_vstLanguages->header()->resizeSection(0, 220);
    m_btnDownload = button(page, QStringLiteral("Download dictionary"), "btnDownload");
    layout->addWidget(m_vstLanguages, 1);
    layout->addWidget(m_btnDownload, 0, Qt::AlignLeft);
    connect(m_vstLanguages, &QTreeWidget::itemSelectionChanged, this, &TfrmOptions::updateButtons);
    connect(m_btnDownload, &QPushButton::clicked, this, &TfrmOptions::btnDownloadClick);
}

void TfrmOptions::createSpamPage()
{
    QWidget *page = newPage(Spam, QStringLiteral("Spam"), "tsSpam");
    auto *layout = static_cast<QVBoxLayout *>(page->layout());
    auto *top = new QHBoxLayout;
    QPushButton *info = button(page, QString(), "btnSpamInfo");
    info->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    info->setToolTip(QStringLiteral("About spam"));
    info->setAccessibleName(QStringLiteral("About spam"));
    connect(info, &QPushButton::clicked, this,
            [] { OpenUrl(QLatin1String(SpamInfoUrl), [](const QUrl &url) { return QDesktopServices::openUrl(url); }); });
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Mail judged &spam:"),
                 boundCombo(page, {QStringLiteral("Keep"), QStringLiteral("Move to folder Quarantine"), QStringLiteral("Delete")},
                            "cbSpamAction", "SPAM.Action"));
    top->addLayout(form, 1);
    top->addWidget(info, 0, Qt::AlignTop);
    layout->addLayout(top);
    layout->addWidget(boundCheck(page, QStringLiteral("Only accept mail sent to the following addresses"), "cbOnlyAccepted",
                                 "SPAM.OnlyAcceptedAddresses"));
    // Not bound to a settings key: the addresses live in a profile file of their own, which the
    // constructor reads and save writes.
    m_memAccepted = new QPlainTextEdit(page);
    m_memAccepted->setObjectName(QStringLiteral("memAccepted"));
    m_memAccepted->setAccessibleName(QStringLiteral("Accepted addresses"));
    layout->addWidget(m_memAccepted, 1);
    auto *hint = new QLabel(QStringLiteral("One address per line. Addresses may contain wildcards (regular expressions): "
                                           ".*@mydomain\\.com accepts every address of mydomain.com."),
                            page);
    hint->setWordWrap(true);
    hint->setTextFormat(Qt::PlainText);
    layout->addWidget(hint);
    auto *note = new QLabel(QStringLiteral(" When a mail has got 100 points in the Spam Conditions, it is marked as spam"), page);
    note->setWordWrap(true);
    layout->addWidget(note);
    QPushButton *conditions = button(page, QStringLiteral("Edit Spam Conditions..."), "btnSpamConditions");
    connect(conditions, &QPushButton::clicked, this, [this] { TfrmSpamFilters(m_settings.profileFolder, this).exec(); });
    layout->addWidget(conditions, 0, Qt::AlignLeft);
}

void TfrmOptions::createBlacklistsPage()
{
    QWidget *page = newPage(Blacklists, QStringLiteral("Blacklists"), "tsBlacklists");
    auto *layout = static_cast<QVBoxLayout *>(page->layout());
    m_vstBlacklists = newList(page, "vstBlacklists",
                              {QStringLiteral("On"), QStringLiteral("Name"), QStringLiteral("Address"), QStringLiteral("Count")});
    // Several servers can be chosen for one delete. New and Edit still work from a single row, the
    // one rowOf returns.
    m_vstBlacklists->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_vstBlacklists->header()->resizeSection(0, 40);
    m_vstBlacklists->header()->resizeSection(1, 160);
    m_vstBlacklists->header()->resizeSection(2, 180);
    // The count is right-aligned in the last column: narrow enough that the list needs no
    // sideways scrolling at the page's width, and stretched to its edge.
    m_vstBlacklists->header()->resizeSection(3, 60);
    QPushButton *add = button(page, QStringLiteral("New..."), "btnBlNew");
    m_btnBlEdit = button(page, QStringLiteral("Edit..."), "btnBlEdit");
    m_btnBlDelete = button(page, QStringLiteral("Delete"), "btnBlDelete");
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {add, m_btnBlEdit, m_btnBlDelete})
        buttons->addWidget(b);
    buttons->addStretch();
    layout->addWidget(m_vstBlacklists, 1);
    layout->addLayout(buttons);
    connect(add, &QPushButton::clicked, this, &TfrmOptions::btnBlNewClick);
    connect(m_btnBlEdit, &QPushButton::clicked, this, &TfrmOptions::btnBlEditClick);
    connect(m_btnBlDelete, &QPushButton::clicked, this, &TfrmOptions::btnBlDeleteClick);
    connect(m_vstBlacklists, &QTreeWidget::itemDoubleClicked, this, &TfrmOptions::btnBlEditClick);
    connect(m_vstBlacklists, &QTreeWidget::itemSelectionChanged, this, &TfrmOptions::updateButtons);
    connect(m_vstBlacklists, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item, int column) {
        // Column 0 holds the box; changes in other columns do not concern the active mark. The
        // flag matters as well: without it, filling the list would run setActive for the rows,
        // mark them as changed and make save rewrite them.
        if (m_updatingLists || column != 0)
            return;
        m_blacklists.setActive(m_vstBlacklists->indexOfTopLevelItem(item), item->checkState(0) == Qt::Checked);
    });
    // Shift and a click opens the server's homepage, and only an http or https one.
    connect(m_vstBlacklists, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
        // itemClicked does not carry the pressed keys, so they are asked for here. The address is
        // found by row number, which works because the list and m_blacklists keep the same order.
        if (!(QApplication::keyboardModifiers() & Qt::ShiftModifier))
            return;
        const int row = m_vstBlacklists->indexOfTopLevelItem(item);
        if (row >= 0 && !m_blacklists.rows().at(row).url.isEmpty())
            OpenUrl(m_blacklists.rows().at(row).url, [](const QUrl &url) { return QDesktopServices::openUrl(url); });
    });
}

void TfrmOptions::createNetworkPage()
{
    QWidget *page = newPage(Network, QStringLiteral("Network"), "tsNetwork");
    auto *layout = static_cast<QVBoxLayout *>(page->layout());
    auto *proxy = new QGroupBox(QStringLiteral("HTTP proxy"), page);
    auto *form = new QFormLayout(proxy);
    form->addRow(boundCheck(proxy, QStringLiteral("Use proxy"), "cbUseProxy", "NetworkProxie.On"));
    form->addRow(QStringLiteral("&Server:"), boundEdit(proxy, "edProxyServer", "NetworkProxie.Server"));
    // 0 is the stored value of "no port", so it stays a choice.
    form->addRow(QStringLiteral("&Port:"), boundSpin(proxy, 0, 65535, "edProxyPort", "NetworkProxie.Port"));
    layout->addWidget(proxy);
    layout->addStretch();
}

void TfrmOptions::createDatabasePage()
{
    QWidget *page = newPage(Database, QStringLiteral("Database"), "tsDatabase");
    auto *layout = static_cast<QVBoxLayout *>(page->layout());
    auto *mail = new QGroupBox(QStringLiteral(" Mail database"), page);
    auto *mailLayout = new QVBoxLayout(mail);
    auto *pathRow = new QHBoxLayout;
    // Read-only, so the path changes through the browse button or a newly created database. As the
    // box is bound, OK stores the path even when it was not applied; the open database stays the
    // same in that case.
    m_edMailPath = boundEdit(mail, "edMailPath", "Database.MailPath");
    m_edMailPath->setReadOnly(true);
    m_edMailPath->setAccessibleName(QStringLiteral("Mail database location"));
    QPushButton *browse = button(mail, QStringLiteral("..."), "btnBrowseMailPath");
    browse->setAccessibleName(QStringLiteral("Browse"));
    pathRow->addWidget(m_edMailPath, 1);
    pathRow->addWidget(browse);
    mailLayout->addLayout(pathRow);
    QPushButton *apply = button(mail, QStringLiteral("Apply changes now."), "btnApplyNow");
    mailLayout->addWidget(apply, 0, Qt::AlignLeft);
    auto *restart = new QLabel(QStringLiteral("If not applied now, %s has to be restared in order for changes to take effect.")
                                       .replace(QStringLiteral("%s"), QStringLiteral("Korvo Mail")),
                               mail);
    restart->setObjectName(QStringLiteral("lblRestart"));
    restart->setWordWrap(true);
    mailLayout->addWidget(restart);
    QPushButton *create = button(mail, QStringLiteral("Create new database"), "btnCreateDb");
    mailLayout->addWidget(create, 0, Qt::AlignLeft);
    mailLayout->addWidget(new QLabel(QStringLiteral("You will be prompted for the new location."), mail));
    mailLayout->addWidget(new QLabel(QStringLiteral("NOTE! This will overwrite any existing data!"), mail));
    layout->addWidget(mail);
    layout->addStretch();
    connect(browse, &QPushButton::clicked, this, &TfrmOptions::btnBrowseMailPathClick);
    connect(apply, &QPushButton::clicked, this, &TfrmOptions::btnApplyNowClick);
    connect(create, &QPushButton::clicked, this, &TfrmOptions::btnCreateDbClick);
}

void TfrmOptions::loadLists()
{
    // The three reads share one try: when one fails, those after it are skipped, the error is
    // shown, and the lists are still filled with what is there. The language list needs no
    // database and is filled either way.
    try {
        const QSqlDatabase db = m_dm.settingsConnection();
        m_signatures.load(db);
        m_texts = loadTextRows(db);
        m_blacklists.load(db);
    } catch (const KorvoError &e) {
        QMessageBox::critical(this, windowTitle(), e.message());
    }
    fillSignatures();
    fillTexts();
    fillLanguages();
    fillBlacklists();
}

void TfrmOptions::fillSignatures()
{
    // Read before clear, which takes the current item away. The selection is kept by position:
    // after deleting index 1 of three rows, the row that moved up to 1 is selected; after deleting
    // index 2, topLevelItem(2) is null and nothing is.
    const int selected = rowOf(m_vstSignatures);
    // Holds back the itemChanged handler, which would otherwise take the marks set while filling
    // for choices of the user.
    m_updatingLists = true;
    m_vstSignatures->clear();
    for (const SignatureRow &row : m_signatures.rows()) {
        auto *item = new QTreeWidgetItem(m_vstSignatures, {row.name, row.ruleText, QString()});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(2, row.isDefault ? Qt::Checked : Qt::Unchecked);
        item->setToolTip(0, row.name);
    }
    m_updatingLists = false;
    if (QTreeWidgetItem *item = m_vstSignatures->topLevelItem(selected)) {
        m_vstSignatures->setCurrentItem(item);
        item->setSelected(true);
    }
    updateButtons();
}

void TfrmOptions::fillTexts()
{
    // The flag m_updatingLists is not needed here, as nothing listens to this list's itemChanged.
    // The selection is lost; btnTextEditClick finds its row again by ID.
    m_vstTexts->clear();
    for (const TextRow &row : std::as_const(m_texts))
        new QTreeWidgetItem(m_vstTexts, {row.name, row.ruleText});
    updateButtons();
}

void TfrmOptions::fillLanguages()
{
    const QByteArray active = readActiveLanguagesFile(m_settings.profileFolder);
    const QStringList captions = languageCaptions();
    m_vstLanguages->clear();
    // Index 0 is left out, so row 0 holds language 1. Each item therefore carries its own index
    // under RowRole, and later code must read that instead of the row number.
    for (int index = 1; index < LanguageCount; ++index) {
        auto *item = new QTreeWidgetItem(m_vstLanguages, {captions.at(index), QString()});
        item->setData(0, RowRole, index);
        // The checkable flag doubles as "dictionary present": items have it by default, the else
        // branch takes it away, and updateButtons and save read it from there.
        if (dictionaryPresent(index, m_settings.profileFolder)) {
            item->setCheckState(1, activeLanguagesTextHas(active, index) ? Qt::Checked : Qt::Unchecked);
        } else {
            // Without a dictionary there is nothing to switch on: no box, and the row is grey.
            item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
            item->setForeground(0, palette().brush(QPalette::Disabled, QPalette::Text));
            item->setToolTip(0, QStringLiteral("No dictionary installed"));
        }
    }
    updateButtons();
}

void TfrmOptions::fillBlacklists()
{
    // Of several selected rows just the current one is remembered. A caller that wants another
    // row, or none, clears the selection before calling.
    const int selected = rowOf(m_vstBlacklists);
    m_updatingLists = true;
    m_vstBlacklists->clear();
    for (const BlacklistRow &row : m_blacklists.rows()) {
        auto *item = new QTreeWidgetItem(m_vstBlacklists, {QString(), row.name, row.address, QString::number(row.blockCount)});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, row.active ? Qt::Checked : Qt::Unchecked);
        item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
        // The underline and link colour show that the server has a homepage. A row without one
        // gets neither, and Shift with a click does nothing there.
        if (!row.url.isEmpty()) {
            QFont font = item->font(1);
            font.setUnderline(true);
            item->setFont(1, font);
            item->setForeground(1, palette().brush(QPalette::Link));
            item->setToolTip(1, QStringLiteral("Shift + Click to visit homepage ") + row.url);
        }
    }
    m_updatingLists = false;
    if (QTreeWidgetItem *item = m_vstBlacklists->topLevelItem(selected)) {
        m_vstBlacklists->setCurrentItem(item);
        item->setSelected(true);
    }
    updateButtons();
}

// Runs after each fill and on each selection change, and looks at all four lists whichever of them
// changed. Signatures and texts need a current row that is selected; for blacklists one selected
// row anywhere is enough.
void TfrmOptions::updateButtons()
{
    const bool signature = rowOf(m_vstSignatures) >= 0;
    for (QPushButton *b : {m_btnSigUp, m_btnSigDown, m_btnSigEdit, m_btnSigDelete})
        b->setEnabled(signature);
    const bool text = rowOf(m_vstTexts) >= 0;
    m_btnTextEdit->setEnabled(text);
    m_btnTextDelete->setEnabled(text);
    const bool blacklist = !m_vstBlacklists->selectedItems().isEmpty();
    m_btnBlEdit->setEnabled(blacklist);
    m_btnBlDelete->setEnabled(blacklist);
    const QTreeWidgetItem *language = m_vstLanguages->currentItem();
    // Download is offered for a selected language whose item is not checkable. Once fillLanguages
    // finds the new files, the row gets its box and the button goes grey.
    m_btnDownload->setEnabled(language && language->isSelected() && !(language->flags() & Qt::ItemIsUserCheckable));
}

void TfrmOptions::showFonts()
{
    m_edFixedFont->setText(fontText(m_settings.FixedFont));
    m_edVariableFont->setText(fontText(m_settings.VariableFont));
}

void TfrmOptions::btnSigMoveClick(int step)
{
    const int row = rowOf(m_vstSignatures);
    // The change set decides first: without a selection row is -1, and at either end the step is
    // refused, so the list on screen moves just when the data did.
    if (!m_signatures.move(row, step))
        return;
    // The item itself is moved, not the list refilled, which keeps its check mark.
    // insertTopLevelItem counts after the removal, so row + step fits both ways: from 1, a step of
    // 1 gives 2 and a step of -1 gives 0.
    QTreeWidgetItem *item = m_vstSignatures->takeTopLevelItem(row);
    m_vstSignatures->insertTopLevelItem(row + step, item);
    m_vstSignatures->setCurrentItem(item);
    item->setSelected(true);
}

void TfrmOptions::btnSigDeleteClick()
{
    const int row = rowOf(m_vstSignatures);
    if (row < 0)
        return;
    if (QMessageBox::question(this, windowTitle(),
                              QStringLiteral("Remove signature \"%1\"?").arg(m_signatures.rows().at(row).name))
        != QMessageBox::Yes)
        return;
    try {
        // With this call the signature is gone from the table, and Cancel on the dialog does not
        // bring it back. When it throws, the change set still holds the row and the refill shows
        // it again.
        m_signatures.remove(m_dm.settingsConnection(), row);
    } catch (const KorvoError &e) {
        QMessageBox::critical(this, windowTitle(), e.message());
    }
    fillSignatures();
}

void TfrmOptions::btnSigEditClick(bool isNew)
{
    const int row = rowOf(m_vstSignatures);
    if (!isNew && row < 0)
        return;
    try {
        const QSqlDatabase db = m_dm.settingsConnection();
        int saved = -1;
        // The editor works on the table itself and reports the ID it wrote in saved. Just that row
        // is read again afterwards, because a full load would throw away moves and default marks
        // not saved yet.
        if (!TfrmSignatureEdit::Edit(db, isNew, isNew ? -1 : m_signatures.rows().at(row).id, this, &saved))
            return;
        m_signatures.refresh(db, saved);
    } catch (const KorvoError &e) {
        QMessageBox::critical(this, windowTitle(), e.message());
        return;
    }
    fillSignatures();
    // refresh appends a row it did not know, so the new signature is the last item.
    if (isNew && m_vstSignatures->topLevelItemCount() > 0)
        m_vstSignatures->setCurrentItem(m_vstSignatures->topLevelItem(m_vstSignatures->topLevelItemCount() - 1));
}

void TfrmOptions::btnTextEditClick(bool isNew)
{
    const int row = rowOf(m_vstTexts);
    if (!isNew && row < 0)
        return;
    int saved = -1;
    try {
        const QSqlDatabase db = m_dm.settingsConnection();
        if (!TfrmTextEdit::Edit(db, isNew, isNew ? -1 : m_texts.at(row).id, QString(), this, &saved))
            return;
        // Reading all rows again loses nothing here, as texts have no unsaved changes.
        m_texts = loadTextRows(db);
    } catch (const KorvoError &e) {
        QMessageBox::critical(this, windowTitle(), e.message());
        return;
    }
    fillTexts();
    // The place of the saved text is looked up by ID, since fillTexts has dropped the selection
    // and a new text has no known row yet.
    for (int i = 0; i < m_texts.size(); ++i)
        if (m_texts.at(i).id == saved)
            m_vstTexts->setCurrentItem(m_vstTexts->topLevelItem(i));
}

void TfrmOptions::btnTextDeleteClick()
{
    const int row = rowOf(m_vstTexts);
    if (row < 0)
        return;
    if (QMessageBox::question(this, windowTitle(), QStringLiteral("Remove text \"%1\"?").arg(m_texts.at(row).name))
        != QMessageBox::Yes)
        return;
    try {
        deleteTextRow(m_dm.settingsConnection(), m_texts.at(row).id);
        // Reached when the delete has not thrown, so m_texts keeps matching the table without
        // being read again.
        m_texts.removeAt(row);
    } catch (const KorvoError &e) {
        QMessageBox::critical(this, windowTitle(), e.message());
    }
    fillTexts();
}

void TfrmOptions::btnDownloadClick()
{
    const QTreeWidgetItem *item = m_vstLanguages->currentItem();
    if (!item)
        return;
    const int language = item->data(0, RowRole).toInt();
    DictionaryDownloadRequest request;
    request.dictionaryName = languageDictionary(language);
    request.url = dictionaryUrl(m_settings.Web.HomeUrl, request.dictionaryName);
    request.targetFolder = profileDictionaryFolder(m_settings.profileFolder);
    // Shared by the cancel handler and the worker. request.cancel is a plain pointer into it, so
    // the worker's function below captures cancel as well and keeps the flag alive while the
    // download may read it.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    request.cancel = cancel.get();

    QProgressDialog progress(this);
    progress.setObjectName(QStringLiteral("frmProgress"));
    progress.setWindowTitle(windowTitle());
    progress.setLabelText(QStringLiteral("Downloading dictionary"));
    // A range of 0 to 0 shows a busy bar without a percentage; it stays that way when the server
    // announces no size.
    progress.setRange(0, 0);
    progress.setMinimumDuration(0);
    QPointer<QProgressDialog> guard(&progress);
    // Called from the worker's thread, where widgets must not be touched, so the update is queued
    // to the GUI thread through qApp. The guard is tested there, because the dialog may be gone by
    // the time the queued call runs.
    request.progress = [guard](qint64 received, qint64 total) {
        QMetaObject::invokeMethod(qApp, [guard, received, total] {
            if (!guard || total <= 0)
                return;
            // The dialog counts in int, so a total above 2,147,483,647 is cut to that. With a
            // total of 3,000,000 and 750,000 received the bar stands at 25 %; received is held to
            // the maximum.
            guard->setMaximum(int(std::min<qint64>(total, std::numeric_limits<int>::max())));
            guard->setValue(int(std::min<qint64>(received, guard->maximum())));
        }, Qt::QueuedConnection);
    };
    // Cancel merely raises the flag. The method goes on waiting until the worker has returned, so
    // the thread does not outlive the wait.
    connect(&progress, &QProgressDialog::canceled, this, [cancel] { *cancel = true; });

    QFutureWatcher<QString> watcher;
    QEventLoop wait;
    // Connected before the future is set, so a download that ends at once is not missed. The
    // nested event loop keeps the window painting and delivers the queued progress calls while
    // this method waits.
    connect(&watcher, &QFutureWatcher<QString>::finished, &wait, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run([request, cancel] { return downloadDictionary(request); }));
    progress.show();
    wait.exec();
    progress.hide();
    const QString error = watcher.result();
    if (error.isEmpty()) {
        // The refill looks for the files again, which gives the downloaded language its check box.
        fillLanguages();
        QMessageBox::information(this, windowTitle(), QStringLiteral("Directory is downloaded."));
    } else {
        QMessageBox box(QMessageBox::Critical, windowTitle(), QStringLiteral("Download failed."), QMessageBox::Ok, this);
        box.setDetailedText(error);
        box.exec();
    }
}

void TfrmOptions::btnBlNewClick()
{
    BlacklistRow row;
    if (!TfrmBlacklistProps::Edit(this, &row))
        return;
    // The current row fixes the place, so it is read before the selection is cleared. Clearing
    // keeps fillBlacklists from selecting the old row again; the new one is selected afterwards.
    const int at = m_blacklists.insertAfter(rowOf(m_vstBlacklists), row);
    m_vstBlacklists->clearSelection();
    fillBlacklists();
    if (QTreeWidgetItem *item = m_vstBlacklists->topLevelItem(at)) {
        m_vstBlacklists->setCurrentItem(item);
        item->setSelected(true);
    }
    updateButtons();
}

void TfrmOptions::btnBlEditClick()
{
    const int row = rowOf(m_vstBlacklists);
    if (row < 0)
        return;
    // A copy is edited, so Cancel leaves the change set alone. After OK, edit takes over the
    // values and marks the row for the next save.
    BlacklistRow values = m_blacklists.rows().at(row);
    if (!TfrmBlacklistProps::Edit(this, &values))
        return;
    m_blacklists.edit(row, values);
    fillBlacklists();
}

void TfrmOptions::btnBlDeleteClick()
{
    QList<int> rows;
    // The row numbers are all gathered before anything is deleted, as a removal shifts the rows
    // below it.
    for (QTreeWidgetItem *item : m_vstBlacklists->selectedItems())
        rows << m_vstBlacklists->indexOfTopLevelItem(item);
    if (rows.isEmpty())
        return;
    std::sort(rows.begin(), rows.end());
    const QString name = rows.size() == 1 ? m_blacklists.rows().at(rows.first()).name
                                          : QStringLiteral("%1 servers").arg(rows.size());
    if (QMessageBox::question(this, windowTitle(), QStringLiteral("Delete Blacklist %1 ?").arg(name)) != QMessageBox::Yes)
        return;
    try {
        m_blacklists.remove(m_dm.settingsConnection(), rows);
    } catch (const KorvoError &e) {
        QMessageBox::critical(this, windowTitle(), e.message());
    }
    // The old positions may now hold other servers, so the selection is dropped before the refill;
    // afterwards nothing is selected and Edit and Delete are grey.
    m_vstBlacklists->clearSelection();
    fillBlacklists();
}

void TfrmOptions::btnFontClick(bool fixed)
{
    SettingsFont &current = fixed ? m_settings.FixedFont : m_settings.VariableFont;
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, toFont(current), this, QString(),
                                              fixed ? QFontDialog::MonospacedFonts : QFontDialog::FontDialogOptions());
    if (!ok)
        return;
    const SettingsFont font = fromFont(chosen, current.charset);
    // The font is stored at once, not on OK. The record is changed after SaveFont has returned, so
    // when writing throws, the record and the box keep the old font.
    try {
        SaveFont(m_settings, fixed ? QStringLiteral("FixedFont") : QStringLiteral("VariableFont"), font);
        current = font;
    } catch (const KorvoError &e) {
        QMessageBox::critical(this, windowTitle(), e.message());
    }
    showFonts();
}

void TfrmOptions::btnEditReceiptClick()
{
    QString text = readReceiptTextFile(m_settings.profileFolder);
    if (!editText(this, QStringLiteral("Edit text"), &text))
        return;
    // Written as soon as the small window closes with OK; Cancel on the Options dialog does not
    // take it back.
    try {
        writeReceiptTextFile(m_settings.profileFolder, text);
    } catch (const KorvoError &e) {
        QMessageBox::critical(this, windowTitle(), e.message());
    }
}

void TfrmOptions::btnBrowseMailPathClick()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Mail database location"), m_edMailPath->text());
    // Just the box changes here: Apply switches the database, and OK stores the path. An empty
    // folder means the user cancelled.
    if (!folder.isEmpty())
        m_edMailPath->setText(withTrailingSeparator(folder));
}

void TfrmOptions::closeResizableWindows()
{
    // Visible windows are closed before the database under them changes. This dialog, its parent,
    // the main window and other dialogs are left open; of the rest, a window counts as resizable
    // when its smallest and largest size differ, so one fixed at 300 x 200 stays. The main window
    // is known by its class name, as it need not be the parent.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window == this || window == parentWidget() || !window->isVisible() || qobject_cast<QDialog *>(window)
            || window->inherits("TfrmMain"))
            continue;
        if (window->minimumSize() != window->maximumSize())
            window->close();
    }
}

bool TfrmOptions::switchDatabase(const QString &folder)
{
    // The order matters: the windows close first, then the end of a running send/receive is
    // awaited, because switchMailDatabase refuses while one runs. On false the callers store
    // nothing.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    closeResizableWindows();
    // The run writes into the open database; it ends first.
    TfrmWaitSendRec::waitForRun(m_dm, this);
    const QString error = switchMailDatabase(m_dm, folder);
    // Taken back before the message box, so that it does not appear under a wait cursor; each
    // override needs one restore.
    QApplication::restoreOverrideCursor();
    if (!error.isEmpty()) {
        QMessageBox::critical(this, windowTitle(), error);
        return false;
    }
    if (m_windows)
        m_windows->ShowFoldersWindow();
    return true;
}

void TfrmOptions::btnApplyNowClick()
{
    // Saves everything in the dialog, not just the path, but after the switch has worked, so a
    // folder that cannot be opened is not stored here. The dialog stays open.
    if (switchDatabase(m_edMailPath->text()))
        save();
}

void TfrmOptions::btnCreateDbClick()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("New database location"));
    if (folder.isEmpty())
        return;
    const QString error = createNewMailDatabase(folder);
    if (!error.isEmpty()) {
        QMessageBox::critical(this, windowTitle(), error);
        return;
    }
    // Any answer but Yes leaves the new database on disk and the open one in use.
    if (QMessageBox::question(this, windowTitle(),
                              QStringLiteral("New database created.\nDo you want to make this database the current?"))
        != QMessageBox::Yes)
        return;
    if (!switchDatabase(withTrailingSeparator(folder)))
        return;
    // The path reaches the box and the file once the switch has worked. The bound controls of all
    // pages are stored with it, while the lists and the accepted addresses wait for OK.
    m_edMailPath->setText(withTrailingSeparator(folder));
    saveBoundControls();
}

bool TfrmOptions::saveBoundControls()
{
    if (m_bindings.saveToFile(m_settings.settingsFilePath()))
        return true;
    // The error is shown here, so callers just stop on false.
    QMessageBox::critical(this, windowTitle(), m_bindings.errorString());
    return false;
}

bool TfrmOptions::save()
{
    // The steps follow one another and do not form one transaction: a failure stops the rest,
    // while what was written before stays. A later save repeats them from the start; blacklist
    // rows already stored are no longer marked as changed and are skipped.
    if (!saveBoundControls())
        return false;
    try {
        QList<int> languages;
        for (int i = 0; i < m_vstLanguages->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *item = m_vstLanguages->topLevelItem(i);
            // Rows without a dictionary have no box and are left out of the written file.
            if ((item->flags() & Qt::ItemIsUserCheckable) && item->checkState(1) == Qt::Checked)
                languages << item->data(0, RowRole).toInt();
        }
        writeActiveLanguagesFile(m_settings.profileFolder, languages);
        const QSqlDatabase db = m_dm.settingsConnection();
        m_signatures.save(db);
        m_blacklists.save(db);
        QStringList accepted = m_memAccepted->toPlainText().split(u'\n');
        // Empty lines at the end are dropped, so "a\n\n" is written as "a" alone; empty lines
        // between addresses stay.
        while (!accepted.isEmpty() && accepted.last().isEmpty())
            accepted.removeLast();
        writeAcceptedAddressesFile(m_settings.profileFolder, accepted);
    } catch (const KorvoError &e) {
        QMessageBox::critical(this, windowTitle(), e.message());
        return false;
    }
    return true;
}

void TfrmOptions::accept()
{
    // When saving fails the dialog stays open with what the user entered.
    if (save())
        QDialog::accept();
}

void TfrmOptions::btnHelpClick()
{
    // value() gives an empty text for an index outside the list, and "Mail view" has an empty
    // topic too; in both cases the button does nothing.
    const QString topic = PageHelpTopics.value(int(currentPage()));
    if (!topic.isEmpty())
        showHelpTopic(topic);
}

bool ShowOptionsPage(TfrmMain &frmMain, TDM1 &dm, Settings &settings, TfrmOptions::Page page)
{
    bool accepted = false;
    {
        // The main window serves as both window factory and parent. The inner block destroys the
        // dialog, which holds a reference to settings, before the record is loaded again.
        TfrmOptions dialog(settings, dm, &frmMain, &frmMain);
        dialog.showPage(page);
        accepted = dialog.exec() == QDialog::Accepted;
    }
    // Whichever button closed it, the record follows the file again.
    try {
        // The bindings write to the file and not to the record, so this load is what brings the
        // new values into the program. When it fails, the error is shown and applyStoreSettings
        // still runs with the record as it stands.
        LoadSettings(settings);
    } catch (const KorvoError &e) {
        QMessageBox::critical(&frmMain, QStringLiteral("Korvo Mail"), e.message());
    }
    applyStoreSettings(dm, settings);
    return accepted;
}

void installOptions(TfrmMain &frmMain, TDM1 &dm, Settings &settings)
{
    // The hook holds references, so the window, the store and the settings must live as long as it
    // can be called.
    frmMain.hooks().options = [&frmMain, &dm, &settings] {
        return ShowOptionsPage(frmMain, dm, settings, TfrmOptions::General);
    };
    frmMain.updateActions();
}
