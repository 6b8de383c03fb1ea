/*
 * Tests how mail messages are put together, written out and refused. The broadest test is
 * table-driven: a row is one JSON object that holds both the input fields and the expected
 * results, and readByPython turns it into attachment files, a MessageBuilder and a tree of
 * expected parts, then has the written file compared with that tree. The remaining tests look at
 * the builder directly: parsed addresses, thrown errors, header order, message ids and boundaries.
 * The tests share one temporary directory and no other state, so they can run singly or in any
 * order.
 */
#include "compose/MailAddress.h"
#include "compose/MessageBuilder.h"
#include "compose/PythonMessageCheck.h"
#include "shell/KorvoError.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

// Each case describes a message as a composer would fill it in and what a reader must
// find in it. The builder's output is handed to Python's email package
// (check_message.py), which reads it with the strict and the default policy.
class TestMessageBuilder : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as tests and calls the slot of the same name with _data first
    // to fill its table. The two names must therefore stay in step when a test is renamed.
    void readByPython_data();
    void readByPython();
    void parsesAddresses_data();
    void parsesAddresses();
    void refusesBadAddressesBeforeWriting_data();
    void refusesBadAddressesBeforeWriting();
    void missingAttachmentIsAnError();
    void overlongContentIdIsAnError();
    void headerOrder();
    void everyMultipartHasItsOwnBoundary();
    void messageIdentifiers_data();
    void messageIdentifiers();

private:
    QString makeFile(const QString &name, int bytes);
    QJsonObject expectedPart(const QJsonObject &input);

    // Shared by the tests and removed with its contents when the test object is destroyed. Since
    // files of earlier rows are still there, new files need names of their own.
    QTemporaryDir m_dir;
};

namespace {

// The zone is a plain offset of 19800 seconds, +05:30. The half hour shows whether minutes of the
// offset survive, and a fixed time keeps the Date header the same on every run and machine.
const QDateTime FixedDate = QDateTime::fromSecsSinceEpoch(1781234567, QTimeZone(5 * 3600 + 30 * 60));

// A missing key yields an undefined value, whose toArray() is empty, so a row that leaves out "cc"
// or "bcc" simply gets an empty list.
QStringList Strings(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &item : value.toArray())
        list << item.toString();
    return list;
}

QJsonArray Pairs(const QJsonValue &value)
{
    QJsonArray pairs;
    for (const QJsonValue &item : value.toArray())
        pairs.append(QJsonObject{{"name", item[0]}, {"addr", item[1]}});
    return pairs;
}

QJsonObject Json(const char *text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad case: %s at %d", qPrintable(error.errorString()), error.offset);
    return document.object();
}

// The head is taken by value, so appending changes a copy and the caller's array stays as it was.
QJsonArray Joined(QJsonArray head, const QJsonArray &tail)
{
    for (const QJsonValue &value : tail)
        head.append(value);
    return head;
}

QString Repeat(const QString &text, int times)
{
    return text.repeated(times);
}

} // namespace

