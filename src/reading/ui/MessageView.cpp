/*
 * Displays one mail at a time: its header lines, its body as plain text, sanitised HTML or raw
 * text, and its attachments, with the entries of zip files below them. Showing a file clears the
 * previous mail, loads the new one, then fills headers, body and attachment list in that order.
 * Parsing large HTML and reading zips run beside the window; each clear raises m_generation, and
 * results that carry an older number are dropped. Inline and fetched pictures meet in the m_parts
 * registry, which the HTML view shares. Attachments are opened and saved through the
 * AttachmentSafety functions.
 */
#include "reading/ui/MessageView.h"

#include "reading/AttachmentSafety.h"
#include "reading/AttachmentZip.h"
#include "reading/HtmlSanitizer.h"
#include "reading/MIMEMessage.h"
#include "reading/RemoteImageFetcher.h"
#include "reading/ui/OpenFileDialog.h"
#include "reading/ui/PictureViewer.h"
#include "reading/ui/SafeHtmlView.h"
#include "shell/Diverse.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QAction>
#include <QBuffer>
#include <QFutureWatcher>
#include <QHeaderView>
#include <QtConcurrent/QtConcurrentRun>
#include <QTreeWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QLabel *headerValueLabel(QWidget *parent, const QString &objectName)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    // Header values come from the sender: never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setWordWrap(true);
    return label;
}

// Prefers the file name, then the part's name. A part with neither gets a placeholder, so its row
// and the dialogs about it have something to show.
QString shownAttachmentName(const TMailPart &part)
{
    if (!part.fileName().isEmpty())
        return part.fileName();
    if (!part.name().isEmpty())
        return part.name();
    return QObject::tr("(no name)");
}

// Position in m_attachments. Rows for zip entries carry the index of the zip they belong to, so
// every row leads back to an attachment.
constexpr int AttachmentIndexRole = Qt::UserRole + 1;
// Set on zip entries alone, so a row without it is an attachment itself.
constexpr int ZipEntryRole = Qt::UserRole + 2;     // the child's position in the listing

bool isZipName(const QString &name)
{
    return name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive);
}

// A file of an attachment that is still being read: red italics, as until then it offers
// nothing to open.
void setPending(QTreeWidgetItem *item, bool pending)
{
    // The italic font is more than looks: saveItemsTo reads it to recognise a zip that is still
    // being read.
    QFont font = item->font(0);
    font.setItalic(pending);
    for (int column = 0; column < 2; ++column) {
        item->setFont(column, font);
        if (pending)
            item->setForeground(column, QBrush(Qt::red));
        else
            item->setData(column, Qt::ForegroundRole, QVariant());
    }
}

} // namespace

// Keeps the archive's bytes beside their listing, because extracting an entry needs them again
// each time. A worker fills it once; after that it is shared as const.
struct MessageView::ZipAttachment
{
    QByteArray archive;
    AttachmentZip::Listing listing;
};

// The layout comes first, since the connections and the final clear() both use the widgets it
// creates.
MessageView::MessageView(QWidget *parent)
    : QWidget(parent), m_fetcher(new RemoteImageFetcher(this)),
      m_openFile([](const QUrl &url) { return QDesktopServices::openUrl(url); })
{
    setObjectName(QStringLiteral("MessageView"));
    buildLayout();
    // The view gets the registry's address once. clear() empties that same object rather than
    // replacing it, so the address stays valid.
    m_html->setParts(&m_parts);
    connect(m_fetcher, &RemoteImageFetcher::imageFetched, this, &MessageView::onImageFetched);
    connect(m_html, &SafeHtmlView::mailtoClicked, this, &MessageView::mailtoClicked);
    connect(m_html, &SafeHtmlView::linkHovered, this, &MessageView::linkHovered);
    connect(m_download, &QPushButton::clicked, this, &MessageView::downloadPictures);
    connect(m_attachmentList, &QTreeWidget::itemActivated, this, &MessageView::onAttachmentActivated);
    clear();
}

MessageView::~MessageView()
{
    // The fetcher reports into the registry; it stops before the registry goes.
    m_fetcher->restart();
    // Decoding writes into buffers that are children of this widget, and the base class deletes
    // those after this body, so it has to stop here.
    if (m_message)
        m_message->StopDecoding();
}

