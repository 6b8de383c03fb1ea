/*
 * Two modal dialogs create or change a signature and a stored text in the database. The static
 * Edit functions construct a dialog and run it; the constructor loads the record into a member
 * copy and fills the controls from it. OK leads to the accept override, which checks the name,
 * builds a changed copy, saves it and closes the dialog only if that succeeded. A record that
 * can't be found makes the constructor throw KorvoError, which passes through Edit to the caller,
 * while errors during saving are shown in the dialog. The rule box, the button row and the name
 * check are shared helpers.
 */
#include "compose/ui/SignatureEditors.h"

#include "compose/ui/ComposeFields.h"
#include "shell/Diverse.h"
#include "shell/KorvoError.h"
#include "shell/ui/ShowHelp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTabWidget>
#include <QTextBlock>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString AlwaysUsed = QStringLiteral("[Always used]");

// Texts often hold HTML for the HTML composer: its tags and entities are coloured.
class HtmlSyntaxHighlighter : public QSyntaxHighlighter
{
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
    // Each call sees one line and keeps no state between lines. The closing > is optional, so an
    // unfinished tag is coloured to the end of its line, but its continuation on the next line is
    // not. "a < b" stays plain, because a letter or ! must follow the < or </.
    void highlightBlock(const QString &text) override
    {
        static const QRegularExpression tag(QStringLiteral("</?[A-Za-z!][^>]*>?"));
        static const QRegularExpression entity(QStringLiteral("&[#A-Za-z0-9]+;"));
        QTextCharFormat tagFormat;
        tagFormat.setForeground(QColor(Qt::darkBlue));
        QTextCharFormat entityFormat;
        entityFormat.setForeground(QColor(Qt::darkRed));
        for (auto m = tag.globalMatch(text); m.hasNext();) {
            const auto match = m.next();
            setFormat(int(match.capturedStart()), int(match.capturedLength()), tagFormat);
        }
        // Entities come after the tags so that their colour wins inside a tag, as for &amp; in the
        // address of a link.
        for (auto m = entity.globalMatch(text); m.hasNext();) {
            const auto match = m.next();
            setFormat(int(match.capturedStart()), int(match.capturedLength()), entityFormat);
        }
    }
};

// The "Rule" box: "[Always used]" and the rules of the signature moment; `selected` is
// chosen when present, else (with `alwaysWhenMissing`) the first entry.
void FillRules(QComboBox *box, const QSqlDatabase &db, bool byName, int selected, bool alwaysWhenMissing)
{
    // The entry carries -1 as its data, the same value that stands for "no rule" in a record, so
    // ruleIdOf needs no special case for it.
    box->addItem(AlwaysUsed, -1);
    for (const auto &[id, name] : selectSignatureRules(db, byName))
        box->addItem(name, id);
    // findData gives -1 for a rule that is not in the list. With the entries -1, 4 and 7, a
    // selected 7 gives index 2, while 9 gives -1 and falls to the first entry if alwaysWhenMissing
    // is set. Saving the dialog then replaces the missing rule's ID with -1.
    const int index = selected >= 0 ? box->findData(selected) : -1;
    box->setCurrentIndex(index >= 0 ? index : alwaysWhenMissing ? 0 : -1);
}

// An empty selection and "[Always used]" both come out as -1.
int ruleIdOf(const QComboBox *box)
{
    return box->currentIndex() >= 0 ? box->currentData().toInt() : -1;
}

// Without wrapping, each line on screen is one line of the text, so the caret's place matches the
// column and row kept with a signature. Tab types a tab character instead of leaving the editor.
QPlainTextEdit *newTextEdit(QWidget *owner, const char *name, const QString &caption)
{
    auto *edit = new QPlainTextEdit(owner);
    edit->setObjectName(QLatin1String(name));
    edit->setAccessibleName(caption);
    edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit->setTabChangesFocus(false);
    return edit;
}

QDialogButtonBox *newButtons(QDialog *dialog, const QString &helpTopic)
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, dialog);
    buttons->setObjectName(QStringLiteral("buttons"));
    // QDialog::accept is virtual, so this connection reaches the accept overrides of the two
    // dialogs below, and OK saves before anything closes.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(buttons, &QDialogButtonBox::helpRequested, dialog, [helpTopic] { showHelpTopic(helpTopic); });
    return buttons;
}

