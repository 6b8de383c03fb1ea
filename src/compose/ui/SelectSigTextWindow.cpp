/*
 * Lists the signatures and text snippets in a tool window, inserts the chosen one into a composer,
 * and keeps track of which composer that is. SignatureTextWindows holds the registered composers,
 * the current one and a single window, made when first needed and refilled through Open when it
 * has to serve another composer. The window asks its owner for the current composer at each
 * insertion, so the owner must outlive it and composers must report being opened, activated and
 * closed. Uses of texts are counted in memory and written to the settings database when the window
 * goes away.
 */
#include "compose/ui/SelectSigTextWindow.h"

#include "compose/ui/SigTextComposer.h"
#include "rules/RuleSteps.h"
#include "rules/SignatureRules.h"
#include "shell/Diverse.h"
#include "shell/KorvoError.h"
#include "shell/SysVar.h"
#include "shell/ui/ShowHelp.h"
#include "shell/ui/WindowState.h"
#include "store/DM.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDebug>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// composerOpened reads and composerClosed writes the window's active flag under this name, so both
// must use the same one.
const QString WindowName = QStringLiteral("TfrmSelectSigText");

// The arrow picture of a text's number; a blank one of the same size keeps the names of
// texts without number in line.
QIcon numberIcon(int number)
{
    QPixmap pixmap(22, 16);
    pixmap.fill(Qt::transparent);
    if (number > 0) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Its own colours: on a selected row the selection's colour would hide it.
        painter.setBrush(QColor(0x2e, 0x7d, 0x32));
        // The arrow's body runs from x = 0 to 14 and its tip reaches x = 21.
        const QPolygonF arrow{QPointF(0, 1), QPointF(14, 1), QPointF(21, 8), QPointF(14, 15), QPointF(0, 15)};
        painter.drawPolygon(arrow);
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(11);
        painter.setFont(font);
        // Centred in the first 15 pixels, the arrow's body, rather than in all 22; otherwise the
        // number would slide towards the tip.
        painter.drawText(QRectF(0, 0, 15, 16), Qt::AlignCenter, QString::number(number));
    }
    return QIcon(pixmap);
}

QTreeWidget *NewList(QWidget *owner, const char *name, const QString &caption)
{
    auto *list = new QTreeWidget(owner);
    list->setObjectName(QLatin1String(name));
    list->setAccessibleName(caption);
    list->setHeaderHidden(true);
    list->setRootIsDecorated(false);
    list->setColumnCount(1);
    // The same size as the pixmap in numberIcon, so the arrows are drawn unscaled.
    list->setIconSize(QSize(22, 16));
    list->setTextElideMode(Qt::ElideRight);
    return list;
}

QPushButton *NewButton(QWidget *owner, const char *name, const QString &caption)
{
    auto *button = new QPushButton(caption, owner);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    return button;
}

// A window placed for the first time stands beside the composer it serves, on the side
// where the screen has room, rather than over it.
void placeBeside(QWidget *window, const QWidget *composer)
{
    // The frame includes the title bar and borders, so the two windows do not overlap at their
    // edges.
    const QRect frame = composer->frameGeometry();
    const QScreen *screen = composer->screen();
    const QRect room = screen ? screen->availableGeometry() : QRect();
    const int width = window->frameGeometry().width();
    // Tries the right side with a gap of 8, then the left. With a composer from 900 to 1899, a
    // screen from 0 to 1919 and a window 260 wide, x = 1907 would end at 2167, so x becomes 900 -
    // 260 - 8 = 632. If the left side is too narrow as well, the window starts at the screen's
    // left edge and covers part of the composer. Without a screen it stays on the right.
    int x = frame.right() + 8;
    if (room.isValid() && x + width > room.right())
        x = std::max(room.left(), frame.left() - width - 8);
    window->move(x, frame.top());
}

} // namespace

// It has no parent, so it belongs to no single composer and can serve them in turn. Closing
// deletes it, and openWindowFor makes a new one when needed.
TfrmSelectSigText::TfrmSelectSigText(SignatureTextWindows &owner) : QWidget(nullptr, Qt::Tool), m_owner(owner)
{
    setObjectName(QStringLiteral("frmSelectSigText"));
    setWindowTitle(QStringLiteral("Signature/Text"));
    setAttribute(Qt::WA_DeleteOnClose);
    createControls();
    setMinimumSize(220, 320);
    resize(260, 460);
}