void MessageView::buildLayout()
{
    auto *headers = new QFormLayout;
    headers->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_from = headerValueLabel(this, QStringLiteral("lblFrom"));
    m_to = headerValueLabel(this, QStringLiteral("lblTo"));
    m_cc = headerValueLabel(this, QStringLiteral("lblCc"));
    m_subject = headerValueLabel(this, QStringLiteral("lblSubject"));
    m_date = headerValueLabel(this, QStringLiteral("lblDate"));
    QFont bold = m_subject->font();
    bold.setBold(true);
    m_subject->setFont(bold);
    m_fromButton = new QToolButton(this);
    m_fromButton->setObjectName(QStringLiteral("btnFrom"));
    m_fromButton->setText(tr("From:"));
    m_fromButton->setAutoRaise(true);
    m_fromButton->setToolTip(tr("Add the sender to the address book"));
    m_fromButton->setAccessibleName(m_fromButton->toolTip());
    m_addressExists = new QToolButton(this);
    m_addressExists->setObjectName(QStringLiteral("btnAddressExists"));
    m_addressExists->setIcon(QIcon::fromTheme(QStringLiteral("contact-new"), QIcon::fromTheme(QStringLiteral("x-office-address-book"))));
    m_addressExists->setText(tr("Contact"));
    m_addressExists->setAutoRaise(true);
    m_addressExists->setToolTip(tr("The sender is in the address book: show the contact"));
    m_addressExists->setAccessibleName(m_addressExists->toolTip());
    connect(m_fromButton, &QToolButton::clicked, this, [this] {
        if (m_message)
            emit newContactRequested(m_from->text());
    });
    // Sends the bare address to look the contact up, whereas the From button sends the line as
    // shown, with the name, for a new contact.
    connect(m_addressExists, &QToolButton::clicked, this, [this] { emit editContactRequested(m_senderAddress); });
    auto *fromRow = new QHBoxLayout;
    fromRow->addWidget(m_from, 1);
    fromRow->addWidget(m_addressExists);
    headers->addRow(m_fromButton, fromRow);
    headers->addRow(tr("To:"), m_to);
    headers->addRow(tr("Cc:"), m_cc);
    headers->addRow(tr("Subject:"), m_subject);
    headers->addRow(tr("Date:"), m_date);

    m_remoteNote = headerValueLabel(this, QStringLiteral("lblRemoteContent"));
    m_download = new QPushButton(tr("Show &pictures"), this);
    m_download->setObjectName(QStringLiteral("btnDownloadHtml"));
    m_download->setToolTip(tr("Download mail parts (images)."));
    m_download->setAccessibleName(m_download->toolTip());
    auto *remoteRow = new QHBoxLayout;
    remoteRow->addWidget(m_remoteNote, 1);
    remoteRow->addWidget(m_download);

    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("memoText"));
    m_text->setAccessibleName(tr("Message text"));
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_html = new SafeHtmlView(this);
    m_body = new QStackedWidget(this);
    m_body->addWidget(m_text);
    m_body->addWidget(m_html);

    m_attachmentList = new QTreeWidget(this);
    m_attachmentList->setObjectName(QStringLiteral("treeAttach"));
    m_attachmentList->setAccessibleName(tr("Attachments"));
    m_attachmentList->setHeaderLabels({tr("Filename"), tr("Size")});
    m_attachmentList->setRootIsDecorated(true);
    m_attachmentList->setUniformRowHeights(true);
    m_attachmentList->setTextElideMode(Qt::ElideMiddle);
    m_attachmentList->header()->setStretchLastSection(false);
    m_attachmentList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_attachmentList->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // Caps the list at about seven lines of text, so that many attachments scroll instead of
    // squeezing the body.
    m_attachmentList->setMaximumHeight(m_attachmentList->fontMetrics().height() * 7);
    m_attachmentList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The menu is made of the actions added to the list below; no code of its own opens it.
    m_attachmentList->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *save = new QAction(tr("Save..."), m_attachmentList);
    save->setObjectName(QStringLiteral("acAttachSave"));
    connect(save, &QAction::triggered, this, &MessageView::saveSelectedAttachments);
    auto *open = new QAction(tr("Open"), m_attachmentList);
    open->setObjectName(QStringLiteral("acAttachOpen"));
    // Works on the current row alone, while Save takes the whole selection.
    connect(open, &QAction::triggered, this, [this] {
        if (QTreeWidgetItem *item = m_attachmentList->currentItem())
            onAttachmentActivated(item);
    });
    m_attachmentList->addActions({save, open});

    headers->setContentsMargins(6, 6, 6, 0);
    remoteRow->setContentsMargins(6, 0, 6, 0);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(headers);
    layout->addLayout(remoteRow);
    layout->addWidget(m_body, 1);
    layout->addWidget(m_attachmentList);
    setMinimumSize(240, 160);
}

