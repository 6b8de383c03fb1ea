#include "reading/MailBodyDecoder.h"

#include "mailformat/HeaderFields.h"
#include "mailformat/MimeCodecs.h"

namespace MailBodyDecoder {
namespace {

constexpr qsizetype kChunk = 64 * 1024;

} // namespace

bool decode(const MailBody &body, TMailPart::TransferEncoding encoding, const std::function<bool()> &keepGoing,
            const std::function<void(QByteArray &)> &flush)
{
    using Enc = TMailPart::TransferEncoding;
    const char *data = body.data.constData();
    QByteArray out;
    MimeCodecs::Base64Decoder base64;
    qsizetype pos = body.begin;
    while (pos < body.end) {
        if (keepGoing && !keepGoing()) {
            flush(out);
            return false;
        }
        if (encoding == Enc::Base64) {
            // Line ends are outside the alphabet and skipped like any other such character,
            // so the lines need not be found; taken in chunks so a stop still comes soon.
            const qsizetype n = qMin(kChunk, body.end - pos);
            base64.feed(QByteArrayView(data + pos, n), out);
            pos += n;
        } else if (encoding == Enc::Binary || encoding == Enc::Unknown) {
            // Raw bytes with their own line ends; taken in chunks so a stop still comes soon.
            const qsizetype n = qMin(kChunk, body.end - pos);
            out.append(data + pos, n);
            pos += n;
        } else {
            const TextLine line = lineAt(data, pos, body.end);
            pos = line.next;
            switch (encoding) {
            case Enc::QuotedPrintable:
                MimeCodecs::appendQuotedPrintableLine(line.view(), line.terminated, out);
                break;
            case Enc::XUU:
            case Enc::XXX:
                MimeCodecs::appendUuLine(line.view(), encoding == Enc::XXX, out);
                break;
            default:
                out.append(line.data, line.size);
                if (line.terminated)
                    out.append("\r\n", 2);
                break;
            }
        }
        if (out.size() >= kChunk) {
            flush(out);
            out.truncate(0);
        }
    }
    base64.finish(out);
    flush(out);
    return true;
}

} // namespace MailBodyDecoder