TfrmSelectSigText::~TfrmSelectSigText()
{
    // Catches a window deleted without being closed. After a close that wrote the counts they are
    // empty and nothing is written twice; an error goes to the log, as no box should open from a
    // destructor.
    writeUsage(false);
}

void TfrmSelectSigText::createControls()
{
    auto *signatures = new QGroupBox(QStringLiteral("Signatures"), this);
    vstSignatures = NewList(signatures, "vstSignatures", QStringLiteral("Signatures"));
    QPushButton *insertSignature = NewButton(signatures, "btnInsertSignature", QStringLiteral("&Insert"));
    QPushButton *editSignatures = NewButton(signatures, "btnEditSignatures", QStringLiteral("&Edit..."));
    auto *signatureButtons = new QHBoxLayout;
    signatureButtons->addWidget(insertSignature);
    signatureButtons->addStretch();
    signatureButtons->addWidget(editSignatures);
    auto *signatureLayout = new QVBoxLayout(signatures);
    signatureLayout->addWidget(vstSignatures, 1);
    signatureLayout->addLayout(signatureButtons);

    auto *texts = new QGroupBox(QStringLiteral("Texts"), this);
    vstTexts = NewList(texts, "vstTexts", QStringLiteral("Texts"));
    cbShowAll = new QCheckBox(QStringLiteral("Show &all"), texts);
    cbShowAll->setObjectName(QStringLiteral("cbShowAll"));
    QPushButton *insertText = NewButton(texts, "btnInsertText", QStringLiteral("I&nsert"));
    QPushButton *editTexts = NewButton(texts, "btnEditTexts", QStringLiteral("E&dit..."));
    auto *textButtons = new QHBoxLayout;
    textButtons->addWidget(insertText);
    textButtons->addStretch();
    textButtons->addWidget(editTexts);
    auto *textLayout = new QVBoxLayout(texts);
    textLayout->addWidget(vstTexts, 1);
    textLayout->addWidget(cbShowAll);
    textLayout->addLayout(textButtons);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(signatures, 2);
    layout->addWidget(texts, 3);

    connect(insertSignature, &QPushButton::clicked, this, &TfrmSelectSigText::insertSelectedSignature);
    connect(vstSignatures, &QTreeWidget::itemActivated, this, &TfrmSelectSigText::insertSelectedSignature);
    connect(insertText, &QPushButton::clicked, this, &TfrmSelectSigText::insertSelectedText);
    connect(vstTexts, &QTreeWidget::itemActivated, this, &TfrmSelectSigText::insertSelectedText);
    connect(cbShowAll, &QCheckBox::toggled, this, &TfrmSelectSigText::FillTexts);
    // The opener may be unset; the list is read again in either case, to pick up what was edited.
    // The flag is false for signatures and true for texts.
    connect(editSignatures, &QPushButton::clicked, this, [this] {
        if (const auto &open = m_owner.optionsPageOpener())
            open(this, false);
        refreshSignatures();
    });
    connect(editTexts, &QPushButton::clicked, this, [this] {
        if (const auto &open = m_owner.optionsPageOpener())
            open(this, true);
        refreshTexts();
    });

    auto *help = new QAction(this);
    help->setObjectName(QStringLiteral("acHelp"));
    help->setShortcut(QKeySequence::HelpContents);
    connect(help, &QAction::triggered, this, [] { showHelpTopic(QStringLiteral("SignaturesAndTexts")); });
    addAction(help);

    setTabOrder(vstSignatures, insertSignature);
    setTabOrder(insertSignature, editSignatures);
    setTabOrder(editSignatures, vstTexts);
    setTabOrder(vstTexts, cbShowAll);
    setTabOrder(cbShowAll, insertText);
    setTabOrder(insertText, editTexts);
}

// The fields must be set before the lists are filled, because both fills read them. The rules are
// owned from here on and replace those of the previous composer; null means that there is no
// source message to judge by.
void TfrmSelectSigText::Open(int language, int currentSignatureId, std::unique_ptr<ISignatureRules> sourceRules)
{
    m_language = language;
    m_currentSignatureId = currentSignatureId;
    m_sourceRules = std::move(sourceRules);
    FillSignatures();
    FillTexts();
}

void TfrmSelectSigText::refreshSignatures()
{
    FillSignatures();
}

void TfrmSelectSigText::refreshTexts()
{
    FillTexts();
}