// Goes by the page on top of the stack. While a large HTML body is still being parsed, that is
// already the HTML page, and its document is still empty.
QTextDocument *MessageView::shownDocument() const
{
    return m_body->currentWidget() == m_html ? m_html->document() : m_text->document();
}

// Empty values are left out: a mail without copies gives no "Cc:" line.
QStringList MessageView::headerLines() const
{
    QStringList lines;
    const std::pair<QString, const QLabel *> rows[] = {
        {tr("From:"), m_from}, {tr("To:"), m_to}, {tr("Cc:"), m_cc}, {tr("Subject:"), m_subject}, {tr("Date:"), m_date}};
    for (const auto &[caption, label] : rows)
        if (!label->text().isEmpty())
            lines << caption + u' ' + label->text();
    return lines;
}

// Stops the work first and frees the data second, because fetches and decodes could otherwise
// report into state that is already gone. Works equally well when no message was loaded, as the
// constructor relies on.
void MessageView::clear()
{
    m_fetcher->restart();
    if (m_message)
        m_message->StopDecoding();
    // The decodes are stopped: what they wrote into goes.
    for (QBuffer *buffer : findChildren<QBuffer *>(QStringLiteral("zipDecodeBuffer"), Qt::FindDirectChildrenOnly))
        delete buffer;
    m_message.reset();
    m_attachments.clear();
    m_zips.clear();
    // Tasks on the thread pool are not cancelled. They own copies of their input and carry the old
    // number, so their results are dropped on arrival.
    ++m_generation;
    m_parts.clear();
    m_remoteImages.clear();
    for (QLabel *label : {m_from, m_to, m_cc, m_subject, m_date, m_remoteNote})
        label->clear();
    m_senderAddress.clear();
    m_fromButton->setEnabled(false);
    m_addressExists->hide();
    m_remoteNote->hide();
    m_download->hide();
    m_text->clear();
    m_html->showSanitizedHtml(QString());
    m_body->setCurrentWidget(m_text);
    m_attachmentList->clear();
    m_attachmentList->hide();
}

void MessageView::showMessageFile(const QString &path, int spamStatus, bool quarantine)
{
    clear();
    // Set after clear() and before the body is shown, because showSanitized decides about remote
    // pictures by these two. The status also tells openOrSave whether the mail is marked as having
    // a virus.
    m_status = spamStatus;
    m_quarantine = quarantine;
    m_message = std::make_unique<TMIMEMessage>();
    if (m_tick)
        m_message->setTickSource(m_tick);
    // On failure the headers and the attachment list stay empty, as clear() left them, and the
    // text pane carries the reason.
    if (!m_message->LoadFromFile(path)) {
        showPlain(tr("Can not read the mail file \"%1\".").arg(path));
        return;
    }
    showHeaders();
    showBody(path);
    listAttachments();
}

QString MessageView::addressLine(const QStringList &entries)
{
    QStringList shown;
    for (const QString &entry : entries) {
        const NameAndAddress parts = SplitAddress(entry);
        // With one half missing, joining the two gives just the other: the name "Ann" without an
        // address is shown as "Ann", with no empty angle brackets.
        shown += parts.name.isEmpty() || parts.address.isEmpty()
            ? parts.name + parts.address
            : QStringLiteral("%1 <%2>").arg(parts.name, parts.address);
    }
    return shown.join(QLatin1String(", "));
}