QString TestMessageBuilder::makeFile(const QString &name, int bytes)
{
    // The random number in front keeps two files of the same name apart. It also means that the
    // name on disk differs from the name a row asks for, so callers pass the wanted name on
    // separately.
    const QString path = m_dir.filePath(QString::number(QRandomGenerator::global()->generate()) + '-' + name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray data(bytes, Qt::Uninitialized);
    // The array starts uninitialized and each byte is then set to a value from 0 to 255, so the
    // content covers zero bytes and bytes above 127 too. With a size of 0 the loop does nothing
    // and an empty file results.
    for (char &byte : data)
        byte = char(QRandomGenerator::global()->bounded(256));
    // The data reaches the disk when the QFile is destroyed on return, before a caller can use the
    // path.
    file.write(data);
    return path;
}

// Keys such as "subject" or "to" fill the message, and a matching "_expect" key states what must
// be read back when that differs from the input. "text_charset" and the "type" of attachments go
// into the expected part tree, while "raw_contains", "raw_absent" and "headers_absent" are handed
// to the checker as they stand.
void TestMessageBuilder::readByPython_data()
{
    QTest::addColumn<QJsonObject>("input");

    const auto row = [](const char *name, QJsonObject input) {
        QTest::newRow(name) << input;
    };
    row("plain ascii", Json(R"J({"subject": "Hello", "text": "Hi Bob,\nsee you.\n\nAnna",
        "text_charset": "ISO-8859-1", "raw_contains": ["Content-type: text/plain; charset=ISO-8859-1"]})J"));
    row("empty subject gives no header", Json(R"J({"subject": "", "text": "x", "headers_absent": ["Subject"]})J"));
    // The é is octet E9 in ISO-8859-1 and the blank is written as =20. The plain word after it
    // stays inside the same encoded word, so the blank between the two is not lost.
    row("accented subject is one Q word", Json(R"J({"subject": "Caf\u00e9 ouvert", "text": "x",
        "raw_contains": ["Subject: =?ISO-8859-1?Q?Caf=E9=20ouvert?="]})J"));
    // ISO-8859-1 has neither the euro sign nor the low opening quote, so the umlauts alone must
    // not decide the charset.
    row("euro with umlauts goes out as utf-8", Json(R"J({"subject": "Preis 5 \u20ac f\u00fcr \u201eAlles\u201c",
        "text": "Gr\u00fc\u00dfe, das kostet 5 \u20ac.\n\u201eZitat\u201c", "text_charset": "UTF-8"})J"));
    row("cyrillic in iso-8859-5", Json(R"J({"subject": "\u041f\u0440\u0438\u0432\u0435\u0442",
        "text": "\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440", "text_charset": "ISO-8859-5"})J"));
    row("greek in iso-8859-7", Json(R"J({"text": "\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1", "text_charset": "ISO-8859-7"})J"));
    // All these Polish letters exist in ISO-8859-2, so the charset asked for by the message can be
    // used and must be the one declared.
    row("preferred iso-8859-2 kept", Json(R"J({"charset": "ISO-8859-2", "text": "Za\u017c\u00f3\u0142\u0107 g\u0119\u015bl\u0105 ja\u017a\u0144",
        "text_charset": "ISO-8859-2"})J"));
    row("cjk and emoji in utf-8", Json(R"J({"subject": "\u65e5\u672c\u8a9e\ud83d\ude00\u306e\u4ef6\u540d",
        "text": "\u65e5\u672c\u8a9e\ud83d\ude00", "text_charset": "UTF-8"})J"));

    QJsonObject longSubject = Json(R"J({"text": "x"})J");
    // One repeat is 23 octets in UTF-8, so twenty of them come to 459 after trimming, far more
    // than one encoded word of 75 characters can carry. No "subject_expect" is given, so the
    // reader must get back exactly this text, with no character lost where one word ends and the
    // next begins.
    longSubject["subject"] = Repeat(QString::fromUtf8("Gr\u00fc\u00dfe aus K\u00f6ln \U0001F600 "), 20).trimmed();
    row("long encoded subject folds in several words", longSubject);
    QJsonObject longAscii = Json(R"J({"text": "x"})J");
    longAscii["subject"] = Repeat("word ", 60).trimmed();
    row("long ascii subject folds", longAscii);
    QJsonObject unbroken = Json(R"J({"text": "x"})J");
    // With 1200 letters and no blank there is no natural place to fold, yet a line may hold at
    // most 998 octets. The expected subject is still the unbroken text.
    unbroken["subject"] = Repeat("a", 1200);
    row("subject without blanks longer than a line", unbroken);

    // Two layers of escapes apply here. JSON decoding turns the third entry into "Back\\slash
    // \"Q\"" with its quotes, and address parsing then removes the quotes and backslashes to give
    // Back\slash "Q".
    row("quoted display names", Json(R"J({
        "to": ["\"Smith, John\" <john@example.org>", "Mary \"May\" Jones <mary@example.org>",
               "\"Back\\\\slash \\\"Q\\\"\" <q@example.org>"],
        "to_expect": [["Smith, John", "john@example.org"], ["Mary May Jones", "mary@example.org"],
                      ["Back\\slash \"Q\"", "q@example.org"]], "text": "x"})J"));
    // An encoded word inside a quoted string is not decoded by readers, so a quote directly
    // followed by =? must not occur anywhere in the raw message, even for the name whose comma
    // would otherwise call for quotes.
    row("encoded display names stay outside quotes", Json(R"J({
        "from": "\"J\u00fcrgen M\u00fcller, Dr.\" <jm@example.org>", "from_expect": ["J\u00fcrgen M\u00fcller, Dr.", "jm@example.org"],
        "to": ["\u0418\u0432\u0430\u043d \u041f\u0435\u0442\u0440\u043e\u0432 <ivan@example.org>"],
        "to_expect": [["\u0418\u0432\u0430\u043d \u041f\u0435\u0442\u0440\u043e\u0432", "ivan@example.org"]], "text": "x",
        "raw_absent": ["\"=?"]})J"));
    row("comment form, bare address and idn domain", Json(R"J({
        "to": ["anna@example.org (Anna Smith)", "  bob@example.org  ", "carl <carl@b\u00fccher.example>"],
        "to_expect": [["Anna Smith", "anna@example.org"], ["", "bob@example.org"], ["carl", "carl@xn--bcher-kva.example"]],
        "text": "x"})J"));

    QJsonObject many = Json(R"J({"text": "x"})J");
    QJsonArray manyTo, manyExpect, bcc, bccExpect;
    // The forty mailboxes come to about 1400 characters, too many for one line of 998, so both To
    // and CC have to fold. The plain bcc addresses built alongside come to about 870 characters
    // and still fit on one line.
    for (int i = 0; i < 40; ++i) {
        manyTo.append(QStringLiteral("\"Person %1\" <person%1@example.org>").arg(i));
        manyExpect.append(QJsonArray{QStringLiteral("Person %1").arg(i), QStringLiteral("person%1@example.org").arg(i)});
        bcc.append(QStringLiteral("hidden%1@example.org").arg(i));
        bccExpect.append(QJsonArray{"", QStringLiteral("hidden%1@example.org").arg(i)});
    }
    many["to"] = manyTo;
    many["to_expect"] = manyExpect;
    many["cc"] = manyTo;
    many["cc_expect"] = manyExpect;
    row("many recipients fold", many);
    QJsonObject hidden = Json(R"J({"text": "x", "headers_absent": ["Bcc"]})J");
    hidden["bcc"] = bcc;
    hidden["bcc_expect"] = bccExpect;
    row("bcc list in one unfolded X-BCC line", hidden);
    QJsonObject hugeBcc = Json(R"J({"text": "x"})J");
    QJsonArray hugeList, hugeExpect;
    // These 120 addresses hold 3610 characters even without separators, so at least four lines are
    // needed, and the reader must find the whole list in the original order.
    for (int i = 0; i < 120; ++i) {
        hugeList.append(QStringLiteral("recipient.number%1@example.org").arg(i));
        hugeExpect.append(QJsonArray{"", QStringLiteral("recipient.number%1@example.org").arg(i)});
    }
    hugeBcc["bcc"] = hugeList;
    hugeBcc["bcc_expect"] = hugeExpect;
    row("bcc list longer than a line spreads over X-BCC lines", hugeBcc);
    QJsonObject longName = Json(R"J({"text": "x"})J");
    // Written as =E4, the 400 letters alone would take 1200 characters, more than a line holds.
    // The expected name is therefore empty while the address is kept, because losing a recipient
    // would be worse than losing a name. The second entry shows that the list goes on after it.
    longName["bcc"] = QJsonArray{QString::fromUtf8("\"%1\" <long@example.org>").arg(Repeat(QString::fromUtf8("ä"), 400)),
                                 QStringLiteral("short@example.org")};
    longName["bcc_expect"] = QJsonArray{QJsonArray{"", "long@example.org"}, QJsonArray{"", "short@example.org"}};
    row("bcc name too long for the line is left out", longName);

    // A run of line breaks becomes a single blank: the double break before "body" leaves one
    // blank, not two. What looked like a Bcc header is then just part of the subject text.
    row("line breaks in subject cannot add a header", Json(R"J({"subject": "Hi\r\nBcc: evil@example.com\r\n\r\nbody",
        "subject_expect": "Hi Bcc: evil@example.com body", "text": "x", "headers_absent": ["Bcc"]})J"));
    row("line breaks in organization and mailer", Json(R"J({"organization": "ACME\nX-Evil: 1", "organization_expect": "ACME X-Evil: 1",
        "mailer": "Korvo Mail\r\nX-Evil: 2", "mailer_expect": "Korvo Mail X-Evil: 2", "text": "x", "headers_absent": ["X-Evil"]})J"));
    // The NUL is dropped with nothing put in its place, whereas the tab is kept, so a, NUL, b,
    // tab, c is read back as ab, tab, c.
    row("nul and tab in subject", Json(R"J({"subject": "a\u0000b\tc", "subject_expect": "ab\tc", "text": "x"})J"));
    // The subject has to be encoded although it is plain ASCII. Sent as it stands, a reader would
    // decode it and show "fake".
    row("text that looks like an encoded word", Json(R"J({"subject": "=?utf-8?q?fake?=", "text": "x"})J"));
    row("non-ascii organization", Json(R"J({"organization": "B\u00e4ckerei M\u00fcller GmbH", "text": "x"})J"));
    row("priority, receipt and reply-to", Json(R"J({"priority": 1,
        "receipt": "\"Anna Berg\" <anna@example.org>", "receipt_expect": [["Anna Berg", "anna@example.org"]],
        "reply_to": "list@example.org", "reply_to_expect": [["", "list@example.org"]], "text": "x"})J"));

    QJsonObject qp = Json(R"J({"text_charset": "ISO-8859-1"})J");
    // The lengths 75 to 78 lie around the quoted-printable limit of 76 characters per line. Eighty
    // equals signs become 240 characters as =3D, and the 76 characters ending in " =" grow to 78
    // once encoded. Blanks and tabs at a line end must be encoded or a reader strips them, and
    // lines starting with "From " or a dot are ones that mail software is known to alter.
    qp["text"] = QStringList{
        "trailing blanks   ", "trailing tab\t", "a=b and =3D", Repeat("x", 75), Repeat("y", 76), Repeat("z", 77),
        Repeat("w", 78), Repeat("long ", 60), Repeat("=", 80), Repeat(QString::fromUtf8("\u00e4"), 60),
        "", "   ", "\t", "From the start", ".", "..dots", Repeat("v", 74) + " =", Repeat("b ", 50)}.join('\n');
    row("quoted-printable edge lines", qp);
    QJsonObject qpUtf8 = Json(R"J({"text_charset": "UTF-8"})J");
    // The euro sign takes three octets and the ä two, so ninety pairs make 450 octets or 1350
    // encoded characters. Soft line breaks can fall inside a character, which means the octets
    // must be joined again before they are decoded.
    qpUtf8["text"] = Repeat(QString::fromUtf8("\u20ac\u00e4"), 90) + "\n" + Repeat(QString::fromUtf8("\u65e5 "), 80);
    row("utf-8 lines cut between encoded bytes", qpUtf8);
    row("crlf and cr line ends in text", Json(R"J({"text": "one\r\ntwo\rthree\nfour", "text_expect": "one\ntwo\nthree\nfour"})J"));

    // The sizes 53, 54 and 55 leave remainders of 2, 0 and 1 when divided by three, so base64 ends
    // with one, no and two padding characters. The extension is matched regardless of case, and a
    // name with an unknown extension or none falls back to application/octet-stream.
    row("attachments by extension", Json(R"J({"text": "see attached", "attachments": [
        {"name": "report.pdf", "bytes": 1000, "type": "application/pdf"},
        {"name": "photo.JPG", "bytes": 53, "type": "image/jpeg"},
        {"name": "data.xyz", "bytes": 54, "type": "application/octet-stream"},
        {"name": "README", "bytes": 55, "type": "application/octet-stream"},
        {"name": "empty.zip", "bytes": 0, "type": "application/zip"},
        {"name": "one.mp3", "bytes": 1, "type": "audio/mpeg"}]})J"));
    // The expected name still contains its line break while "raw_absent" forbids that same text in
    // the raw message, so the break has to travel in escaped form.
    QJsonObject names = Json(R"J({"text": "x", "attachments": [
        {"name": "Gr\u00fc\u00dfe.pdf", "bytes": 10, "type": "application/pdf"},
        {"name": "a \"b\" c.txt", "bytes": 10, "type": "application/octet-stream"},
        {"name": "back\\slash; semi.doc", "bytes": 10, "type": "application/msword"},
        {"name": "line\nbreak.bin", "bytes": 10, "type": "application/octet-stream"},
        {"name": "\u65e5\u672c\u8a9e.png", "bytes": 10, "type": "image/png"}],
        "raw_absent": ["line\nbreak"]})J");
    QJsonArray attachments = names["attachments"].toArray();
    // These two names are too long for one parameter on one line: the first has 154 characters,
    // and the second has eighty accented letters that each grow when escaped.
    attachments.append(QJsonObject{{"name", Repeat("long name ", 15) + ".pdf"}, {"bytes", 5}, {"type", "application/pdf"}});
    attachments.append(QJsonObject{{"name", Repeat(QString::fromUtf8("\u00e9"), 80) + ".gif"}, {"bytes", 5}, {"type", "image/gif"}});
    names["attachments"] = attachments;
    row("attachment names that need rfc 2231", names);
    // The type follows the name shown to the recipient, not the file on disk: tmp1234.bin must go
    // out as application/pdf.
    row("display name differs from file", Json(R"J({"text": "x", "attachments": [
        {"name": "tmp1234.bin", "display": "Invoice March.pdf", "bytes": 200, "type": "application/pdf"}]})J"));

    row("html alternative", Json(R"J({"html": "<html><body><p>Hello <b>world</b> \u00e4</p></body></html>",
        "text": "Hello world \u00e4", "subject": "HTML"})J"));
    // The text is empty here, yet expectedPart still asks for a text part beside the related one,
    // so the alternative keeps its two children.
    row("html with pictures is related", Json(R"J({"html": "<p><img src=\"cid:KorvoImg1.png\"><img src=\"cid:KorvoImg2.jpg\"></p>",
        "text": "", "pictures": [{"name": "KorvoImg1.png", "bytes": 300}, {"name": "KorvoImg2.jpg", "bytes": 3000}]})J"));
    row("html with pictures and attachments is mixed", Json(R"J({"html": "<p><img src=\"cid:KorvoImg1.gif\"></p>",
        "text": "picture", "pictures": [{"name": "KorvoImg1.gif", "bytes": 100}],
        "attachments": [{"name": "a.pdf", "bytes": 100, "type": "application/pdf"}, {"name": "b.wav", "bytes": 10, "type": "audio/x-wav"}]})J"));
    row("html with attachments only", Json(R"J({"html": "<p>x</p>", "text": "x",
        "attachments": [{"name": "a.rtf", "bytes": 100, "type": "application/rtf"}]})J"));
}

