/*
 * Builds the search form, turns its controls into a FindCriteria and has a FindRun carry the
 * search out. A click on Find checks the conditions, compiles them with the limits from the
 * settings, locks the form and starts the run; the run's finished signal leads to
 * searchFinished(), which unlocks the form and shows the result. Cancelling only asks the run to
 * stop, so the form is unlocked by the same path. The size boxes depend on both the chosen
 * comparison and the run, and cbSizeChange() is the one place that sets them.
 */
#include "search/ui/FindWindow.h"

#include "search/FindCriteria.h"
#include "search/FindRun.h"
#include "search/MailIndexer.h"
#include "shell/KorvoError.h"
#include "shell/SysVar.h"
#include "shell/ui/ShowHelp.h"
#include "store/DM.h"
#include "store/ui/SelectFolders.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <optional>

namespace {

// The date edit shows this date as empty: no date condition.
const QDate NoFindDate(1900, 1, 1);

// Hands back the control in its own type, so that creating, naming and assigning it fit in one
// statement.
template <class Control>
Control *named(Control *control, const char *name, const QString &accessible)
{
    control->setObjectName(QLatin1String(name));
    control->setAccessibleName(accessible);
    return control;
}

} // namespace

// Keeps references to the data module and the settings and a bare pointer to the indexer, so all
// three must outlive the window. The settings are read at each click on Find, so a changed limit
// counts from the next search on.
TfrmFind::TfrmFind(TDM1 &dm, const Settings &settings, MailIndexer *indexer, OpenFolder openFolder, QWidget *parent)
    : QWidget(parent, Qt::Window), m_dm(dm), m_settings(settings), m_indexer(indexer),
      m_openFolder(std::move(openFolder)), m_run(new FindRun(dm, this))
{
    setObjectName(QStringLiteral("frmFind"));
    setWindowTitle(QStringLiteral("Find mail"));
    setAttribute(Qt::WA_DeleteOnClose);

    m_edFolder = named(new QLineEdit(this), "edFolder", QStringLiteral("Folders"));
    m_edFolder->setReadOnly(true);
    m_btnBrowse = named(new QPushButton(QStringLiteral("&Browse..."), this), "btnBrowse", QStringLiteral("Browse"));
    m_edFrom = named(new QLineEdit(this), "edFrom", QStringLiteral("From"));
    m_edTo = named(new QLineEdit(this), "edTo", QStringLiteral("To"));
    m_edSubject = named(new QLineEdit(this), "edSubject", QStringLiteral("Subject"));
    m_edMessage = named(new QLineEdit(this), "edMessage", QStringLiteral("Message"));
    m_deDate = named(new QDateEdit(this), "deDate", QStringLiteral("Received on or after"));
    // The special text appears only while the edit stands at its minimum, so the minimum and the
    // "no date" value must be the same day.
    m_deDate->setMinimumDate(NoFindDate);
    // A single space, because Qt takes an empty text to mean that there is no special text and
    // would show the date itself.
    m_deDate->setSpecialValueText(QStringLiteral(" "));
    m_deDate->setDate(NoFindDate);
    m_deDate->setCalendarPopup(true);
    m_cbSize = named(new QComboBox(this), "cbSize", QStringLiteral("Size"));
    // The order matters: criteria() casts the index to SizeComparison, and cbSizeChange() relies
    // on 0 being "Doesn't matter" and 3 being "Between".
    m_cbSize->addItems({QStringLiteral("Doesn't matter"), QStringLiteral("Less than"), QStringLiteral("Greater than"),
                        QStringLiteral("Between")});
    m_seSize1 = named(new QSpinBox(this), "seSize1", QStringLiteral("Size from"));
    m_seSize2 = named(new QSpinBox(this), "seSize2", QStringLiteral("Size to"));
    for (QSpinBox *box : {m_seSize1, m_seSize2}) {
        box->setRange(0, 10000000);
        box->setSuffix(QStringLiteral(" KB"));
    }
    m_cbReplyChar = named(new QCheckBox(QStringLiteral("Stop searching a mail on first quote prefix character"), this),
                          "cbReplyChar", QStringLiteral("Stop searching a mail on first quote prefix character"));
    m_cbReplyChar->setChecked(true);
    m_cbUnread = named(new QCheckBox(QStringLiteral("Unread"), this), "cbUnread", QStringLiteral("Unread"));
    m_cbAttachment = named(new QCheckBox(QStringLiteral("Has attachment"), this), "cbAttachment",
                           QStringLiteral("Has attachment"));
    m_cbFastSearch = named(new QCheckBox(QStringLiteral("Use undecoded mail text search. Faster but less accurate."), this),
                           "cbFastSearch", QStringLiteral("Use undecoded mail text search"));
    m_progress = named(new QProgressBar(this), "Progress", QStringLiteral("Progress"));
    // FindRun::progress is connected straight to setValue(), so the run's numbers are taken as a
    // share of 100.
    m_progress->setRange(0, 100);
    m_progress->hide();
    m_lblResult = named(new QLabel(this), "lblResult", QStringLiteral("Result"));
    m_lblResult->setTextFormat(Qt::PlainText);
    m_btnFind = named(new QPushButton(QStringLiteral("&Find"), this), "btnFind", QStringLiteral("Find"));
    m_btnFind->setDefault(true);
    m_btnCancel = named(new QPushButton(QStringLiteral("Cancel"), this), "btnCancel", QStringLiteral("Cancel"));
    m_btnCancel->hide();
    m_btnClose = named(new QPushButton(QStringLiteral("&Close"), this), "btnClose", QStringLiteral("Close"));
    m_btnHelp = named(new QPushButton(QStringLiteral("&Help"), this), "btnHelp", QStringLiteral("Help"));
    // Cancel, the progress and the result stay usable while a search runs.
    for (QWidget *w : {static_cast<QWidget *>(m_btnCancel), static_cast<QWidget *>(m_progress),
                       static_cast<QWidget *>(m_lblResult)})
        w->setProperty("findTag", 1);

    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(m_edFolder, 1);
    folderRow->addWidget(m_btnBrowse);
    auto *sizeRow = new QHBoxLayout;
    sizeRow->addWidget(m_cbSize);
    sizeRow->addWidget(m_seSize1);
    sizeRow->addWidget(new QLabel(QStringLiteral("and"), this));
    sizeRow->addWidget(m_seSize2);
    sizeRow->addStretch(1);
    auto *form = new QFormLayout;
    const auto addRow = [form, this](const QString &caption, QWidget *field) {
        auto *label = new QLabel(caption, this);
        label->setBuddy(field);
        form->addRow(label, field);
    };
    // The box becomes the parent of the widgets in its row. setSearching() looks at direct
    // children only, so it disables the box, and the row goes with it.
    auto *folderBox = new QWidget(this);
    folderBox->setLayout(folderRow);
    // A layout on a widget of its own brings the style's margins, which would set this row out of
    // line with the plain fields.
    folderRow->setContentsMargins(0, 0, 0, 0);
    addRow(QStringLiteral("F&older:"), folderBox);
    addRow(QStringLiteral("F&rom:"), m_edFrom);
    addRow(QStringLiteral("&To:"), m_edTo);
    addRow(QStringLiteral("&Subject:"), m_edSubject);
    addRow(QStringLiteral("&Message:"), m_edMessage);
    addRow(QStringLiteral("&Date:"), m_deDate);
    auto *sizeBox = new QWidget(this);
    sizeBox->setLayout(sizeRow);
    sizeRow->setContentsMargins(0, 0, 0, 0);
    addRow(QStringLiteral("Si&ze:"), sizeBox);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_btnHelp);
    buttons->addStretch(1);
    buttons->addWidget(m_btnFind);
    buttons->addWidget(m_btnCancel);
    buttons->addWidget(m_btnClose);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_cbReplyChar);
    layout->addWidget(m_cbUnread);
    layout->addWidget(m_cbAttachment);
    layout->addWidget(m_cbFastSearch);
    layout->addWidget(m_progress);
    layout->addWidget(m_lblResult);
    layout->addStretch(1);
    layout->addLayout(buttons);
    setMinimumWidth(460);

    connect(m_btnFind, &QPushButton::clicked, this, &TfrmFind::btnFindClick);
    connect(m_btnCancel, &QPushButton::clicked, this, &TfrmFind::btnCancelClick);
    connect(m_btnClose, &QPushButton::clicked, this, &QWidget::close);
    connect(m_btnBrowse, &QPushButton::clicked, this, &TfrmFind::btnBrowseClick);
    connect(m_btnHelp, &QPushButton::clicked, this, &TfrmFind::btnHelpClick);
    connect(m_cbSize, &QComboBox::currentIndexChanged, this, &TfrmFind::cbSizeChange);
    // The window is no QDialog, so the default button does not answer the Enter key by itself;
    // these connections start the search from the text fields.
    for (QLineEdit *edit : {m_edFrom, m_edTo, m_edSubject, m_edMessage})
        connect(edit, &QLineEdit::returnPressed, this, &TfrmFind::btnFindClick);
    connect(m_run, &FindRun::progress, m_progress, &QProgressBar::setValue);
    connect(m_run, &FindRun::finished, this, &TfrmFind::searchFinished);
    // Waits for the search to end, because the data module it reads goes soon after the event
    // loop. With m_run as the context, the connection goes when the window and its run do.
    connect(qApp, &QCoreApplication::aboutToQuit, m_run, [run = m_run] { run->cancelAndWait(); });
    // The signal comes only when the choice changes, so the first state, with both size boxes
    // disabled, has to be set by hand.
    cbSizeChange();
    ShowFolders();
}