void MessageView::showHeaders()
{
    const TMailPart &root = m_message->root();
    m_from->setText(addressLine({root.from()}));
    m_senderAddress = SplitAddress(root.from()).address;
    m_fromButton->setEnabled(!m_from->text().isEmpty());
    // The tests run from left to right, so an unset lookup is not called and a sender without an
    // address is not looked up.
    m_addressExists->setVisible(m_isContact && !m_senderAddress.isEmpty() && m_isContact(m_senderAddress));
    m_to->setText(addressLine(root.toList()));
    m_cc->setText(addressLine(root.ccList()));
    m_subject->setText(root.subject());
    // The sent time is shown in the reader's time zone. An invalid date leaves the label empty,
    // which also drops the line from headerLines.
    m_date->setText(root.date().isValid() ? QLocale().toString(root.date().toLocalTime(), QLocale::LongFormat)
                                          : QString());
}

// Plain text is preferred unless HTML is allowed. A plain part of nothing but white space counts
// as none, so the HTML is then tried even where it is not allowed.
void MessageView::showBody(const QString &path)
{
    const QString plain = m_message->GetPlainText();
    const bool hasPlain = !plain.trimmed().isEmpty();
    bool shown = false;
    if (m_allowHtml || !hasPlain) {
        const QString html = m_message->GetHtmlText();
        // showHtml stands last because it already switches the page; it must not run for empty
        // HTML or after a decode that ran out of time.
        shown = !html.isEmpty() && !m_message->DecodeTimedOut() && showHtml(html);
    }
    // Asked again for both paths: the plain text alone may have run out of time, without any HTML
    // being tried. The raw file is shown instead of a partly decoded body.
    if (m_message->DecodeTimedOut()) {
        showRaw(path);
        return;
    }
    if (!shown)
        showPlain(WrapText(plain, 0));
}

bool MessageView::showHtml(const QString &html)
{
    QSet<QString> inlineNames;
    // The pictures are registered before any HTML reaches the view, under both content id and
    // name. The names also go to the sanitizer.
    for (const TMailPart *part : m_message->inlineImages()) {
        const QString name = part->fileName().isEmpty() ? part->name() : part->fileName();
        m_parts.Add(part->decodeBytes(), part->contentId(), name);
        if (!name.isEmpty())
            inlineNames.insert(name);
    }
    // Switched at once, even if the body follows later from the worker, so true means that HTML is
    // shown or on its way.
    m_body->setCurrentWidget(m_html);
    if (html.size() < kSanitizeOnWorkerFrom) {
        showSanitized(HtmlSanitizer::sanitize(html, inlineNames));
        return true;
    }
    // A large body is parsed off the window's thread; a result for a message that is no
    // longer shown is dropped.
    auto *watcher = new QFutureWatcher<SanitizedHtml>(this);
    // Connected before setFuture, so that a task which ends at once is not missed. The generation
    // is captured by value to compare it with the one current at the end.
    connect(watcher, &QFutureWatcher<SanitizedHtml>::finished, this,
            [this, watcher, generation = m_generation] {
                watcher->deleteLater();
                if (generation == m_generation)
                    showSanitized(watcher->result());
            });
    // The task holds its own copies of both values, so another message may be shown while it runs.
    watcher->setFuture(QtConcurrent::run([html, inlineNames] { return HtmlSanitizer::sanitize(html, inlineNames); }));
    return true;
}

void MessageView::showSanitized(const SanitizedHtml &clean)
{
    m_remoteImages = clean.remoteImages;
    // The addresses are made known to the registry before the view gets the HTML that refers to
    // them.
    for (const QString &url : m_remoteImages)
        m_parts.AddRemote(url);
    m_html->showSanitizedHtml(clean.html);
    emit htmlShown();

    if (m_remoteImages.isEmpty())
        return;
    // The branches exclude one another: refused with a note and no button, fetched at once, or
    // offered by a button. A message the policy puts in none of them gets no hint.
    if (!RemoteContentPolicy::allowedForMessage(m_status, m_quarantine)) {
        m_remoteNote->setText(tr("Pictures from the internet are not shown for spam mail."));
        m_remoteNote->show();
    } else if (RemoteContentPolicy::fetchesOnShow(m_mode, m_status, m_quarantine)) {
        m_fetcher->fetch(m_remoteImages);
    } else if (RemoteContentPolicy::offersButton(m_mode, m_status, m_quarantine)) {
        m_remoteNote->setText(tr("This mail has pictures on the internet; showing them tells the sender that it was read."));
        m_remoteNote->show();
        m_download->show();
    }
}