void TfrmSelectSigText::FillSignatures()
{
    vstSignatures->clear();
    try {
        m_signatures = loadSignatures(m_owner.dm().settingsConnection());
    } catch (const KorvoError &e) {
        // After an error the member list is emptied too, so it agrees with the empty tree.
        m_signatures.clear();
        showError(e.message());
    }
    for (const Signature &signature : std::as_const(m_signatures)) {
        auto *item = new QTreeWidgetItem(vstSignatures, {signature.name});
        item->setData(0, Qt::UserRole, signature.id);
        item->setToolTip(0, signature.text);
        if (signature.id == m_currentSignatureId)
            vstSignatures->setCurrentItem(item);
    }
    // When the current signature is not in the list, for example because there is none, the first
    // one is selected, so that "Insert" has something to work on.
    if (!vstSignatures->currentItem() && vstSignatures->topLevelItemCount() > 0)
        vstSignatures->setCurrentItem(vstSignatures->topLevelItem(0));
}

void TfrmSelectSigText::FillTexts()
{
    // Has to be read before clear, which deletes the items. It lets the selection survive a
    // refill, such as one caused by "Show all".
    const int selected = vstTexts->currentItem() ? vstTexts->currentItem()->data(0, Qt::UserRole).toInt() : -1;
    vstTexts->clear();
    TextOffer offer;
    offer.showAll = cbShowAll->isChecked();
    // Tells the list builder whether there is a source message; the rules pointer is lent for this
    // call only, and m_sourceRules keeps the ownership.
    offer.hasSource = m_sourceRules != nullptr;
    offer.currentSignatureId = m_currentSignatureId;
    offer.rules = m_sourceRules.get();
    try {
        m_texts = buildTextList(loadTextSnippets(m_owner.dm().settingsConnection()), offer);
    } catch (const KorvoError &e) {
        m_texts.clear();
        showError(e.message());
    }
    // The tree gets one row for each entry, in the same order. insertTextNumber relies on this
    // when it uses an index of m_texts as a row.
    for (const TextListEntry &entry : std::as_const(m_texts)) {
        auto *item = new QTreeWidgetItem(vstTexts, {entry.name});
        item->setIcon(0, numberIcon(entry.number));
        item->setData(0, Qt::UserRole, entry.id);
        // Only a text with a number has a shortcut: number 3 gives "name (Ctrl+3)", number 0 the
        // name alone.
        item->setToolTip(0, entry.number > 0 ? QStringLiteral("%1 (Ctrl+%2)").arg(entry.name).arg(entry.number)
                                             : entry.name);
        if (entry.id == selected)
            vstTexts->setCurrentItem(item);
    }
    if (!vstTexts->currentItem() && vstTexts->topLevelItemCount() > 0)
        vstTexts->setCurrentItem(vstTexts->topLevelItem(0));
}

// Selects the row first, because insertSelectedText works on the current item. The result tells
// whether some text in the list has this number.
bool TfrmSelectSigText::insertTextNumber(int number)
{
    for (int i = 0; i < m_texts.size(); ++i) {
        if (m_texts.at(i).number == number) {
            vstTexts->setCurrentItem(vstTexts->topLevelItem(i));
            insertSelectedText();
            return true;
        }
    }
    return false;
}

void TfrmSelectSigText::insertSelectedText()
{
    const QTreeWidgetItem *item = vstTexts->currentItem();
    ISigTextComposer *composer = m_owner.currentComposer();
    if (!item || !composer)
        return;
    const int id = item->data(0, Qt::UserRole).toInt();
    std::optional<TextSnippet> snippet;
    try {
        // Read afresh by its ID, so a text edited since the list was filled goes in with its
        // present wording; one deleted meanwhile inserts nothing.
        snippet = locateTextSnippet(m_owner.dm().settingsConnection(), id);
    } catch (const KorvoError &e) {
        showError(e.message());
        return;
    }
    if (!snippet)
        return;
    // A count starts at 0, so inserting the text with ID 7 twice leaves 2 under 7. The database is
    // touched only in writeUsage.
    ++m_uses[id];
    composer->InsertTextWithFiles(snippet->text, snippet->files);
    // Gives the keyboard back to the composer, so the user can go on typing there.
    composer->composerWidget()->activateWindow();
}