// The name is required and unique; false (after saying so, the focus on the name) when not.
bool checkName(QDialog *dialog, QLineEdit *name, bool taken, const QString &takenText)
{
    // A name of blanks only counts as missing, and that problem is reported ahead of a duplicate.
    // The caller does the duplicate lookup, so it has already run when this function starts.
    QString problem;
    if (name->text().trimmed().isEmpty())
        problem = QStringLiteral("Required value is missing");
    else if (taken)
        problem = takenText;
    if (problem.isEmpty())
        return true;
    QMessageBox::critical(dialog, dialog->windowTitle(), problem);
    name->setFocus();
    return false;
}

} // namespace

TfrmSignatureEdit::TfrmSignatureEdit(const QSqlDatabase &db, bool isNew, int signatureId, QWidget *parent)
    : QDialog(parent), m_db(db)
{
    setObjectName(QStringLiteral("frmSignatureEdit"));
    setWindowTitle(QStringLiteral("Signature editor"));
    // signatureId is ignored for a new signature. The throw comes before any control exists, so no
    // half-filled dialog is ever shown.
    if (!isNew) {
        const std::optional<Signature> found = locateSignature(db, signatureId);
        if (!found)
            throw KorvoError(QStringLiteral("Can not find text"));
        m_signature = *found;
    }

    edName = new QLineEdit(m_signature.name, this);
    edName->setObjectName(QStringLiteral("edName"));
    memSignature = newTextEdit(this, "memSignature", QStringLiteral("Signature"));
    memSignature->setPlainText(m_signature.text);
    cbRule = new QComboBox(this);
    cbRule->setObjectName(QStringLiteral("cbRule"));
    FillRules(cbRule, db, false, m_signature.ruleId, true);

    auto *nameLabel = new QLabel(QStringLiteral("Signature &name"), this);
    nameLabel->setBuddy(edName);
    auto *hint = new QLabel(QStringLiteral("The cursor will be inserted at the position where you leave it."), this);
    hint->setWordWrap(true);
    auto *ruleLabel = new QLabel(QStringLiteral("&Rule"), this);
    ruleLabel->setBuddy(cbRule);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(nameLabel);
    layout->addWidget(edName);
    layout->addWidget(hint);
    layout->addWidget(memSignature, 1);
    layout->addWidget(ruleLabel);
    layout->addWidget(cbRule);
    layout->addWidget(newButtons(this, QStringLiteral("Options_Signatures")));
    setMinimumSize(380, 320);
    resize(520, 420);

    // Has to follow setPlainText, which puts the caret back at the start. If the caret were not
    // restored, opening a signature and pressing OK would overwrite its stored column and row with
    // the start position.
    QTextCursor caret(memSignature->document());
    caret.setPosition(int(caretOffset(m_signature.text, m_signature.col, m_signature.row)));
    memSignature->setTextCursor(caret);
    (isNew ? static_cast<QWidget *>(edName) : memSignature)->setFocus();
}