void MessageView::showNote(const QString &text)
{
    clear();
    showPlain(text);
}

void MessageView::showPlain(const QString &text)
{
    m_text->setPlainText(text);
    m_body->setCurrentWidget(m_text);
}

// Last resort for a mail that could not be decoded in time. It reads at most kMaxRawBytes and
// converts byte for byte; a file that cannot be opened gives an empty page.
void MessageView::showRaw(const QString &path)
{
    QFile file(path);
    QByteArray raw;
    if (file.open(QIODevice::ReadOnly))
        raw = file.read(kMaxRawBytes);
    showPlain(QString::fromLatin1(raw));
}

void MessageView::listAttachments()
{
    // The list holds pointers to parts of m_message, so it is valid only until clear() releases
    // the message.
    m_attachments = m_message->attachments(m_allAttachments);
    // Row and attachment share the same index at the top level. showZipListing finds its row by
    // that, so rows must not be sorted or left out here.
    for (int index = 0; index < m_attachments.size(); ++index) {
        const TMailPart *part = m_attachments.at(index);
        const QString name = shownAttachmentName(*part);
        auto *item = new QTreeWidgetItem(m_attachmentList, {name, FormatSize(part->BodyLines().size())});
        item->setToolTip(0, name);
        item->setData(0, AttachmentIndexRole, index);
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        if (isZipName(name))
            startZipListing(index, item);
    }
    m_attachmentList->setVisible(!m_attachments.isEmpty());
}

// A zip attachment is decoded on the message's decode thread and its directory read on the
// thread pool, from a copy the task owns; the entry is pending until then.
void MessageView::startZipListing(int index, QTreeWidgetItem *item)
{
    setPending(item, true);
    // The object name lets clear() find the buffers of unfinished decodes among the children and
    // delete them.
    auto *buffer = new QBuffer(this);
    buffer->setObjectName(QStringLiteral("zipDecodeBuffer"));
    buffer->open(QIODevice::ReadWrite);
    const quint64 generation = m_generation;
    m_attachments.at(index)->StartDecodeThread(this, [this, index, buffer, generation](QIODevice *) {
        // Takes the bytes before the buffer is given up; the QByteArray keeps them alive on its
        // own.
        QByteArray archive = buffer->data();
        buffer->deleteLater();
        if (generation != m_generation)
            return;
        auto *watcher = new QFutureWatcher<std::shared_ptr<const ZipAttachment>>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, index, generation] {
            watcher->deleteLater();
            if (generation == m_generation)
                showZipListing(index, watcher->result());
        });
        // Handed back as a pointer to const: once the listing is built, the window's thread only
        // reads it.
        watcher->setFuture(QtConcurrent::run([archive = std::move(archive)] {
            auto zip = std::make_shared<ZipAttachment>();
            zip->listing = AttachmentZip::list(archive);
            zip->archive = archive;
            return std::shared_ptr<const ZipAttachment>(std::move(zip));
        }));
    }, buffer);
}

void MessageView::showZipListing(int index, const std::shared_ptr<const ZipAttachment> &zip)
{
    QTreeWidgetItem *item = m_attachmentList->topLevelItem(index);
    if (!item)
        return;
    // Lifted whether or not the archive could be read, since the waiting is over in both cases.
    setPending(item, false);
    if (!zip->listing.error.isEmpty()) {
        // A failed zip is not entered in m_zips, so zipEntryCount stays -1 for it and its entries
        // cannot be asked for. The attachment itself can still be saved.
        item->setToolTip(0, item->text(0) + u'\n' + zip->listing.error);
    } else {
        m_zips.insert(index, zip);
        for (int i = 0; i < zip->listing.entries.size(); ++i) {
            const AttachmentZip::Entry &entry = zip->listing.entries.at(i);
            auto *child = new QTreeWidgetItem(item, {entry.path, FormatSize(entry.size)});
            child->setData(0, AttachmentIndexRole, index);
            child->setData(0, ZipEntryRole, i);
            // Refused entries are listed too, with the reason in the tooltip. Their rows keep the
            // position i in step with the listing.
            child->setToolTip(0, entry.refusal.isEmpty() ? entry.path : entry.path + u'\n' + entry.refusal);
            child->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        }
        item->setExpanded(true);
    }
    emit zipListed(index);
}

