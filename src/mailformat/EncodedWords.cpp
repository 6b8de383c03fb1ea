/*
 * Converts header values between the bytes of a message and text, using RFC 2047 encoded words.
 * For reading, decodeHeaderText finds the words, gathers the bytes of neighbours and converts them
 * by charset. For writing, encodeText brings the text onto one line and either passes it through
 * as ASCII or has encodedWords pick a charset and write Q words. foldHeader works on a finished
 * header line and can cut at the blanks left between those words. Nothing is kept between calls.
 */
#include "mailformat/EncodedWords.h"

#include "mailformat/MimeCharsets.h"
#include "mailformat/MimeCodecs.h"

#include <QStringEncoder>

#include <array>

namespace MimeCodecs {
namespace {

// The order matters: bestCharset takes the first entry that holds the text. The list also decides
// which preferred charsets are accepted.
constexpr std::array<const char *, 10> IsoCharsets = {
    "ISO-8859-1", "ISO-8859-2", "ISO-8859-3", "ISO-8859-4", "ISO-8859-5",
    "ISO-8859-6", "ISO-8859-7", "ISO-8859-8", "ISO-8859-9", "ISO-8859-10"};

// A word this long cannot be folded into a line within the 998 octets SMTP allows.
constexpr int LongestPlainWord = 900;
// Counts the whole word, with charset, markers and the closing "?=".
constexpr int LongestEncodedWord = 75;

bool isIsoCharset(const QByteArray &name)
{
    for (const char *iso : IsoCharsets) {
        if (name.compare(iso, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// A charset Qt has no encoder for counts as not holding the text, so bestCharset moves on to the
// next.
bool Holds(const QByteArray &charset, const QString &text)
{
    QStringEncoder encoder(charset.constData());
    if (!encoder.isValid())
        return false;
    // The conversion runs only when the result is turned into a QByteArray; hasError would have
    // nothing to report without this line.
    const QByteArray bytes = encoder.encode(text);
    return !encoder.hasError();
}

// Characters that may stand literally inside a Q-encoded word; a display name allows
// fewer (RFC 2047, section 5).
bool qLiteral(unsigned char c, bool phrase)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    if (phrase)
        return c == '!' || c == '*' || c == '+' || c == '-' || c == '/';
    // In a Q word "=" starts an escape, "?" belongs to the markers and "_" means a blank, so these
    // three have to be escaped, as does the blank itself.
    return c > 32 && c < 127 && c != '=' && c != '?' && c != '_';
}

// "a_=E9" gives "a", a blank and the byte 14 * 16 + 9 = 233. A "=" without two hex digits after it
// is kept as it stands.
QByteArray decodeQWord(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            out.append(' ');
        } else if (c == '=' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.append(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.append(c);
        }
    }
    return out;
}

QByteArray decodeBWord(QByteArrayView text)
{
    QByteArray out;
    Base64Decoder decoder;
    decoder.feed(text, out);
    decoder.finish(out);
    return out;
}

// On NotWord the caller searches on behind the "=?"; on NoMoreWords it stops and takes the rest as
// raw text.
enum class WordRead { Word, NotWord, NoMoreWords };

// One `=?charset?X?text?=` word starting at `pos`. NoMoreWords when nothing after `pos` can
// close a word, so that a long value of unclosed words is not searched to its end again and again.
WordRead readEncodedWord(QByteArrayView v, qsizetype pos, qsizetype &end, QByteArray &charset, QByteArray &bytes)
{
    const qsizetype q1 = v.indexOf('?', pos + 2);
    if (q1 < 0)
        return WordRead::NoMoreWords;
    // Exactly one letter must stand between the two question marks. In "=?utf-8?Q?a?=" q1 is 7,
    // the text starts at 10, close is 11 and end is 13.
    if (q1 + 2 >= v.size() || v[q1 + 2] != '?')
        return WordRead::NotWord;
    const char enc = v[q1 + 1];
    if (enc != 'B' && enc != 'b' && enc != 'Q' && enc != 'q')
        return WordRead::NotWord;
    const qsizetype textStart = q1 + 3;
    // Searched from the text on, because in "?Q?=41" the question mark in front of the text would
    // otherwise pass for the end of the word.
    const qsizetype close = v.indexOf("?=", textStart);
    if (close < 0)
        return WordRead::NoMoreWords;
    charset = v.sliced(pos + 2, q1 - pos - 2).toByteArray();
    const QByteArrayView text = v.sliced(textStart, close - textStart);
    bytes = (enc == 'B' || enc == 'b') ? decodeBWord(text) : decodeQWord(text);
    end = close + 2;
    return WordRead::Word;
}

} // namespace

QString decodeHeaderText(QByteArrayView value)
{
    QString result;
    QByteArray pendingCharset;
    QByteArray pendingBytes;
    bool pending = false;
    auto flush = [&] {
        if (pending)
            result += MimeCharsets::toUnicode(pendingBytes, pendingCharset);
        pending = false;
        pendingBytes.clear();
    };
    qsizetype pos = 0;
    // The first byte not yet taken over into result or pendingBytes; pos is only where the next
    // search starts.
    qsizetype rawStart = 0;
    while (pos < value.size()) {
        const qsizetype start = value.indexOf("=?", pos);
        if (start < 0)
            break;
        qsizetype end = 0;
        QByteArray charset;
        QByteArray bytes;
        const WordRead read = readEncodedWord(value, start, end, charset, bytes);
        if (read == WordRead::NoMoreWords)
            break;
        if (read == WordRead::NotWord) {
            // rawStart stays behind, so the failed "=?" comes out later as raw text.
            pos = start + 2;
            continue;
        }
        const QByteArrayView between = value.sliced(rawStart, start - rawStart);
        // Blanks between two encoded words are not part of the text (RFC 2047, 6.2).
        if (!(pending && between.trimmed().isEmpty())) {
            // The collected words stand before this raw text, so they must be written first.
            flush();
            result += MimeCharsets::rawHeaderToUnicode(between.toByteArray());
        }
        // Must run before pendingCharset is overwritten, since flush converts with it. With the
        // same charset the bytes pile up, so a UTF-8 character split into C3 in one word and A9 in
        // the next is converted whole.
        if (pending && charset.compare(pendingCharset, Qt::CaseInsensitive) != 0)
            flush();
        pending = true;
        pendingCharset = charset;
        pendingBytes += bytes;
        pos = rawStart = end;
    }
    flush();
    // Takes whatever follows the last word, or the entire value when there was none.
    result += MimeCharsets::rawHeaderToUnicode(value.sliced(rawStart).toByteArray());
    return result;
}

// Tabs and line breaks give false as well; an empty text gives true.
bool printableAscii(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() < 32 || c.unicode() > 126)
            return false;
    }
    return true;
}

QByteArray bestCharset(const QString &text, const QByteArray &preferred)
{
    QByteArrayList candidates;
    // A preferred charset outside the list is passed over, UTF-8 included. The preferred one is
    // tried again in the loop below, which changes nothing.
    if (isIsoCharset(preferred))
        candidates << preferred.toUpper();
    for (const char *iso : IsoCharsets)
        candidates << QByteArray(iso);
    for (const QByteArray &charset : candidates) {
        if (Holds(charset, text))
            return charset;
    }
    return "UTF-8";
}

QByteArray encodeInCharset(const QString &text, const QByteArray &charset)
{
    QStringEncoder encoder(charset.constData());
    // Falls back to UTF-8 bytes when Qt has no encoder for the name.
    return encoder.isValid() ? QByteArray(encoder.encode(text)) : text.toUtf8();
}

QString SingleLine(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool inBreak = false;
    for (QChar c : text) {
        if (c == u'\r' || c == u'\n') {
            // Only noted here, so that a run of CR and LF becomes a single blank: "a\r\n\tb" gives
            // "a b".
            inBreak = true;
            continue;
        }
        if (c.unicode() == 0)
            continue;
        if (inBreak) {
            inBreak = false;
            out += u' ';
            if (c == u' ' || c == u'\t')
                continue;
        }
        out += c;
    }
    // A break at the end of the text has no character after it to trigger its blank.
    if (inBreak)
        out += u' ';
    return out;
}

bool needsEncodedWords(const QString &text)
{
    // A literal "=?" could be decoded by the reader as the start of a word, so it forces encoding
    // even in plain ASCII.
    if (!printableAscii(text) || text.contains(u"=?"))
        return true;
    int run = 0;
    for (QChar c : text) {
        // Length of the current stretch without a blank: 900 characters still pass, 901 do not.
        run = c == u' ' ? 0 : run + 1;
        if (run > LongestPlainWord)
            return true;
    }
    return false;
}

QByteArray encodedWords(const QString &text, const QByteArray &preferredCharset,
                        int firstLineUsed, bool phrase)
{
    const QByteArray charset = bestCharset(text, preferredCharset);
    const QByteArray head = "=?" + charset + "?Q?";
    // The two are for the closing "?=". With ISO-8859-1 the head has 15 characters, so the
    // overhead is 17 and a full word has 58 left for its text.
    const int overhead = int(head.size()) + 2;
    int room = qMin(LongestEncodedWord, MaxLineLength - firstLineUsed - 1);
    // Twelve characters hold the four escaped bytes of the longest UTF-8 character. With less room
    // than that after the header name, the first word gets the full length instead.
    if (room < overhead + 12)
        room = LongestEncodedWord;

    // Valid for any name bestCharset returns, as Holds has already built an encoder for the ISO
    // ones.
    QStringEncoder encoder(charset.constData());
    QByteArray out;
    QByteArray payload;
    auto flush = [&] {
        if (!out.isEmpty())
            out += ' ';
        out += head + payload + "?=";
        payload.clear();
        // The shorter limit applies to the first word only.
        room = LongestEncodedWord;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is one character and must stay inside one word.
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray bytes = encoder.encode(QStringView(text).mid(i, length));
        i += length - 1;
        QByteArray encoded;
        for (unsigned char byte : bytes) {
            if (qLiteral(byte, phrase))
                encoded += char(byte);
            else
                appendHexEscape(encoded, '=', byte);
        }
        // Checked before adding, so the escapes of one character are never divided. With an
        // overhead of 17 and a limit of 75, a payload of 55 still takes "=E9", while one of 56
        // starts a new word. The test for an empty payload avoids writing a word without text.
        if (!payload.isEmpty() && overhead + payload.size() + encoded.size() > room)
            flush();
        payload += encoded;
    }
    // An empty text still gives one word, with nothing between its markers.
    if (!payload.isEmpty() || out.isEmpty())
        flush();
    return out;
}

QByteArray encodeText(const QString &text, const QByteArray &preferredCharset, int firstLineUsed)
{
    const QString line = SingleLine(text);
    // Only printable ASCII gets past this test, so toLatin1 loses nothing.
    if (!needsEncodedWords(line))
        return line.toLatin1();
    return encodedWords(line, preferredCharset, firstLineUsed, false);
}

// Cuts only insert CR LF and remove nothing: the blank at the cut starts the next line, which is
// what marks it as a continuation.
QByteArray foldHeader(const QByteArray &line)
{
    QByteArray out;
    QByteArray rest = line;
    while (rest.size() > MaxLineLength) {
        // One character more than the limit, so that a blank right behind a head of exactly
        // MaxLineLength is found too.
        const QByteArray window = rest.left(MaxLineLength + 1);
        qsizetype cut = -1;
        const qsizetype semicolon = window.lastIndexOf("; ");
        const qsizetype comma = window.lastIndexOf(", ");
        if (semicolon > 0 && semicolon + 1 <= MaxLineLength)
            cut = semicolon + 1;
        else if (comma > 0 && comma + 1 <= MaxLineLength)
            cut = comma + 1;
        else {
            const qsizetype blank = window.lastIndexOf(' ');
            // Position 0 is the blank a continuation line begins with; cutting there would take
            // nothing off and the loop would never end.
            if (blank > 0)
                cut = blank;
            else {
                // With no blank within the limit, the line runs on to the next one; if there is
                // none, the rest goes out in one piece.
                cut = rest.indexOf(' ', MaxLineLength + 1);
                if (cut < 0)
                    break;
            }
        }
        // A head of blanks only would leave an empty-looking continuation line.
        if (rest.left(cut).trimmed().isEmpty())
            break;
        out += rest.left(cut) + "\r\n";
        rest = rest.mid(cut);
    }
    return out + rest;
}

} // namespace MimeCodecs
