#pragma once

#include <QImage>
#include <QTextBrowser>

#include <functional>

class THTMLParts;

// The HTML view of a mail: shows HTML that HtmlSanitizer has cleaned, and loads nothing by
// itself. Every resource goes through loadResource, which serves only the pictures of the
// parts registry (inline parts, and remote pictures once fetched); anything else gets an
// empty placeholder, never the base class's loader (which would read local files).
// Links are never followed by the widget: http, https and mailto links are handed on, and
// the host a link really leads to is shown while the mouse is over it.
class SafeHtmlView : public QTextBrowser
{
    Q_OBJECT

public:
    // Pictures larger than this (in either direction) are not decoded.
    static constexpr int kMaxPictureSide = 8000;

    explicit SafeHtmlView(QWidget *parent = nullptr);

    // The registry pictures are served from; owned by the caller, who keeps it alive while
    // the view shows the message.
    void setParts(const THTMLParts *parts) { m_parts = parts; }
    // How http and https links are opened (QDesktopServices::openUrl by default).
    void setLinkOpener(std::function<bool(const QUrl &)> opener) { m_openLink = std::move(opener); }

    // Shows sanitised HTML in a fresh document, so no picture of an earlier message remains.
    void showSanitizedHtml(const QString &html);
    // Shows a remote picture that has just been fetched in place of its placeholder.
    void releaseRemoteImage(const QString &url);

    QVariant loadResource(int type, const QUrl &name) override;

    // The picture for a source text: decoded from the registry, or a placeholder.
    QImage imageFor(const QString &source) const;
    // What the status line shows for a link: the host (in its ASCII form) or mail address.
    static QString linkTarget(const QUrl &url);

signals:
    void mailtoClicked(const QString &address);
    // The link under the mouse as linkTarget gives it; empty when the mouse leaves it.
    void linkHovered(const QString &target);

private:
    void onAnchorClicked(const QUrl &url);
    void onHighlighted(const QUrl &url);

    const THTMLParts *m_parts = nullptr;
    std::function<bool(const QUrl &)> m_openLink;
    QImage m_placeholder;
};