// Tells a zip without a listing, -1, from one that was read and is empty, 0.
int MessageView::zipEntryCount(int index) const
{
    const auto zip = m_zips.value(index);
    return zip ? int(zip->listing.entries.size()) : -1;
}

// Sets `name` only once the entry is accepted, so callers take an empty name as a failure. With a
// name, empty data is a failure only if an error came with it; otherwise the entry is simply an
// empty file. `name` must not be null, `error` may be.
QByteArray MessageView::zipEntryData(int index, int entry, QString *name, QString *error) const
{
    const auto zip = m_zips.value(index);
    if (!zip || entry < 0 || entry >= zip->listing.entries.size()) {
        if (error)
            *error = tr("The zip archive has not been read.");
        return {};
    }
    const AttachmentZip::Entry &e = zip->listing.entries.at(entry);
    if (e.safeName.isEmpty()) {
        if (error)
            *error = e.refusal;
        return {};
    }
    *name = e.safeName;
    // Uses the entry's own index for the archive, not its position in the listing.
    return AttachmentZip::extract(zip->archive, e.index, error);
}

void MessageView::downloadPictures()
{
    // Hidden first, so the same pictures cannot be requested by a second click. The policy is then
    // asked again before anything is fetched.
    m_download->hide();
    m_remoteNote->hide();
    if (RemoteContentPolicy::allowedForMessage(m_status, m_quarantine))
        m_fetcher->fetch(m_remoteImages);
}

void MessageView::onImageFetched(const QString &url, const QByteArray &data)
{
    // The registry must hold the data before the view is told to release the picture.
    m_parts.setFetched(url, data);
    m_html->releaseRemoteImage(url);
}

// An index out of range gives the same empty result as an attachment without content.
QByteArray MessageView::attachmentData(int index) const
{
    if (index < 0 || index >= m_attachments.size())
        return {};
    return m_attachments.at(index)->decodeBytes();
}

bool MessageView::saveAttachment(int index, const QString &folder, bool replace, QString *error)
{
    if (index < 0 || index >= m_attachments.size())
        return false;
    // The folder and the shown name are turned into the target path before anything is decoded, so
    // a refused name costs no decoding.
    const QString path = AttachmentSafety::TargetPath(folder, shownAttachmentName(*m_attachments.at(index)), error);
    if (path.isEmpty())
        return false;
    return AttachmentSafety::saveTo(path, attachmentData(index),
                                    replace ? AttachmentSafety::WriteMode::Replace
                                            : AttachmentSafety::WriteMode::NewOnly,
                                    error);
}

bool MessageView::saveZipEntry(int index, int entry, const QString &folder, bool replace, QString *error)
{
    QString name;
    // Kept apart from `error`, which may be null, because the test below needs the text to tell an
    // empty file from a failed extraction.
    QString failure;
    const QByteArray data = zipEntryData(index, entry, &name, &failure);
    if (name.isEmpty() || (data.isEmpty() && !failure.isEmpty())) {
        if (error)
            *error = failure;
        return false;
    }
    const QString path = AttachmentSafety::TargetPath(folder, name, error);
    return !path.isEmpty()
        && AttachmentSafety::saveTo(path, data,
                                    replace ? AttachmentSafety::WriteMode::Replace : AttachmentSafety::WriteMode::NewOnly,
                                    error);
}

bool MessageView::openZipEntry(int index, int entry, QString *error)
{
    QString name;
    QString failure;
    const QByteArray data = zipEntryData(index, entry, &name, &failure);
    if (name.isEmpty() || (data.isEmpty() && !failure.isEmpty())) {
        if (error)
            *error = failure;
        return false;
    }
    return openFile(name, data, error);
}

bool MessageView::openAttachment(int index, QString *error)
{
    if (index < 0 || index >= m_attachments.size())
        return false;
    return openFile(shownAttachmentName(*m_attachments.at(index)), attachmentData(index), error);
}