void TfrmSelectSigText::insertSelectedSignature()
{
    const QTreeWidgetItem *item = vstSignatures->currentItem();
    ISigTextComposer *composer = m_owner.currentComposer();
    if (!item || !composer)
        return;
    const int id = item->data(0, Qt::UserRole).toInt();
    std::optional<Signature> signature;
    try {
        // As with the texts, the present version is read by ID, and a signature that is gone
        // changes nothing.
        signature = locateSignature(m_owner.dm().settingsConnection(), id);
    } catch (const KorvoError &e) {
        showError(e.message());
        return;
    }
    if (!signature)
        return;
    composer->ReplaceSignature(*signature);
    composer->composerWidget()->activateWindow();
    // The inserted signature becomes the current one. Without a source message the offer of texts
    // is built again for it; with a source the list stays as it is.
    if (id != m_currentSignatureId) {
        m_currentSignatureId = id;
        if (!m_sourceRules)
            FillTexts();
    }
}

void TfrmSelectSigText::writeUsage(bool showErrors)
{
    if (m_uses.isEmpty())
        return;
    try {
        addTextUsage(m_owner.dm().settingsConnection(), m_uses);
        // Cleared only after the write succeeded: a failed write keeps the counts, and the
        // destructor tries once more.
        m_uses.clear();
    } catch (const KorvoError &e) {
        if (showErrors)
            showError(e.message());
        else
            qWarning().noquote() << "text usage not written:" << e.message();
    }
}

void TfrmSelectSigText::closeEvent(QCloseEvent *event)
{
    // Errors can still be shown over the window here. The close goes ahead even if the counts
    // could not be written.
    writeUsage(true);
    event->accept();
}

void TfrmSelectSigText::showError(const QString &text)
{
    QMessageBox::critical(this, windowTitle(), text);
}

SignatureTextWindows::SignatureTextWindows(TDM1 &dm, const Settings &settings, std::shared_ptr<TRulesExec> rules)
    : m_dm(dm), m_settings(settings), m_rules(std::move(rules))
{
}

SignatureTextWindows::~SignatureTextWindows()
{
    // The window has no parent to delete it. Its destructor writes the usage through this object's
    // database, so it has to go while this object is still whole; deleting null does nothing.
    delete m_window.data();
}

// Null when there is no source (a negative ID), no rule engine, no such message or no readable
// file. Callers then go on as for a new message, with the default signature and without rules.
std::unique_ptr<ISignatureRules> SignatureTextWindows::rulesForSource(qint64 sourceMailId, int language)
{
    if (sourceMailId < 0 || !m_rules)
        return nullptr;
    const std::optional<MailRow> row = m_dm.LocateMessage(sourceMailId);
    if (!row)
        return nullptr;
    std::optional<RuleMessage> message = readRuleMessageFile(m_dm.messageFilePath(*row));
    if (!message)
        return nullptr;
    return std::make_unique<MessageSignatureRules>(*m_rules, std::move(*message), language);
}

std::optional<Signature> SignatureTextWindows::openingSignature(qint64 sourceMailId, int language)
{
    try {
        const QSqlDatabase db = m_dm.settingsConnection();
        const std::unique_ptr<ISignatureRules> rules = rulesForSource(sourceMailId, language);
        const int id = rules ? SignatureForMessage(db, *rules) : DefaultSignatureId(db);
        // A negative ID stands for no signature, and a signature that is not found gives an empty
        // result as well.
        return id >= 0 ? locateSignature(db, id) : std::nullopt;
    } catch (const KorvoError &e) {
        // Only logged: the composer can then open without a signature instead of stopping at an
        // error box.
        qWarning().noquote() << "no signature:" << e.message();
        return std::nullopt;
    }
}

// An entry whose widget is gone holds a composer pointer that must no longer be used.
void SignatureTextWindows::forgetClosedComposers()
{
    m_composers.removeIf([](const Composer &c) { return !c.widget; });
}

bool SignatureTextWindows::isOpen(ISigTextComposer *composer) const
{
    // Compares the pointer without following it, so the question can be asked about a composer
    // that may be gone. The widget is tested too, since a dead entry could hold the same address
    // as a new composer.
    return std::any_of(m_composers.begin(), m_composers.end(),
                       [composer](const Composer &c) { return c.widget && c.composer == composer; });
}

ISigTextComposer *SignatureTextWindows::currentComposer() const
{
    // Null as soon as the current composer is closed or destroyed; the insert methods then do
    // nothing.
    return m_current.widget && isOpen(m_current.composer) ? m_current.composer : nullptr;
}

