#include "reading/MIMEMessage.h"

#include "mailformat/HeaderFields.h"
#include "reading/MailDecodePartThread.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocale>

namespace {

constexpr QByteArrayView kAccountPrefix = "Received: KorvoMailAccount ";

quint32 monotonicTick()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<quint32>(clock.elapsed());
}

// The bytes up to and including the first empty line: the root header block.
qsizetype headerBlockEnd(const QByteArray &data)
{
    qsizetype pos = 0;
    while (pos < data.size()) {
        const TextLine line = lineAt(data.constData(), pos, data.size());
        if (line.size == 0 && line.terminated)
            return line.next;
        pos = line.next;
    }
    return -1;
}

} // namespace

TMIMEMessage::TMIMEMessage()
    : m_root(std::make_unique<TMailPart>(this)), m_tick(monotonicTick)
{
}

TMIMEMessage::~TMIMEMessage()
{
    StopDecoding();
}

void TMIMEMessage::setTickSource(std::function<quint32()> tick)
{
    m_tick = std::move(tick);
}

void TMIMEMessage::StopDecoding()
{
    for (TMailDecodePartThread *thread : std::as_const(m_threads)) {
        thread->requestInterruption();
        thread->wait();
        delete thread;
    }
    m_threads.clear();
}

void TMIMEMessage::log(const QString &line)
{
    m_errorLog.append(line);
}

void TMIMEMessage::logLimit(const QString &line)
{
    // Once per load: a hostile message may hit a limit thousands of times.
    if (!m_limitsLogged.contains(line)) {
        m_limitsLogged.insert(line);
        m_errorLog.append(line);
    }
}

bool TMIMEMessage::LoadFromFile(const QString &path, LoadScope scope)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LoadFromData({}, scope);
        log(QStringLiteral("Can not read message file: ") + file.errorString());
        return false;
    }
    QByteArray data;
    if (scope == LoadScope::HeadersOnly) {
        // Header blocks are small; read on only until the first empty line is in.
        while (!file.atEnd() && data.size() < kMaxFileBytes) {
            data += file.read(64 * 1024);
            if (headerBlockEnd(data) >= 0)
                break;
        }
    } else {
        // Sized by the file, not by the limit, so that small messages allocate little.
        data = file.read(qMin(file.size(), kMaxFileBytes));
    }
    const bool cut = scope == LoadScope::Whole && !file.atEnd();
    LoadFromData(data, scope);
    if (cut)
        log(QStringLiteral("Message file too large, only its start is shown"));
    return true;
}

void TMIMEMessage::LoadFromData(const QByteArray &data, LoadScope scope)
{
    StopDecoding();
    m_root = std::make_unique<TMailPart>(this);
    m_errorLog.clear();
    m_limitsLogged.clear();
    m_accountName.clear();
    m_partCount = 0;
    m_decodeTimedOut = false;
    m_htmlCharset = Charsets::Cp1252;

    // A byte-order mark some programs write before a file's first header line is no part of it.
    const qsizetype start = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    MailLines lines{data, start};
    if (data.size() > start) {
        const TextLine first = lineAt(data.constData(), start, data.size());
        const QByteArrayView firstLine = first.view();
        if (firstLine.startsWith(kAccountPrefix))
            m_accountName = QString::fromUtf8(firstLine.sliced(kAccountPrefix.size())).trimmed();
        else
            m_accountName = QString::fromUtf8(firstLine);
    }
    m_root->ParseHeaders(lines);
    if (scope == LoadScope::HeadersOnly)
        return;
    const bool split = m_root->m_contentType == TMailPart::ContentType::Multipart && !m_root->m_boundary.isEmpty();
    const QList<QByteArray> boundaries = split ? QList<QByteArray>{m_root->m_boundary} : QList<QByteArray>{};
    TMailPart::BoundaryHit hit = m_root->ReadBody(lines, boundaries);
    if (split)
        hit = m_root->ParseSubParts(lines, boundaries, hit);
    m_root->endEnclosedMessage(hit);
    m_root->readEncodedEnclosures();
}

void TMIMEMessage::collectPlain(const TMailPart &part, QString &text)
{
    for (int i = 0; i < part.childCount(); ++i) {
        const TMailPart &child = *part.child(i);
        if (child.textSubtype() == TMailPart::TextSubtype::Plain
            && (child.contentType() == TMailPart::ContentType::Text
                || child.contentType() == TMailPart::ContentType::Message))
            text += decodeTextOf(child);
        collectPlain(child, text);
    }
}

QString TMIMEMessage::GetPlainText()
{
    m_decodeTimedOut = false;
    QString text;
    const TMailPart &r = *m_root;
    if (r.textSubtype() == TMailPart::TextSubtype::Plain
        && (r.contentType() == TMailPart::ContentType::Unknown || r.contentType() == TMailPart::ContentType::Text))
        text = decodeTextOf(r);
    collectPlain(r, text);
    return text;
}

void TMIMEMessage::collectHtml(const TMailPart &part, QString &text)
{
    if (part.textSubtype() == TMailPart::TextSubtype::Html && !part.attachmentFlag()) {
        text += decodeTextOf(part);
        m_htmlCharset = part.charset();
        return;
    }
    for (int i = 0; i < part.childCount(); ++i)
        collectHtml(*part.child(i), text);
}

QString TMIMEMessage::GetHtmlText()
{
    m_decodeTimedOut = false;
    QString text;
    if (m_root->multipartSubtype() == TMailPart::MultipartSubtype::Report)
        return text;
    collectHtml(*m_root, text);
    return text;
}

namespace {

void collectParts(const TMailPart &part, const std::function<bool(const TMailPart &)> &wanted,
                  QList<const TMailPart *> &out)
{
    for (int i = 0; i < part.childCount(); ++i) {
        const TMailPart *child = part.child(i);
        if (wanted(*child))
            out.append(child);
        collectParts(*child, wanted, out);
    }
}

} // namespace

QList<const TMailPart *> TMIMEMessage::attachments(bool allAttachments) const
{
    QList<const TMailPart *> out;
    collectParts(*m_root, [allAttachments](const TMailPart &p) { return p.IsAttachment(allAttachments); }, out);
    return out;
}

QList<const TMailPart *> TMIMEMessage::inlineImages() const
{
    QList<const TMailPart *> out;
    collectParts(*m_root, [](const TMailPart &p) { return p.isInlineImage(); }, out);
    return out;
}

QString TMIMEMessage::ExpandReceiptText(const QString &receiptTemplate) const
{
    const QLocale locale;
    auto written = [&locale](const QDateTime &when) {
        if (!when.isValid())
            return QString();
        const QDateTime local = when.toLocalTime();
        return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ')
               + locale.toString(local.time(), QLocale::LongFormat);
    };
    QString text = receiptTemplate;
    text.replace(QLatin1String("%%TO_NAME_ADDRESS%%"), m_root->toList().value(0));
    text.replace(QLatin1String("%%DATE_TIME%%"), written(m_root->date()));
    text.replace(QLatin1String("%%LOCAL_DATETIME%%"), written(QDateTime::currentDateTime()));
    return text;
}