// Builds the nesting the reader must find, from the inside out. Plain text stands alone, html
// makes an alternative of text and html, pictures wrap the html in a related part, and attachments
// wrap whatever came out so far in a mixed part. It reads the "path" entries that readByPython
// adds, so it must be called after the files are made.
QJsonObject TestMessageBuilder::expectedPart(const QJsonObject &input)
{
    const QString textExpect = input.contains("text_expect") ? input["text_expect"].toString() : input["text"].toString();
    QJsonObject text{{"type", "text/plain"}, {"text", textExpect}, {"disposition", "inline"}};
    // The charset goes into the expectation just for rows that state one.
    if (input.contains("text_charset"))
        text["charset"] = input["text_charset"];
    QJsonArray attachments;
    for (const QJsonValue &value : input["attachments"].toArray()) {
        const QJsonObject a = value.toObject();
        attachments.append(QJsonObject{{"type", a["type"]}, {"file", a["path"]},
                                       {"filename", a.contains("display") ? a["display"] : a["name"]},
                                       {"disposition", "attachment"}});
    }
    if (!input.contains("html")) {
        if (attachments.isEmpty())
            return text;
        return QJsonObject{{"type", "multipart/mixed"}, {"children", Joined({text}, attachments)}};
    }
    const QJsonObject html{{"type", "text/html"}, {"text", input["html"]}, {"disposition", "inline"}};
    QJsonObject alternative{{"type", "multipart/alternative"}};
    const QJsonArray pictures = input["pictures"].toArray();
    if (pictures.isEmpty()) {
        alternative["children"] = QJsonArray{text, html};
    } else {
        QJsonArray related{html};
        for (const QJsonValue &value : pictures) {
            const QJsonObject p = value.toObject();
            // Rows give no type for pictures, so it comes from attachmentMediaType, lowered to the
            // spelling used for the other types. The content id is the bare file name, the same
            // text that the html refers to after "cid:".
            related.append(QJsonObject{{"type", QString(attachmentMediaType(p["name"].toString())).toLower()},
                                       {"file", p["path"]}, {"filename", p["name"]}, {"content_id", p["name"]},
                                       {"disposition", "inline"}});
        }
        alternative["children"] = QJsonArray{text, QJsonObject{{"type", "multipart/related"}, {"children", related}}};
    }
    if (attachments.isEmpty())
        return alternative;
    return QJsonObject{{"type", "multipart/mixed"}, {"children", Joined({alternative}, attachments)}};
}