void SignatureTextWindows::openWindowFor(ISigTextComposer *composer, bool show)
{
    if (!m_window) {
        m_window = new TfrmSelectSigText(*this);
        // Noted before the stored state is applied: if the geometry is still the same afterwards,
        // no stored place was taken, and the window is put beside the composer.
        const QRect made = m_window->geometry();
        if (!m_settings.profileFolder.isEmpty())
            keepWindowState(m_window, m_settings.profileFolder);
        if (m_window->geometry() == made)
            placeBeside(m_window, composer->composerWidget());
    }
    // Remembered so that the callers can tell whether the lists already belong to their composer
    // and skip a refill.
    m_openedFor = composer;
    m_window->Open(composer->languageIndex(), composer->currentSignatureId(),
                   rulesForSource(composer->sourceMailId(), composer->languageIndex()));
    // With show false a hidden window stays hidden, but a visible one is not hidden either.
    if (show && !m_window->isVisible())
        m_window->show();
}

void SignatureTextWindows::composerOpened(ISigTextComposer *composer)
{
    forgetClosedComposers();
    // Opening the same composer twice adds no second entry, but makes it the current one again.
    if (!isOpen(composer))
        m_composers << Composer{composer->composerWidget(), composer};
    m_current = Composer{composer->composerWidget(), composer};
    // The window is made and filled in any case, so that numbered texts work; it is shown only if
    // the profile says that it was showing before.
    openWindowFor(composer, !m_settings.profileFolder.isEmpty() && ReadWindowActive(m_settings.profileFolder, WindowName));
}

void SignatureTextWindows::composerActivated(ISigTextComposer *composer)
{
    // An activation that arrives before composerOpened or after composerClosed is ignored.
    if (!isOpen(composer))
        return;
    m_current = Composer{composer->composerWidget(), composer};
    // The window follows: its lists are those of the composer it inserts into.
    if (m_window && m_openedFor != composer)
        openWindowFor(composer, false);
}

void SignatureTextWindows::composerClosed(ISigTextComposer *composer)
{
    // Asks the composer itself, so this must be called while the composer still exists.
    const bool html = composer->isHtmlComposer();
    m_composers.removeIf([composer](const Composer &c) { return c.composer == composer || !c.widget; });
    if (m_current.composer == composer)
        m_current = Composer();
    if (m_openedFor == composer)
        m_openedFor = nullptr;
    // Has to be written before the window is closed below; otherwise closing the last composer
    // would always store it as hidden, and the next one would open without it.
    if (!m_settings.profileFolder.isEmpty())
        WriteWindowActive(m_settings.profileFolder, WindowName, m_window && m_window->isVisible());
    // Only composers of the same kind keep the window open: with one plain and one HTML composer,
    // closing the plain one closes the window too.
    const bool otherOfKind = std::any_of(m_composers.begin(), m_composers.end(), [html](const Composer &c) {
        return c.widget && c.composer->isHtmlComposer() == html;
    });
    if (!otherOfKind && m_window)
        m_window->close();
}

void SignatureTextWindows::showFor(ISigTextComposer *composer)
{
    if (!isOpen(composer))
        return;
    // Set first, so that whatever is chosen in the window goes into this composer.
    m_current = Composer{composer->composerWidget(), composer};
    // The lists are refilled only if they belong to another composer. openWindowFor also makes the
    // window if there is none, so m_window can be used below.
    if (!m_window || m_openedFor != composer)
        openWindowFor(composer, true);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

bool SignatureTextWindows::insertTextNumber(ISigTextComposer *composer, int number)
{
    if (!isOpen(composer))
        return false;
    m_current = Composer{composer->composerWidget(), composer};
    // Works without a visible window: it is made or refilled hidden, just for its numbered list.
    if (!m_window || m_openedFor != composer)
        openWindowFor(composer, false);
    return m_window->insertTextNumber(number);
}

// May refill the window for this composer but leaves m_current alone, so asking for the entries
// does not change where an insertion goes.
QList<TextListEntry> SignatureTextWindows::textEntries(ISigTextComposer *composer)
{
    if (!m_window || m_openedFor != composer)
        openWindowFor(composer, false);
    return m_window->textList();
}

void SignatureTextWindows::refreshTexts()
{
    // Without a window nothing needs refreshing, as a new one reads the texts when it is opened.
    if (m_window)
        m_window->refreshTexts();
}
