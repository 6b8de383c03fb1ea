#include "reading/ui/SafeHtmlView.h"

#include "reading/HtmlParts.h"
#include "reading/HtmlSanitizer.h"

#include <QBuffer>
#include <QCursor>
#include <QDesktopServices>
#include <QImageReader>
#include <QTextDocument>
#include <QToolTip>

SafeHtmlView::SafeHtmlView(QWidget *parent)
    : QTextBrowser(parent), m_openLink([](const QUrl &url) { return QDesktopServices::openUrl(url); })
{
    setObjectName(QStringLiteral("viewHtml"));
    setAccessibleName(tr("Message text"));
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setAcceptDrops(false);
    m_placeholder = QImage(1, 1, QImage::Format_ARGB32);
    m_placeholder.fill(Qt::transparent);
    connect(this, &QTextBrowser::anchorClicked, this, &SafeHtmlView::onAnchorClicked);
    connect(this, qOverload<const QUrl &>(&QTextBrowser::highlighted), this, &SafeHtmlView::onHighlighted);
}

void SafeHtmlView::showSanitizedHtml(const QString &html)
{
    // A new document starts without the resource cache of the one before; setDocument frees
    // the one before when this view made it.
    setDocument(new QTextDocument(this));
    setHtml(html);
}

void SafeHtmlView::releaseRemoteImage(const QString &url)
{
    document()->addResource(QTextDocument::ImageResource, QUrl(url), imageFor(url));
    document()->markContentsDirty(0, document()->characterCount());
    viewport()->update();
}

QVariant SafeHtmlView::loadResource(int type, const QUrl &name)
{
    // Never null: on a null answer QTextDocument would try the name as a local file.
    if (type != QTextDocument::ImageResource)
        return QVariant(QString(u' '));
    return QVariant(imageFor(name.toString()));
}

QImage SafeHtmlView::imageFor(const QString &source) const
{
    if (!m_parts)
        return m_placeholder;
    QByteArray data = m_parts->getData(source);
    // A cid: address may arrive with its content id percent-encoded.
    if (data.isNull() && source.startsWith(QLatin1String("cid:"), Qt::CaseInsensitive))
        data = m_parts->getData(QUrl::fromPercentEncoding(source.toUtf8()));
    if (data.isEmpty())
        return m_placeholder;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide))
        return m_placeholder;
    const QImage image = reader.read();
    return image.isNull() ? m_placeholder : image;
}

QString SafeHtmlView::linkTarget(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return url.path();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return url.host(QUrl::FullyEncoded);
    return QString();
}

void SafeHtmlView::onAnchorClicked(const QUrl &url)
{
    const QString text = url.toString();
    if (text.startsWith(u'#')) {
        scrollToAnchor(url.fragment());
        return;
    }
    if (!HtmlSanitizer::isOpenableLink(text) || !url.isValid())
        return;
    if (url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0) {
        emit mailtoClicked(url.path());
        return;
    }
    m_openLink(url);
}

void SafeHtmlView::onHighlighted(const QUrl &url)
{
    const QString target = url.isEmpty() ? QString() : linkTarget(url);
    emit linkHovered(target);
    if (target.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(QCursor::pos(), target, this);
}