TfrmFind::~TfrmFind() = default;

// Copies the controls as they stand, without checking them. An empty folder list means all
// folders, and both sizes are filled in whatever the comparison is: with "Less than" chosen, size2
// is still passed on. A date still at NoFindDate leaves receivedFrom unset.
FindCriteria TfrmFind::criteria() const
{
    FindCriteria c;
    c.folderIds = m_folderIds;
    c.from = m_edFrom->text();
    c.to = m_edTo->text();
    c.subject = m_edSubject->text();
    c.message = m_edMessage->text();
    if (m_deDate->date() != NoFindDate)
        c.receivedFrom = m_deDate->date();
    c.size = SizeComparison(m_cbSize->currentIndex());
    c.size1 = m_seSize1->value();
    c.size2 = m_seSize2->value();
    c.stopAtQuote = m_cbReplyChar->isChecked();
    c.unread = m_cbUnread->isChecked();
    c.attachment = m_cbAttachment->isChecked();
    c.fastSearch = m_cbFastSearch->isChecked();
    return c;
}

// The Enter key leads here as well as the button, so a run in progress is checked for first.
// Everything that can refuse the search comes before the old result is cleared.
void TfrmFind::btnFindClick()
{
    if (m_run->isRunning())
        return;
    const FindCriteria c = criteria();
    if (!c.hasConditions()) {
        QMessageBox::warning(this, windowTitle(), QStringLiteral("There are no search conditions."));
        return;
    }
    FindLimits limits;
    limits.maxResult = m_settings.Find.MaxResult;
    limits.maxSearchLines = m_settings.Find.MaxSearchLines;
    limits.fastReadChunk = m_settings.Find.FastReadChunk;
    limits.quoteChar = m_settings.quoteChar;
    // The patterns compile before anything changes: a bad one leaves the last result as it was.
    std::optional<FindConditions> conditions;
    try {
        // Built inside the try but needed after it, hence the optional. The constructor throws
        // KorvoError for a pattern it cannot compile.
        conditions.emplace(c, limits);
    } catch (const KorvoError &e) {
        QMessageBox::warning(this, windowTitle(), e.message());
        return;
    }
    m_lblResult->clear();
    m_progress->setValue(0);
    // Locked before the start, so that even a run that ends at once is followed by the unlocking
    // in searchFinished().
    setSearching(true);
    // An index that is absent or not yet in step is passed as null; the search then reads the
    // bodies from the message files, which is slower but does not have to wait.
    m_run->Start(*conditions, m_indexer && m_indexer->isReady() ? &m_indexer->index() : nullptr);
}