// savedId may be null; it is written only after a successful save and keeps its value on Cancel.
bool TfrmSignatureEdit::Edit(const QSqlDatabase &db, bool isNew, int signatureId, QWidget *parent, int *savedId)
{
    TfrmSignatureEdit dialog(db, isNew, signatureId, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (savedId)
        *savedId = dialog.savedId();
    return true;
}

void TfrmSignatureEdit::accept()
{
    const QString name = edName->text().trimmed();
    try {
        // An unchanged name of a stored signature is not looked up again. The comparison is
        // case-sensitive, so changing "Work" to "work" does run the duplicate check.
        const bool renamed = m_signature.id < 0 || name != m_signature.name;
        if (!checkName(this, edName, renamed && signatureNameTaken(m_db, name, m_signature.id),
                       QStringLiteral("There is allready a signature with this name")))
            return;
        // Changes go into a copy, and m_signature takes them only once saveSignature has returned.
        // After an error the dialog stays open with the loaded record intact, so a new signature
        // still counts as new at the next try.
        Signature saved = m_signature;
        saved.name = name;
        saved.text = memSignature->toPlainText();
        const QTextCursor caret = memSignature->textCursor();
        // Qt counts from 0, the record from 1. With the text "Regards" and "Ann" on two lines and
        // the caret before "Ann", the position in the block is 0 and the block number 1, which
        // gives column 1 and row 2.
        saved.col = caret.positionInBlock() + 1;
        saved.row = caret.blockNumber() + 1;
        saved.ruleId = ruleIdOf(cbRule);
        saveSignature(m_db, saved);
        m_signature = saved;
    } catch (const KorvoError &e) {
        QMessageBox::critical(this, windowTitle(), e.message());
        return;
    }
    // The base version is named explicitly, as a plain accept() would call this function again.
    QDialog::accept();
}

TfrmTextEdit::TfrmTextEdit(const QSqlDatabase &db, bool isNew, int textId, const QString &initialText, QWidget *parent)
    : QDialog(parent), m_db(db)
{
    setObjectName(QStringLiteral("frmTextEdit"));
    setWindowTitle(QStringLiteral("Edit Text"));
    setAcceptDrops(true);
    // initialText is used only for a new text, and textId only for a stored one.
    if (isNew) {
        m_snippet.text = initialText;
    } else {
        const std::optional<TextSnippet> found = locateTextSnippet(db, textId);
        if (!found)
            throw KorvoError(QStringLiteral("Can not find text"));
        m_snippet = *found;
    }

    edName = new QLineEdit(m_snippet.name, this);
    edName->setObjectName(QStringLiteral("edName"));
    cbRule = new QComboBox(this);
    cbRule->setObjectName(QStringLiteral("cbRule"));
    FillRules(cbRule, db, true, m_snippet.ruleId, true);
    cbSelectBySignature = new QCheckBox(QStringLiteral("On new mail, select by &Signature"), this);
    cbSelectBySignature->setObjectName(QStringLiteral("cbSelectBySignature"));
    cbSignature = new QComboBox(this);
    cbSignature->setObjectName(QStringLiteral("cbSignature"));
    for (const Signature &signature : loadSignatures(db))
        cbSignature->addItem(signature.name, signature.id);
    // A combo box selects its first item as soon as one is added, so -1 has to be set to show that
    // no signature is linked. A linked signature that no longer exists also gives -1; the check
    // box then starts unticked, and saving drops the link.
    cbSignature->setCurrentIndex(m_snippet.signatureId >= 0 ? cbSignature->findData(m_snippet.signatureId) : -1);
    cbSelectBySignature->setChecked(cbSignature->currentIndex() >= 0);
    lblSignature = new QLabel(QStringLiteral("Si&gnature"), this);
    lblSignature->setBuddy(cbSignature);

    auto *pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("pcText"));
    memText = newTextEdit(pages, "memText", QStringLiteral("Text"));
    memText->setPlainText(m_snippet.text);
    // The document is the highlighter's parent and deletes it, so no pointer is kept.
    new HtmlSyntaxHighlighter(memText->document());
    pages->addTab(memText, QStringLiteral("&Text"));

    auto *filesPage = new QWidget(pages);
    filesPage->setObjectName(QStringLiteral("tsFiles"));
    vstFiles = new QTreeWidget(filesPage);
    vstFiles->setObjectName(QStringLiteral("vstFiles"));
    vstFiles->setAccessibleName(QStringLiteral("Files"));
    vstFiles->setHeaderLabels({QStringLiteral("File"), QStringLiteral("Size")});
    vstFiles->setRootIsDecorated(false);
    vstFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    vstFiles->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Eliding in the middle keeps both the start of a long path and its file name readable.
    vstFiles->setTextElideMode(Qt::ElideMiddle);
    auto *add = new QPushButton(QStringLiteral("&Add file..."), filesPage);
    add->setObjectName(QStringLiteral("btnAddFile"));
    auto *remove = new QPushButton(QStringLiteral("&Remove file"), filesPage);
    remove->setObjectName(QStringLiteral("btnRemoveFile"));
    auto *fileButtons = new QHBoxLayout;
    fileButtons->addWidget(add);
    fileButtons->addWidget(remove);
    fileButtons->addStretch();
    auto *filesLayout = new QVBoxLayout(filesPage);
    auto *note = new QLabel(QStringLiteral("The files in the list are included as attachments to the mail"), filesPage);
    note->setWordWrap(true);
    filesLayout->addWidget(note);
    filesLayout->addWidget(vstFiles, 1);
    filesLayout->addLayout(fileButtons);
    pages->addTab(filesPage, QStringLiteral("&Files"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Text &name"), edName);
    form->addRow(QStringLiteral("&Rule"), cbRule);
    form->addRow(QString(), cbSelectBySignature);
    form->addRow(lblSignature, cbSignature);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(pages, 1);
    layout->addWidget(newButtons(this, QStringLiteral("Options_Texts")));
    setMinimumSize(420, 380);
    resize(560, 480);

    const auto enableSignature = [this] {
        cbSignature->setEnabled(cbSelectBySignature->isChecked());
        lblSignature->setEnabled(cbSelectBySignature->isChecked());
    };
    connect(cbSelectBySignature, &QCheckBox::toggled, this, enableSignature);
    // The check box got its state before the connection was made, so the first update has to be
    // called by hand.
    enableSignature();
    connect(add, &QPushButton::clicked, this, [this] {
        addFiles(QFileDialog::getOpenFileNames(this, QStringLiteral("Add file"), QString(),
                                               QStringLiteral("All files (*)")));
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        // The paths are collected from the items before showFiles runs, because that call deletes
        // the items the selection points to.
        for (const QTreeWidgetItem *item : vstFiles->selectedItems())
            m_files.removeAll(item->data(0, Qt::UserRole).toString());
        showFiles();
    });

    // Files kept with the text that are gone are left out, with a message each.
    const QStringList stored = m_snippet.files;
    // Stored files pass through the same checks as newly added ones, so messages about missing
    // files appear before the dialog itself. Since accept saves m_files, pressing OK removes those
    // files from the record for good.
    if (!stored.isEmpty())
        addFiles(stored);
    (isNew ? static_cast<QWidget *>(edName) : memText)->setFocus();
}

// Returns true only when the text was saved. savedId is optional and stays untouched on Cancel; a
// KorvoError from loading goes on to the caller.
bool TfrmTextEdit::Edit(const QSqlDatabase &db, bool isNew, int textId, const QString &initialText, QWidget *parent,
                        int *savedId)
{
    TfrmTextEdit dialog(db, isNew, textId, initialText, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (savedId)
        *savedId = dialog.savedId();
    return true;
}

void TfrmTextEdit::addFiles(const QStringList &files)
{
    for (const QString &file : files) {
        // Paths are compared without regard to case, and m_files is searched afresh for each file,
        // so duplicates within one call are skipped too. After "Note.txt", a "note.TXT" in the
        // same folder is dropped silently and the first spelling stays.
        const bool listed = std::any_of(m_files.begin(), m_files.end(), [&file](const QString &known) {
            return known.compare(file, Qt::CaseInsensitive) == 0;
        });
        if (listed)
            continue;
        // A folder fails this test just like a missing file. The message concerns that one entry,
        // and the loop goes on with the rest.
        if (!QFileInfo(file).isFile()) {
            QMessageBox::critical(this, windowTitle(), QStringLiteral("Can not find file to attach: \r%1").arg(file));
            continue;
        }
        m_files << file;
    }
    showFiles();
}

// Rebuilds the whole tree from m_files, which is the list that gets saved; the selection is lost.
// Call it after each change to m_files, or the view and the saved files differ.
void TfrmTextEdit::showFiles()
{
    vstFiles->clear();
    QFileIconProvider icons;
    for (const QString &file : std::as_const(m_files)) {
        const QFileInfo info(file);
        auto *item = new QTreeWidgetItem(vstFiles, {file, FormatSize(info.size())});
        // The remove button reads the path back from this role and matches it against m_files, so
        // it must be the exact string from the list.
        item->setData(0, Qt::UserRole, file);
        item->setToolTip(0, file);
        item->setIcon(0, icons.icon(info));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    }
}

void TfrmTextEdit::dragEnterEvent(QDragEnterEvent *event)
{
    // Qt delivers the drop only if the drag was accepted on entry, so drags without usable files
    // are turned away here.
    if (!droppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TfrmTextEdit::dropEvent(QDropEvent *event)
{
    const QStringList files = droppedFiles(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    addFiles(files);
}

void TfrmTextEdit::accept()
{
    const QString name = edName->text().trimmed();
    try {
        // As with signatures, the duplicate lookup runs only for a new text or a changed name.
        const bool renamed = m_snippet.id < 0 || name != m_snippet.name;
        if (!checkName(this, edName, renamed && textNameTaken(m_db, name, m_snippet.id),
                       QStringLiteral("There is allready a text with this name")))
            return;
        TextSnippet saved = m_snippet;
        saved.name = name;
        saved.text = memText->toPlainText();
        saved.ruleId = ruleIdOf(cbRule);
        // The link is kept only if the box is ticked and a signature is chosen. Unticking it saves
        // -1 although the combo box still shows the earlier choice.
        saved.signatureId = cbSelectBySignature->isChecked() && cbSignature->currentIndex() >= 0
                                ? cbSignature->currentData().toInt()
                                : -1;
        saved.files = m_files;
        saveTextSnippet(m_db, saved);
        // Reached only when saving did not throw, so after an error m_snippet still holds the
        // loaded values.
        m_snippet = saved;
    } catch (const KorvoError &e) {
        QMessageBox::critical(this, windowTitle(), e.message());
        return;
    }
    QDialog::accept();
}