// Makes the files of the row, fills a message from it, writes the message to disk and compares
// what Python reads with the expected values. The fetched object is a local copy, so adding paths
// to it leaves the table untouched.
void TestMessageBuilder::readByPython()
{
    QFETCH(QJsonObject, input);
    QVERIFY(m_dir.isValid());

    // Files to attach are made here, and their paths go into what the reader compares.
    for (const char *list : {"attachments", "pictures"}) {
        QJsonArray files = input[list].toArray();
        for (qsizetype i = 0; i < files.size(); ++i) {
            QJsonObject file = files[i].toObject();
            const QString name = file["name"].toString();
            // A line break in the wanted name is replaced for the disk file alone; the name in the
            // row stays as it is and is what gets attached and compared.
            QString path = makeFile(QString(name).replace('\n', '_'), file["bytes"].toInt());
            if (QString(list) == "pictures") {
                // A picture's file name is its content id.
                const QString named = QFileInfo(path).dir().filePath(
                    QString::number(QRandomGenerator::global()->generate()));
                // makeFile puts a number in front of the name, which would end up in the content
                // id and no longer match the html. The picture therefore moves into a directory of
                // its own under its exact name, for example from 123-KorvoImg1.png to
                // 456/KorvoImg1.png.
                QVERIFY(QDir().mkpath(named));
                QVERIFY(QFile::rename(path, named + '/' + name));
                path = named + '/' + name;
            }
            file["path"] = path;
            // JSON arrays and objects are copied as values, so the changed file has to be stored
            // back in its array, and the array back in the input, for the path to be seen later.
            files[i] = file;
        }
        input[list] = files;
    }

    MessageBuilder builder;
    ComposedMessage &m = builder.message();
    m.from = input.contains("from") ? input["from"].toString() : QStringLiteral("\"Anna Berg\" <anna@example.org>");
    m.to = input.contains("to") ? Strings(input["to"]) : QStringList{"bob@example.org"};
    m.cc = Strings(input["cc"]);
    m.bcc = Strings(input["bcc"]);
    m.replyTo = input["reply_to"].toString();
    // Asking whether the key exists, rather than whether the text is empty, lets a row set an
    // empty subject on purpose. Without that, the row for the missing Subject header would be sent
    // with "Test".
    m.subject = input.contains("subject") ? input["subject"].toString() : QStringLiteral("Test");
    m.organization = input["organization"].toString();
    m.date = FixedDate;
    m.priority = input.contains("priority") ? input["priority"].toInt() : 3;
    m.returnReceiptTo = input["receipt"].toString();
    m.mailer = input.contains("mailer") ? input["mailer"].toString() : QStringLiteral("Korvo Mail 0.1");
    if (input.contains("charset"))
        m.textCharset = input["charset"].toString().toLatin1();

    std::vector<AttachmentFile> attachments;
    // The shown name falls back to the row's name and not to the path, whose last part begins with
    // a random number.
    for (const QJsonValue &value : input["attachments"].toArray())
        attachments.push_back({value["path"].toString(),
                               value.toObject().contains("display") ? value["display"].toString() : value["name"].toString()});
    if (input.contains("html")) {
        QStringList pictures;
        for (const QJsonValue &value : input["pictures"].toArray())
            pictures << value["path"].toString();
        addHtmlLayout(builder, input["text"].toString(), input["html"].toString(), pictures, attachments);
    } else {
        addPlainLayout(builder, input["text"].toString(), attachments);
    }

    // The row name becomes part of the file name, so it must not contain a slash, and two rows
    // need different names to keep their messages apart.
    const QString messagePath = m_dir.filePath(QStringLiteral("message-%1.eml").arg(QTest::currentDataTag()).replace(' ', '-'));
    {
        // The inner block closes the file and so flushes it before Python opens it; otherwise the
        // checker could read a cut-off message.
        QFile file(messagePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        builder.encode(file);
    }

    QJsonObject expected{
        {"from", input.contains("from_expect") ? QJsonObject{{"name", input["from_expect"][0]}, {"addr", input["from_expect"][1]}}
                                                : QJsonObject{{"name", "Anna Berg"}, {"addr", "anna@example.org"}}},
        {"to", input.contains("to_expect") ? Pairs(input["to_expect"]) : QJsonArray{QJsonObject{{"name", ""}, {"addr", "bob@example.org"}}}},
        {"date", FixedDate.toSecsSinceEpoch()},
        {"priority", m.priority},
        {"tree", expectedPart(input)},
    };
    // Optional fields enter the expectation when the row states them, so rows about other matters
    // need not list them.
    if (input.contains("cc_expect"))
        expected["cc"] = Pairs(input["cc_expect"]);
    if (input.contains("bcc_expect"))
        expected["xbcc"] = Pairs(input["bcc_expect"]);
    if (input.contains("reply_to_expect"))
        expected["reply_to"] = Pairs(input["reply_to_expect"]);
    if (input.contains("receipt_expect"))
        expected["receipt"] = Pairs(input["receipt_expect"]);
    // An empty subject gets no entry at all instead of an empty one. Otherwise the expected text
    // is the input itself unless the row says that it is changed on the way.
    if (!m.subject.isEmpty())
        expected["subject"] = input.contains("subject_expect") ? input["subject_expect"] : QJsonValue(m.subject);
    if (!m.organization.isEmpty())
        expected["organization"] = input.contains("organization_expect") ? input["organization_expect"] : QJsonValue(m.organization);
    expected["mailer"] = input.contains("mailer_expect") ? input["mailer_expect"] : QJsonValue(m.mailer);
    for (const char *key : {"raw_contains", "raw_absent", "headers_absent"})
        expected[key] = input[key];

    // The checker's answer is a text describing the differences, and an empty one means that the
    // message matched. It is printed with the failure.
    const QString findings = checkMessageWithPython(messagePath, expected);
    QVERIFY2(findings.isEmpty(), qPrintable(findings));
}

void TestMessageBuilder::parsesAddresses_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");

    QTest::newRow("quoted name") << "\"Smith, John\" <john@example.org>" << "Smith, John" << "john@example.org";
    QTest::newRow("quoted name holding angle brackets") << "\"a <b@c.d>\" <real@example.org>" << "a <b@c.d>" << "real@example.org";
    QTest::newRow("plain name") << "John Smith <john@example.org>" << "John Smith" << "john@example.org";
    QTest::newRow("comment") << "john@example.org (John Smith)" << "John Smith" << "john@example.org";
    QTest::newRow("bare") << " john@example.org " << "" << "john@example.org";
    // The quotes remain part of the address because the blank in the local part is allowed only
    // inside them.
    QTest::newRow("quoted local part") << "<\"john smith\"@example.org>" << "" << "\"john smith\"@example.org";
    QTest::newRow("domain literal") << "root@[192.0.2.1]" << "" << "root@[192.0.2.1]";
    QTest::newRow("idn domain") << QString::fromUtf8("a@m\u00fcnchen.example") << "" << "a@xn--mnchen-3ya.example";
}