// Only asks the run to stop. The controls come back when its finished signal reaches
// searchFinished().
void TfrmFind::btnCancelClick()
{
    m_run->Cancel();
}

// Called for finished, cancelled and failed runs alike, so the form is unlocked before anything
// else. A cancelled run with 7 hits and 2 unreadable files ends in "Found 7 (2 message files could
// not be read) before it was cancelled".
void TfrmFind::searchFinished(const FindRunResult &result)
{
    setSearching(false);
    if (!result.error.isEmpty()) {
        QMessageBox::warning(this, windowTitle(), result.error);
        return;
    }
    QString text = QString::asprintf("Searched %d mails in %.2f seconds. Found %d", result.outcome.examined,
                                     result.seconds, int(result.outcome.hits.size()));
    if (result.outcome.missingFiles > 0)
        text += QStringLiteral(" (%1 message files could not be read)").arg(result.outcome.missingFiles);
    if (result.outcome.cancelled)
        text += QStringLiteral(" before it was cancelled");
    m_lblResult->setText(text);
    // The folder opens only after a complete run that wrote links; a cancelled one shows its count
    // and leaves the user where they are.
    if (!result.outcome.cancelled && result.linksWritten > 0 && m_openFolder)
        m_openFolder(m_dm.requiredFolderId(RequiredFolderKind::SearchResult));
}