bool MessageView::openFile(const QString &name, const QByteArray &data, QString *error)
{
    // The verdict rests on the name and on the first 4096 bytes at most. first() must not be asked
    // for more than there is, so 10 bytes of data are passed as 10.
    if (AttachmentSafety::verdictForOpening(name, data.first(std::min<qsizetype>(data.size(), 4096)))
        == AttachmentSafety::OpenVerdict::SaveOnly) {
        if (error)
            *error = tr("\"%1\" may be a program or script. KorvoMail does not open it; save it to disk instead.")
                         .arg(name);
        return false;
    }
    // Another program can only be given a file, so the content is written to a temporary copy and
    // that copy's path is opened.
    const QString path = AttachmentSafety::writeTempCopy(name, data, error);
    if (path.isEmpty())
        return false;
    return m_openFile(QUrl::fromLocalFile(path));
}

void MessageView::onAttachmentActivated(QTreeWidgetItem *item)
{
    const int index = item->data(0, AttachmentIndexRole).toInt();
    if (index < 0 || index >= m_attachments.size())
        return;
    const QVariant entry = item->data(0, ZipEntryRole);
    // No entry number means the attachment itself. Pictures among these go straight to the viewer,
    // without the question whether to open or save.
    if (!entry.isValid()) {
        const QString name = shownAttachmentName(*m_attachments.at(index));
        if (TfrmViewPicture::opensFile(name)) {
            QString error;
            if (!showPicture(index, &error))
                QMessageBox::warning(this, tr("View Picture"), error);
            return;
        }
        openOrSave(name, [this, index](QString *) { return attachmentData(index); });
        return;
    }
    QString name;
    QString error;
    // Extracted before the question, so a refused or damaged entry brings its reason at once
    // instead of after the user has chosen.
    const QByteArray data = zipEntryData(index, entry.toInt(), &name, &error);
    if (name.isEmpty() || (data.isEmpty() && !error.isEmpty())) {
        QMessageBox::warning(this, tr("Open file"), error);
        return;
    }
    openOrSave(name, [data](QString *) { return data; });
}

// Content comes as a function so that it is produced only after the choice: Cancel decodes
// nothing. For an attachment the call decodes it, for a zip entry it returns bytes already
// extracted.
void MessageView::openOrSave(const QString &name, const std::function<QByteArray(QString *)> &content)
{
    QString error;
    switch (TfrmOpenFile::ask((m_status & MailStatus::Virus) != 0, this)) {
    case TfrmOpenFile::Choice::Open:
        if (!openFile(name, content(&error), &error) && !error.isEmpty())
            QMessageBox::warning(this, tr("Open file"), error);
        return;
    case TfrmOpenFile::Choice::Save:
        saveAs(name, content);
        return;
    case TfrmOpenFile::Choice::Cancelled:
        return;
    }
}

// The viewer reads from a file, so the picture is written to a temporary copy first. The index
// must be in range; the caller has checked it.
bool MessageView::showPicture(int index, QString *error)
{
    const QString name = shownAttachmentName(*m_attachments.at(index));
    const QString path = AttachmentSafety::writeTempCopy(name, attachmentData(index), error);
    if (path.isEmpty())
        return false;
    auto *viewer = new TfrmViewPicture(this);
    // Makes it a window of its own although it has a parent.
    viewer->setWindowFlag(Qt::Window);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    if (!viewer->run(path, name, error)) {
        // WA_DeleteOnClose frees a viewer that is closed, but this one was not shown, so it is
        // deleted by hand along with its copy.
        delete viewer;
        QFile::remove(path);
        return false;
    }
    viewer->show();
    return true;
}

// A single row gets the save dialog, where its name can be changed. Several rows go into one
// chosen folder under their own names.
void MessageView::saveSelectedAttachments()
{
    const QList<QTreeWidgetItem *> items = m_attachmentList->selectedItems();
    if (items.size() == 1) {
        QTreeWidgetItem *item = items.first();
        const int index = item->data(0, AttachmentIndexRole).toInt();
        const QVariant entry = item->data(0, ZipEntryRole);
        if (index < 0 || index >= m_attachments.size())
            return;
        if (!entry.isValid()) {
            saveAs(shownAttachmentName(*m_attachments.at(index)), [this, index](QString *) { return attachmentData(index); });
            return;
        }
        QString name;
        QString error;
        const QByteArray data = zipEntryData(index, entry.toInt(), &name, &error);
        if (name.isEmpty() || (data.isEmpty() && !error.isEmpty()))
            QMessageBox::warning(this, tr("Save attachment"), error);
        else
            saveAs(name, [data](QString *) { return data; });
        return;
    }
    if (items.isEmpty())
        return;
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Select folder to save files in"));
    if (!folder.isEmpty())
        saveItemsTo(items, folder);
}