void TestMessageBuilder::parsesAddresses()
{
    QFETCH(QString, entry);
    QFETCH(QString, name);
    QFETCH(QString, address);
    const auto parsed = MailAddress::Parse(entry);
    // Must come before the comparisons: it leaves the test when nothing was parsed, so the result
    // is not dereferenced while empty.
    QVERIFY(parsed);
    QCOMPARE(parsed->name, name);
    QCOMPARE(QString::fromLatin1(parsed->address), address);
}

// Covers the different address fields as well as the different mistakes, since an entry in any of
// them ends up in a header.
void TestMessageBuilder::refusesBadAddressesBeforeWriting_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("entry");

    QTest::newRow("line break in address") << "to" << "bob@example.org\r\nBcc: evil@example.com";
    QTest::newRow("line break in name") << "to" << "\"Bob\r\nBcc: evil@example.com\" <bob@example.org>";
    // The NUL is added as a QChar because inside an ordinary literal it would end the string,
    // leaving "bob@exa" to be tested.
    QTest::newRow("nul") << "cc" << QStringLiteral("bob@exa") + QChar(0) + "mple.org";
    QTest::newRow("no at sign") << "to" << "Bob Smith";
    QTest::newRow("empty local part") << "to" << "@example.org";
    QTest::newRow("blank in address") << "bcc" << "bob smith@example.org";
    QTest::newRow("two addresses in one entry") << "to" << "a@example.org, b@example.org";
    QTest::newRow("text after the brackets") << "to" << "Bob <bob@example.org> evil";
    QTest::newRow("unclosed bracket") << "to" << "Bob <bob@example.org";
    QTest::newRow("bad domain") << "to" << "bob@exa_mple..org";
    QTest::newRow("non-ascii local part") << "to" << QString::fromUtf8("j\u00fcrgen@example.org");
    // One character more than the 64 allowed before the at sign.
    QTest::newRow("local part too long") << "to" << QString(65, 'a') + "@example.org";
    // This makes 2 + 250 + 4 = 256 characters. The 250 letters are also longer than a domain label
    // may be, so either limit is reason enough to refuse it.
    QTest::newRow("address too long") << "cc" << "a@" + QString(250, 'b') + ".org";
    QTest::newRow("bad from") << "from" << "Anna <anna@>";
    QTest::newRow("bad receipt") << "receipt" << "anna";
    QTest::newRow("bad reply-to") << "replyTo" << "anna@exam ple.org";
}

