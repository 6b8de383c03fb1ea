// libFuzzer target: any bytes as the HTML of a mail. Besides not crashing, every address the
// cleaned markup still holds must be one the view may use.
#include "reading/HtmlSanitizer.h"

#include <QRegularExpression>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString html = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const SanitizedHtml clean = HtmlSanitizer::sanitize(html, {QStringLiteral("logo.png")});
    static const QRegularExpression address(QStringLiteral(" (href|src)=\"([^\"]*)\""));
    for (auto it = address.globalMatch(clean.html); it.hasNext();) {
        const auto match = it.next();
        const QString value = match.captured(2);
        const QString scheme = HtmlSanitizer::urlScheme(value);
        const bool allowed = match.captured(1) == QLatin1String("href")
            ? HtmlSanitizer::isOpenableLink(value) || value.startsWith(u'#')
            : scheme == QLatin1String("cid") || scheme == QLatin1String("http") || scheme == QLatin1String("https")
                || value == QLatin1String("logo.png");
        if (!allowed)
            std::abort();
    }
    return 0;
}