// Goes by exclusion: every direct child without the findTag property is switched, so a control
// added later is locked during a search unless it is tagged. Close is locked too, but the window
// can still be closed from its title bar, which closeEvent() handles.
void TfrmFind::setSearching(bool searching)
{
    for (QWidget *w : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!w->property("findTag").isValid())
            w->setEnabled(!searching);
    }
    m_btnCancel->setVisible(searching);
    m_btnCancel->setEnabled(true);
    m_progress->setVisible(searching);
    if (searching)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
    if (!searching)
        cbSizeChange();
}

// The dialog works on m_folderIds itself, and the field is written anew only when it returns true.
void TfrmFind::btnBrowseClick()
{
    if (TfrmSelectFolders::selectSeveral(m_dm, &m_folderIds, this))
        ShowFolders();
}

// Writes each path without its closing backslash and with "; " after it: "Inbox\" and "Work\Old\"
// become "Inbox; Work\Old; ". An ID that has no folder adds an empty path.
void TfrmFind::ShowFolders()
{
    if (m_folderIds.isEmpty()) {
        m_edFolder->setText(QStringLiteral("<All folders>"));
        return;
    }
    QString text;
    for (const int id : m_folderIds) {
        QString path = m_dm.folderById(id) ? m_dm.folderById(id)->Path : QString();
        if (path.endsWith(u'\\'))
            path.chop(1);
        text += path + QStringLiteral("; ");
    }
    m_edFolder->setText(text);
    m_edFolder->setToolTip(text);
}

void TfrmFind::btnHelpClick()
{
    showHelpTopic(QStringLiteral("FindingMailsOverview"));
}

// "Less than" and "Greater than" use the first box only, "Between" uses both, and "Doesn't matter"
// uses neither. While a search runs both stay disabled.
void TfrmFind::cbSizeChange()
{
    const int mode = m_cbSize->currentIndex();
    const bool enabled = !m_run->isRunning();
    m_seSize1->setEnabled(enabled && mode != 0);
    m_seSize2->setEnabled(enabled && mode == 3);
}

void TfrmFind::closeEvent(QCloseEvent *event)
{
    // The search stops before the window goes; its worker never outlives it.
    m_run->Cancel();
    QWidget::closeEvent(event);
}