// The sender and first recipient are valid, so a refusal can only come from the entry under test.
// Entries for "to" are added behind the good one, which shows that the list is checked beyond its
// first address.
void TestMessageBuilder::refusesBadAddressesBeforeWriting()
{
    QFETCH(QString, field);
    QFETCH(QString, entry);
    MessageBuilder builder;
    ComposedMessage &m = builder.message();
    m.from = "anna@example.org";
    m.to = {"bob@example.org"};
    if (field == "to")
        m.to << entry;
    else if (field == "cc")
        m.cc << entry;
    else if (field == "bcc")
        m.bcc << entry;
    else if (field == "from")
        m.from = entry;
    else if (field == "receipt")
        m.returnReceiptTo = entry;
    else
        m.replyTo = entry;
    builder.addTextPart(nullptr, "x");

    QBuffer out;
    out.open(QIODevice::WriteOnly);
    try {
        builder.encode(out);
        QFAIL("the entry was accepted");
    } catch (const KorvoError &error) {
        // The error quotes the entry exactly as typed, line breaks included, so the user can tell
        // which recipient is meant.
        QCOMPARE(error.message(), QStringLiteral("\"%1\" is not a valid address").arg(entry));
    }
    // Nothing may have been written when the error is thrown, so all addresses have to be checked
    // before the first header goes out. Checking them while writing would leave half a message in
    // the output.
    QCOMPARE(out.data(), QByteArray());
}

