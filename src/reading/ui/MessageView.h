#pragma once

#include "reading/HtmlParts.h"
#include "reading/RemoteContentPolicy.h"

#include <QHash>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTextDocument;
class QToolButton;
class RemoteImageFetcher;
class TMIMEMessage;
class TMailPart;
struct SanitizedHtml;
class SafeHtmlView;

// Shows one message file: its header lines (always as plain text), its body as plain text,
// as sanitised HTML or, when decoding was cut short, as the raw file, and its attachments.
// Remote pictures are fetched as the remote-content policy allows: at once, never, or after
// a click on btnDownloadHtml; never for spam or Quarantine mail.
class MessageView : public QWidget
{
    Q_OBJECT

public:
    // Raw text shown of a message that could not be decoded in time.
    static constexpr qint64 kMaxRawBytes = qint64(4) * 1024 * 1024;
    // HTML bodies of at least this many characters are sanitised on a worker thread; the
    // view shows them when that is done (htmlShown).
    static constexpr qsizetype kSanitizeOnWorkerFrom = 256 * 1024;

    explicit MessageView(QWidget *parent = nullptr);
    ~MessageView() override;

    // MailView/AllowHTML, MailView/AllowHTMLDownload and MailView/AllAttachments; they take
    // effect with the next message shown.
    void setAllowHtml(bool allow) { m_allowHtml = allow; }
    void setRemoteContentMode(RemoteContentMode mode) { m_mode = mode; }
    void setAllAttachments(bool all) { m_allAttachments = all; }

    // The fetcher of remote pictures (tests set its destination check).
    RemoteImageFetcher &fetcher() { return *m_fetcher; }
    SafeHtmlView &htmlView() { return *m_html; }
    // The pictures of the message shown; handed to the HTML composer for a reply.
    const THTMLParts &htmlParts() const { return m_parts; }
    // The message shown; null when none.
    const TMIMEMessage *message() const { return m_message.get(); }
    TMIMEMessage *message() { return m_message.get(); }
    // The document of the view that shows the body now (text or HTML).
    QTextDocument *shownDocument() const;
    // The header lines as shown, "From: ..." to "Date: ...", the empty ones left out.
    QStringList headerLines() const;

    // `spamStatus` is the message's status byte (its spam bits count), `quarantine` whether it
    // lies in Quarantine.
    void showMessageFile(const QString &path, int spamStatus, bool quarantine);
    void clear();
    // Empties the view and shows a line of text in place of a message ("Folder is empty").
    void showNote(const QString &text);

    // Writes attachment `index` into `folder` under its safe name; false, with *error set,
    // when the name is refused, the file exists and `replace` is off, or writing fails.
    bool saveAttachment(int index, const QString &folder, bool replace, QString *error);
    // Opens attachment `index` with the desktop's viewer from a private temporary copy;
    // programs and scripts are refused (false, *error set).
    bool openAttachment(int index, QString *error);
    // A zip attachment's files, once listed in the background (zipListed); -1 before, or
    // for an attachment that is no zip or could not be listed.
    int zipEntryCount(int index) const;
    // The same for file `entry` of zip attachment `index`, under its safe base name.
    bool saveZipEntry(int index, int entry, const QString &folder, bool replace, QString *error);
    bool openZipEntry(int index, int entry, QString *error);
    // "Save..." of the attachment list: one entry through a save dialog; several into one
    // folder the user picks, asking before each file that exists there (Yes, No, Yes to all).
    void saveSelectedAttachments();
    // The tick counter each message's decode time limit reads; tests put in their own.
    void setDecodeTickSource(std::function<quint32()> tick) { m_tick = std::move(tick); }
    // Whether an address belongs to a contact of the address book; btnAddressExists shows
    // for such a sender.
    void setContactLookup(std::function<bool(const QString &)> lookup) { m_isContact = std::move(lookup); }
    // How files are opened (QDesktopServices::openUrl by default).
    void setFileOpener(std::function<bool(const QUrl &)> opener) { m_openFile = std::move(opener); }

signals:
    void mailtoClicked(const QString &address);
    // "From:": the shown sender as a new contact; btnAddressExists: the contact it belongs to.
    void newContactRequested(const QString &sender);
    void editContactRequested(const QString &address);
    void linkHovered(const QString &target);
    // The files of zip attachment `index` are listed below it (or it could not be listed).
    void zipListed(int index);
    // The sanitised HTML body of the shown message is in the HTML view.
    void htmlShown();

private:
    void buildLayout();
    // Address entries as a person reads them: "Name <address>", or whichever part there is.
    static QString addressLine(const QStringList &entries);
    void showHeaders();
    void showBody(const QString &path);
    bool showHtml(const QString &html);
    void showSanitized(const SanitizedHtml &clean);
    void showPlain(const QString &text);
    void showRaw(const QString &path);
    void listAttachments();
    void downloadPictures();
    void onImageFetched(const QString &url, const QByteArray &data);
    // A picture opens in the picture viewer; anything else asks whether to open or save it.
    void onAttachmentActivated(QTreeWidgetItem *item);
    // False, with *error set, when the attachment is no picture the viewer can show.
    bool showPicture(int index, QString *error);
    // The open-or-save question for one file, and what the answer asks for.
    void openOrSave(const QString &name, const std::function<QByteArray(QString *)> &content);
    bool openFile(const QString &name, const QByteArray &data, QString *error);
    void saveAs(const QString &name, const std::function<QByteArray(QString *)> &content);
    void saveItemsTo(const QList<QTreeWidgetItem *> &items, const QString &folder);
    void startZipListing(int index, QTreeWidgetItem *item);
    struct ZipAttachment;
    void showZipListing(int index, const std::shared_ptr<const ZipAttachment> &zip);
    QByteArray attachmentData(int index) const;
    QByteArray zipEntryData(int index, int entry, QString *name, QString *error) const;

    QLabel *m_from = nullptr;
    QToolButton *m_fromButton = nullptr;
    QToolButton *m_addressExists = nullptr;
    QString m_senderAddress;
    QLabel *m_to = nullptr;
    QLabel *m_cc = nullptr;
    QLabel *m_subject = nullptr;
    QLabel *m_date = nullptr;
    QLabel *m_remoteNote = nullptr;
    QPushButton *m_download = nullptr;
    QStackedWidget *m_body = nullptr;
    QPlainTextEdit *m_text = nullptr;
    SafeHtmlView *m_html = nullptr;
    QTreeWidget *m_attachmentList = nullptr;
    RemoteImageFetcher *m_fetcher = nullptr;

    std::unique_ptr<TMIMEMessage> m_message;
    QList<const TMailPart *> m_attachments;
    // The decoded zip attachments and their files, by attachment index.
    QHash<int, std::shared_ptr<const ZipAttachment>> m_zips;
    // Counts the messages shown: a listing finished for an earlier one is dropped.
    quint64 m_generation = 0;
    THTMLParts m_parts;
    QStringList m_remoteImages;
    int m_status = 0;
    bool m_quarantine = false;
    bool m_allowHtml = true;
    bool m_allAttachments = true;
    RemoteContentMode m_mode = RemoteContentPolicy::kDefaultMode;
    std::function<bool(const QUrl &)> m_openFile;
    std::function<bool(const QString &)> m_isContact;
    std::function<quint32()> m_tick;
};