// Tries each item without overwriting, and asks only if that fails and the target exists. Failures
// are gathered and shown together at the end, so one bad item does not stop the rest.
void MessageView::saveItemsTo(const QList<QTreeWidgetItem *> &items, const QString &folder)
{
    bool replaceAll = false;
    QStringList failures;
    for (QTreeWidgetItem *item : items) {
        const int index = item->data(0, AttachmentIndexRole).toInt();
        if (index < 0 || index >= m_attachments.size())
            continue;
        const QVariant entry = item->data(0, ZipEntryRole);
        QString name;
        std::function<bool(bool, QString *)> save;
        if (entry.isValid()) {
            name = item->text(0);
            save = [this, index, entry = entry.toInt(), &folder](bool replace, QString *error) {
                return saveZipEntry(index, entry, folder, replace, error);
            };
        } else {
            // A zip whose files are chosen gives those files; one still being read, nothing.
            const bool childChosen = std::any_of(items.cbegin(), items.cend(),
                                                 [item](const QTreeWidgetItem *other) { return other->parent() == item; });
            // With a zip and two of its files selected, the two files are saved and the zip is
            // not. The italic font is the mark set by setPending.
            if (childChosen || item->font(0).italic())
                continue;
            name = shownAttachmentName(*m_attachments.at(index));
            save = [this, index, &folder](bool replace, QString *error) {
                return saveAttachment(index, folder, replace, error);
            };
        }
        QString error;
        if (save(replaceAll, &error))
            continue;
        // Only an existing target makes the failure a matter of overwriting; any other failure
        // goes straight to the list.
        const QString path = AttachmentSafety::TargetPath(folder, name);
        if (!replaceAll && !path.isEmpty() && QFileInfo::exists(path)) {
            const auto answer = QMessageBox::question(
                    this, tr("Save attachment"),
                    QStringLiteral("There is allready a file named %1. Overwrite?").arg(QFileInfo(path).fileName()),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::YesToAll, QMessageBox::No);
            // No, or closing the question, skips this item without counting it as a failure.
            if (answer != QMessageBox::Yes && answer != QMessageBox::YesToAll)
                continue;
            // From here on the first try already replaces: with three clashes, "Yes to all" at the
            // first settles the other two without a question.
            replaceAll = answer == QMessageBox::YesToAll;
            error.clear();
            if (save(true, &error))
                continue;
        }
        failures << name + QStringLiteral(": ") + error;
    }
    if (!failures.isEmpty())
        QMessageBox::warning(this, tr("Save attachment"), failures.join(u'\n'));
}

void MessageView::saveAs(const QString &name, const std::function<QByteArray(QString *)> &content)
{
    QString error;
    // The sender's name is checked before it is proposed, and a name that yields nothing usable
    // ends here with the reason.
    const QString safeName = AttachmentSafety::safeFileName(name, &error);
    if (safeName.isEmpty()) {
        QMessageBox::warning(this, tr("Save attachment"), error);
        return;
    }
    // The file dialog asks before it lets an existing file be chosen.
    const QString target = QFileDialog::getSaveFileName(this, tr("Save attachment"), safeName);
    if (target.isEmpty())
        return;
    const QFileInfo chosen(target);
    // The name may have been changed in the dialog, so the chosen one goes through the same path
    // check as any attachment name. The content is produced only after that.
    const QString path = AttachmentSafety::TargetPath(chosen.absolutePath(), chosen.fileName(), &error);
    if (path.isEmpty()
        || !AttachmentSafety::saveTo(path, content(&error), AttachmentSafety::WriteMode::Replace, &error))
        QMessageBox::warning(this, tr("Save attachment"), error);
}