void TestMessageBuilder::missingAttachmentIsAnError()
{
    MessageBuilder builder;
    builder.message().from = "anna@example.org";
    const QString path = m_dir.filePath("gone.pdf");
    // This call stands outside the try block, so adding a file that does not exist has to succeed;
    // the error is expected when the message is encoded and the file is read.
    addPlainLayout(builder, "x", {{path, "gone.pdf"}});
    try {
        (void)builder.encoded();
        QFAIL("a missing file was attached");
    } catch (const KorvoError &error) {
        QCOMPARE(error.message(), QStringLiteral("Can not find file to attach: \r%1").arg(path));
    }
}

void TestMessageBuilder::overlongContentIdIsAnError()
{
    // Escaped, each of these characters takes nine octets: the header line could not be kept
    // within 998 octets, and a Content-ID cannot be folded.
    const QString id(110, QChar(0xFFFD));
    MessageBuilder builder;
    builder.message().from = "anna@example.org";
    OutgoingPart *mixed = builder.addMultipart(nullptr, "RELATED");
    builder.addTextPart(mixed, "x");
    builder.addInlineData(mixed, "GIF89a", "p.gif", id);
    QVERIFY_THROWS_EXCEPTION(KorvoError, (void)builder.encoded());

    // Reuses the builder after a failed encoding. The sender and the parts are set up again, and
    // mixed is assigned anew because the earlier pointer belongs to the layout that was cleared.
    builder.clear();
    builder.message().from = "anna@example.org";
    mixed = builder.addMultipart(nullptr, "RELATED");
    builder.addTextPart(mixed, "x");
    // U+FFFD is EF BF BD in UTF-8 and becomes %EF%BF%BD, nine characters, so a hundred of them
    // give 900. With the leading blank and the brackets the continuation line has 903 octets.
    builder.addInlineData(mixed, "GIF89a", "p.gif", id.left(100));
    // The longest that fits goes out whole, on a continuation line of its own.
    QVERIFY(builder.encoded().contains("Content-ID:\r\n <" + QByteArray("%EF%BF%BD").repeated(100) + ">\r\n"));
}

// Fills the header fields and pins down their exact order and spelling. Values are kept short on
// purpose: a folded header would add a line that yields a false name to the list.
void TestMessageBuilder::headerOrder()
{
    MessageBuilder builder;
    ComposedMessage &m = builder.message();
    m.from = "anna@example.org";
    m.replyTo = "r@example.org";
    m.to = {"t@example.org"};
    m.cc = {"c@example.org"};
    m.bcc = {"b@example.org"};
    m.subject = "S";
    m.organization = "O";
    m.date = FixedDate;
    m.mailer = "Korvo Mail 0.1";
    m.returnReceiptTo = "anna@example.org";
    m.priority = 1;
    // With a single text part there is no multipart around it, so the part's own headers, from
    // Content-type on, directly follow those of the message.
    addPlainLayout(builder, "x", {});

    const QByteArray message = builder.encoded();
    const QByteArray header = message.left(message.indexOf("\r\n\r\n"));
    QByteArrayList names;
    for (const QByteArray &line : header.split('\n'))
        names << line.left(line.indexOf(':'));
    QCOMPARE(names, (QByteArrayList{"From", "Reply-to", "To", "Subject", "Date", "Message-ID", "X-BCC", "CC",
                                    "Organization",
                                    "MIME-Version", "X-mailer", "Return-Receipt-To", "X-Priority", "Content-type",
                                    "Content-Description", "Content-Disposition", "Content-Transfer-Encoding"}));
    // The time is 03:22:47 in UTC; adding 5:30 gives 08:52:47. The date is thus written in the
    // zone it was given, not converted to UTC or to the zone of the machine.
    QVERIFY(header.contains("Date: Fri, 12 Jun 2026 08:52:47 +0530\r\n"));
    QVERIFY(header.contains("X-Priority: 1\r\n"));
}

void TestMessageBuilder::messageIdentifiers_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QByteArray>("messageId");
    QTest::addColumn<QByteArray>("inReplyTo");
    QTest::addColumn<QByteArray>("references");
    QTest::addColumn<QByteArrayList>("expected"); // header lines; "*" stands for a new GUID

    QTest::newRow("new id at the sender's domain") << "Anna <anna@mail.example.org>" << QByteArray() << QByteArray()
        << QByteArray() << QByteArrayList{"Message-ID: <*@mail.example.org>"};
    // An address literal is no domain name to build an id on, so a fixed name under the reserved
    // .invalid domain takes its place.
    QTest::newRow("sender without a usable domain") << "anna@[192.0.2.1]" << QByteArray() << QByteArray()
        << QByteArray() << QByteArrayList{"Message-ID: <*@korvomail.invalid>"};
    QTest::newRow("given ids kept") << "anna@example.org" << QByteArray("<own@example.org>")
        << QByteArray("<a@example.org>") << QByteArray("<r@example.org> <a@example.org>")
        << QByteArrayList{"Message-ID: <own@example.org>", "In-Reply-To: <a@example.org>",
                          "References: <r@example.org> <a@example.org>"};
    // In Message-ID and In-Reply-To the text after the first id is dropped. References is searched
    // for well-formed ids: the comment, the loose word, the id with a blank and the empty brackets
    // fall away, and the two that remain are joined on one line although a line break stood
    // between them.
    QTest::newRow("no header line can be added")
        << "anna@example.org" << QByteArray("<own@example.org>\r\nBcc: spy@example.net")
        << QByteArray("<a@example.org>\nX-Evil: 1") << QByteArray("(c) <r@example.org> junk <bad id@x> <>\r\n<q@x>")
        << QByteArrayList{"Message-ID: <own@example.org>", "In-Reply-To: <a@example.org>",
                          "References: <r@example.org> <q@x>"};
    // An own id without brackets is replaced by a new one, since a message needs one. A malformed
    // In-Reply-To is left out altogether, which is why one line is expected.
    QTest::newRow("malformed id replaced") << "anna@example.org" << QByteArray("no-brackets@example.org")
        << QByteArray("<nodomain>") << QByteArray() << QByteArrayList{"Message-ID: <*@example.org>"};
}

void TestMessageBuilder::messageIdentifiers()
{
    QFETCH(QString, from);
    QFETCH(QByteArray, messageId);
    QFETCH(QByteArray, inReplyTo);
    QFETCH(QByteArray, references);
    QFETCH(QByteArrayList, expected);

    MessageBuilder builder;
    ComposedMessage &m = builder.message();
    m.from = from;
    m.to = {"t@example.org"};
    m.date = FixedDate;
    m.messageId = messageId;
    m.inReplyTo = inReplyTo;
    m.references = references;
    addPlainLayout(builder, "x", {});
    const QByteArray message = builder.encoded();
    // Keeps the line end of the last header, so that each header line still ends in a carriage
    // return after the split and chopped(1) below removes just that.
    const QByteArray header = message.left(message.indexOf("\r\n\r\n") + 2);
    QByteArrayList found;
    for (const QByteArray &line : header.split('\n')) {
        const QByteArray name = line.left(line.indexOf(':')).toLower();
        if (name == "message-id" || name == "in-reply-to" || name == "references")
            found << line.chopped(1);
    }
    QVERIFY(!header.contains("Bcc: spy") && !header.contains("X-Evil"));
    // Comparing the counts first leaves the test on a mismatch, before the loop would index past
    // the shorter list.
    QCOMPARE(found.size(), expected.size());
    // A new GUID is replaced by "*" before comparing. An id in any other form, such as one with
    // capital letters, stays as it is and fails the comparison.
    static const QRegularExpression guid(QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"));
    for (qsizetype i = 0; i < found.size(); ++i)
        QCOMPARE(QString::fromLatin1(found.at(i)).replace(guid, QStringLiteral("*")), QString::fromLatin1(expected.at(i)));

    // Two messages never share an id.
    MessageBuilder other;
    other.message() = m;
    addPlainLayout(other, "x", {});
    // Applies to rows where the id is made up by the builder; given ids are meant to be repeated.
    // Date and fields are equal and a single text part has no boundary, so the new id is what
    // makes the two headers differ.
    if (messageId.isEmpty() || expected.first().contains('*'))
        QVERIFY(other.encoded().left(other.encoded().indexOf("\r\n\r\n")) != message.left(message.indexOf("\r\n\r\n")));
}

void TestMessageBuilder::everyMultipartHasItsOwnBoundary()
{
    MessageBuilder builder;
    builder.message().from = "anna@example.org";
    const QString picture = makeFile("p.png", 10);
    // One picture and one attachment give the deepest nesting: mixed holds alternative, whose
    // second child is related. The same file may serve in both roles.
    addHtmlLayout(builder, "x", "<p>x</p>", {picture}, {{picture, "a.png"}});
    const OutgoingPart *mixed = builder.top();
    const OutgoingPart *alternative = mixed->children.at(0).get();
    const OutgoingPart *related = alternative->children.at(1).get();
    // An inner part that shared the boundary of an outer one would seem to a reader to end the
    // outer part early. All three pairs are compared because two inequalities do not imply the
    // third.
    QVERIFY(mixed->boundary != alternative->boundary);
    QVERIFY(alternative->boundary != related->boundary);
    QVERIFY(mixed->boundary != related->boundary);

    // The same content is laid out a second time, so the boundary cannot be derived from the
    // content or from the position of the part.
    MessageBuilder again;
    again.message().from = "anna@example.org";
    addHtmlLayout(again, "x", "<p>x</p>", {picture}, {{picture, "a.png"}});
    QVERIFY(again.top()->boundary != mixed->boundary);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// after the class because a Q_OBJECT class declared in a source file has no header through which
// it could be built separately.
QTEST_GUILESS_MAIN(TestMessageBuilder)
#include "tst_messagebuilder.moc"
