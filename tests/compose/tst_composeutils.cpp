/*
 * Tests the text work behind replies, forwards and mailto links: subjects, quoting, parameter
 * parsing, the recipient box, thread headers and attachments. Most tests call one function on
 * plain strings or on a message loaded from a fixture file and compare the result exactly; the
 * last one makes its drafts from a message in a store. defaults supplies the settings for every
 * draft, and no state is shared between the tests.
 */
#include "common/StoreFixture.h"
#include "compose/ComposeUtils.h"
#include "reading/MIMEMessage.h"
#include "shell/KorvoError.h"
#include "shell/SysVar.h"
#include "store/StoreSchema.h"

#include <QFile>
#include <QTest>

// Replies, forwards, quoting, mailto texts and recipient boxes.
class TestComposeUtils : public QObject
{
    Q_OBJECT

private slots:
    void replySubject_data();
    void replySubject();
    void forwardSubjectAlwaysGetsThePrefix();
    void quoting_data();
    void quoting();
    void mailto_data();
    void mailto();
    void recipientBox();
    void replyToSender_data();
    void replyToSender();
    void replyJoinsTheThread_data();
    void replyJoinsTheThread();
    void forwardKeepsEveryAttachment();
    void forwardKeepsEnclosedMessage();
    void draftsFromTheStore();

private:
    static QString fixture(const QString &name) { return QStringLiteral(KORVO_TEST_DATA_DIR "/messages/") + name; }
    static Settings defaults();
};

// Gives each caller a fresh copy, so that the expected texts depend on no user settings. The quote
// character is set both as text and as a single character, and the two have to agree for the "> "
// expected throughout.
Settings TestComposeUtils::defaults()
{
    Settings settings;
    settings.ComposeMail.ReplyChar = QStringLiteral(">");
    settings.ComposeMail.ReplySubjectPrefix = QStringLiteral("Re");
    settings.ComposeMail.ForwardSubjectPrefix = QStringLiteral("Fw");
    settings.quoteChar = u'>';
    return settings;
}

// The number in a reply counts the prefixes already there, plus one. "Re: Re: Hello" has two and
// becomes Re[3], and "Re: Re[2]: Hello" counts 1 + 2 and becomes Re[4]. A first reply shows no
// number.
void TestComposeUtils::replySubject_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("reply");

    QTest::newRow("first reply") << "Re" << "Hello" << "Re: Hello";
    QTest::newRow("prefix in other case") << "Re" << "RE: Hello" << "Re[2]: Hello";
    QTest::newRow("two prefixes") << "Re" << "Re: Re: Hello" << "Re[3]: Hello";
    QTest::newRow("counted prefix") << "Re" << "Re[2]: Hello" << "Re[3]: Hello";
    // A count that is no number is taken as 0, so the reply gets 1, and here the 1 is written out.
    QTest::newRow("counted prefix without number") << "Re" << "Re[x]: Hello" << "Re[1]: Hello";
    QTest::newRow("plain and counted prefix") << "Re" << "Re: Re[2]: Hello" << "Re[4]: Hello";
    // An empty subject stays empty instead of becoming a bare prefix; a forward differs here, as
    // the next test shows.
    QTest::newRow("empty") << "Re" << "" << "";
    // Prefixes count only at the start of the subject; further in they are ordinary text and stay
    // unchanged.
    QTest::newRow("counted prefix inside the subject") << "Re" << "Hello Re[2]: x" << "Re: Hello Re[2]: x";
    // "Re" has to be the whole word before the bracket, or the 3 in "Report[3]" would be read as a
    // reply count.
    QTest::newRow("prefix letters inside a word") << "Re" << "Report[3]: totals" << "Re: Report[3]: totals";
    // The prefix found in any case is replaced by the spelling from the settings.
    QTest::newRow("own prefix") << "AW" << "aw: Termin" << "AW[2]: Termin";
}

void TestComposeUtils::replySubject()
{
    QFETCH(QString, prefix);
    QFETCH(QString, subject);
    QFETCH(QString, reply);
    QCOMPARE(MakeReplySubject(subject, prefix), reply);
}

void TestComposeUtils::forwardSubjectAlwaysGetsThePrefix()
{
    // Unlike replies, forwards neither count nor merge prefixes: one more is put in front each
    // time, even before an empty subject.
    QCOMPARE(makeForwardSubject("Fw: Hello", "Fw"), QStringLiteral("Fw: Fw: Hello"));
    QCOMPARE(makeForwardSubject("", "Fw"), QStringLiteral("Fw: "));
}

// Each result starts with two line ends, which leave room for the answer above the quoted text.
void TestComposeUtils::quoting_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QChar>("quoteChar");
    QTest::addColumn<bool>("wrap");
    QTest::addColumn<QString>("quoted");

    QTest::newRow("lines and empty lines") << "one\r\n\r\ntwo" << QChar('>') << true << "\n\n> one\n> \n> two";
    // Lines of blanks and tabs count as empty at the end of the text, while an empty line in the
    // middle is still quoted, as in the row above.
    QTest::newRow("trailing blank lines dropped") << "one\n  \n\n\t\n" << QChar('>') << false << "\n\n> one";
    // The two blanks before "one" are the quote character itself and the blank that follows it.
    QTest::newRow("empty quote character is a blank") << "one" << QChar(' ') << false << "\n\n  one";
    const QString word80 = QString(80, 'x');
    // The width counts the text without the quote mark: 80 letters are cut into 76 and 4, and the
    // first line is 78 characters long with its mark.
    QTest::newRow("long word cut at 76") << word80 << QChar('|') << true
                                         << "\n\n| " + QString(76, 'x') + "\n| xxxx";
    QTest::newRow("long line kept without wrap") << word80 << QChar('>') << false << "\n\n> " + word80;
    // The text has 84 characters, with blanks at positions 70 and 81. Only the first lies within
    // the width of 76, so the line breaks there, and that blank is dropped.
    QTest::newRow("wrapped at the last blank") << QString(70, 'a') + " bbbbbbbbbb cc" << QChar('>') << true
                                               << "\n\n> " + QString(70, 'a') + "\n> bbbbbbbbbb cc";
}

void TestComposeUtils::quoting()
{
    QFETCH(QString, text);
    QFETCH(QChar, quoteChar);
    QFETCH(bool, wrap);
    QFETCH(QString, quoted);
    QCOMPARE(quoteText(text, quoteChar, wrap), quoted);
}

void TestComposeUtils::mailto_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("body");

    QTest::newRow("address only") << "bob@example.org" << "bob@example.org" << "" << "";
    QTest::newRow("subject then body") << "bob@example.org?subject=Hi&body=Text" << "bob@example.org" << "Hi" << "Text";
    // Parameter names are matched without regard to case.
    QTest::newRow("body then subj") << "bob@example.org?BODY=Text&Subj=Hi" << "bob@example.org" << "Hi" << "Text";
    QTest::newRow("unknown first parameter") << "bob@example.org?cc=c@example.org&subject=Hi&body=x"
                                             << "bob@example.org" << "" << "";
    // What was read before the unknown parameter is kept; what follows it is lost, so the subject
    // stays and the body is empty.
    QTest::newRow("unknown later parameter ends the list") << "bob@example.org?subject=Hi&cc=c@x.org&body=x"
                                                           << "bob@example.org" << "Hi" << "";
    // The escapes have to be decoded after the text is split: decoded earlier, the %26 would
    // become an & that ends the body at "b". The address is decoded too, and the UTF-8 bytes of
    // the subject become letters.
    QTest::newRow("percent escapes decoded") << "bob%40example.org?subject=Gr%C3%BC%C3%9Fe%20dich&body=a%0D%0Ab%26c"
                                             << "bob@example.org" << QString::fromUtf8("Grüße dich") << "a\r\nb&c";
    // One pair of quotes around a value is not part of it.
    QTest::newRow("quotes around values") << "bob@example.org?subject=\"Hi there\"" << "bob@example.org" << "Hi there" << "";
    QTest::newRow("contact text") << "\"Bob Smith\" <bob@example.org>?subject=Offer" << "\"Bob Smith\" <bob@example.org>"
                                  << "Offer" << "";
}

void TestComposeUtils::mailto()
{
    QFETCH(QString, text);
    QFETCH(QString, address);
    QFETCH(QString, subject);
    QFETCH(QString, body);
    const MailtoFields fields = ParseMailto(text);
    QCOMPARE(fields.address, address);
    QCOMPARE(fields.subject, subject);
    QCOMPARE(fields.body, body);
}

// Works on one box from beginning to end, so each step relies on what the steps before left in it.
// An empty result means success; otherwise the result is the message for the user.
void TestComposeUtils::recipientBox()
{
    RecipientBox box;
    box.edit = "  zoe@example.org ";
    QCOMPARE(AddRecipient(box), QString());
    QCOMPARE(box.edit, QString());
    box.edit = "Anna <anna@example.org>";
    QCOMPARE(AddRecipient(box), QString());
    // Anna was added second but stands first: the list is kept in sorted order.
    QCOMPARE(box.recipients, (QStringList{"Anna <anna@example.org>", "zoe@example.org"}));

    // The same address in other letters is no error, but it is not added again; the size stays 2.
    box.edit = "ZOE@example.org";
    QCOMPARE(AddRecipient(box), QString());
    QCOMPARE(box.recipients.size(), 2);

    // A line break would start a new header line if it got into a message, here a Bcc nobody
    // entered, so such text is refused whole. The others lack an at sign, lack the part before it,
    // or have a blank inside.
    for (const QString &bad : {QStringLiteral("nobody"), QStringLiteral("@example.org"),
                               QStringLiteral("a@example.org\r\nBcc: x@y.org"), QStringLiteral("a b@example.org")}) {
        box.edit = bad;
        QCOMPARE(AddRecipient(box), QStringLiteral("\"%1\" is not a valid address").arg(bad.trimmed()));
        // A refused text stays in the edit line so that the user can correct it.
        QCOMPARE(box.edit, bad.trimmed());
        QCOMPARE(box.recipients.size(), 2);
    }

    // Removing goes by the text in the edit line, again without regard to case, and empties the
    // line afterwards.
    box.edit = "ZOE@EXAMPLE.ORG";
    RemoveRecipient(box);
    QCOMPARE(box.recipients, QStringList{"Anna <anna@example.org>"});
    QCOMPARE(box.edit, QString());

    box.edit = "typed@example.org";
    // Picking an entry first accepts what was typed, so it is not lost. The picked one only moves
    // to the edit line and is not in the list yet.
    QCOMPARE(PickRecipient(box, "Chosen <chosen@example.org>"), QString());
    QCOMPARE(box.recipients, (QStringList{"Anna <anna@example.org>", "typed@example.org"}));
    QCOMPARE(box.edit, QStringLiteral("Chosen <chosen@example.org>"));
}

void TestComposeUtils::replyToSender_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("rowFrom");
    QTest::addColumn<QString>("rowSubject");
    QTest::addColumn<QString>("recipient");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("toList");

    // A comma separates addresses, so the one in the name becomes a blank, which gives two blanks
    // in a row; otherwise "Smith" would read as a recipient of its own. The long line breaks
    // before "be", although the text up to "be" is exactly 76 characters, because the break is
    // made at the last blank within those 76.
    QTest::newRow("unquoted name with a comma") << "comma-name.eml" << "Smith, John <john@example.org>" << "Re: Re: Meeting"
        << "Smith  John <john@example.org>" << "Re[3]: Meeting"
        << QString::fromUtf8("\n\n> Hello Anna,\n> \n> the meeting is moved to Thursday. This line is long enough that it"
                             " has to\n> be wrapped when it is quoted.\n> Grüße")
        << QStringList{"\"Anna Berg\" <anna@example.org>", "\"\" <bob@example.org>"};
    QTest::newRow("reply-to wins") << "reply-to.eml" << "\"Lists\" <owner@example.org>" << "Weekly"
        << "Dev  List <dev@example.org>" << "Re: Weekly" << "\n\n> News" << QStringList{"\"\" <dev@example.org>"};
}

void TestComposeUtils::replyToSender()
{
    QFETCH(QString, file);
    QFETCH(QString, rowFrom);
    QFETCH(QString, rowSubject);
    QFETCH(QString, recipient);
    QFETCH(QString, subject);
    QFETCH(QString, text);
    QFETCH(QStringList, toList);

    TMIMEMessage source;
    QVERIFY(source.LoadFromFile(fixture(file)));
    // Sender and subject are passed in apart from the message, as they would come from its row;
    // the text and headers are taken from the loaded message.
    const ComposeDraft draft = makeReplyDraft(source, rowSubject, rowFrom, defaults(), true);
    QCOMPARE(draft.recipient, recipient);
    QCOMPARE(draft.subject, subject);
    QCOMPARE(draft.text, text);
    QCOMPARE(draft.toList, toList);
    // A reply takes no attachments along; only forwards do.
    QVERIFY(draft.attachments.empty());
}

void TestComposeUtils::replyJoinsTheThread_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("inReplyTo");
    QTest::addColumn<QByteArray>("references");

    // The new list is the source's references followed by the source's own id, which is also the
    // id answered. Folded lines and comments in the header must leave no trace.
    QTest::newRow("references, folded, with a comment")
        << "thread.eml" << QByteArray("<m3@example.org>") << QByteArray("<r1@example.org> <r2@example.org> <m3@example.org>");
    // Without references the id the source answered takes their place, so the thread still reaches
    // back one step further.
    QTest::newRow("in-reply-to stands in for missing references")
        << "in-reply-to-only.eml" << QByteArray("<m5@example.org>") << QByteArray("<p4@example.org> <m5@example.org>");
    // The list is cut to 20 ids: t1, which ties the message to the start of the thread, and the
    // latest 19, t8 to t26. t2 to t7 fall out.
    QTest::newRow("a long thread keeps its first and latest ids")
        << "long-thread.eml" << QByteArray("<t26@example.org>")
        << QByteArray("<t1@example.org> <t8@example.org> <t9@example.org> <t10@example.org> <t11@example.org> <t12@example.org> <t13@example.org> <t14@example.org> <t15@example.org> <t16@example.org> <t17@example.org> <t18@example.org> <t19@example.org> <t20@example.org> <t21@example.org> <t22@example.org> <t23@example.org> <t24@example.org> <t25@example.org> <t26@example.org>");
    // Without an id of its own the source cannot be referred to, so both headers stay empty.
    QTest::newRow("no message id, no thread") << "comma-name.eml" << QByteArray() << QByteArray();
}

void TestComposeUtils::replyJoinsTheThread()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, inReplyTo);
    QFETCH(QByteArray, references);

    TMIMEMessage source;
    QVERIFY(source.LoadFromFile(fixture(file)));
    const ComposeDraft draft = makeReplyDraft(source, "Re: Plans", "anna@example.org", defaults(), true);
    QCOMPARE(draft.inReplyTo, inReplyTo);
    QCOMPARE(draft.references, references);
    // A forward starts a thread of its own.
    const ComposeDraft forward = makeForwardDraft(source, "Plans", defaults(), true);
    QVERIFY(forward.inReplyTo.isEmpty() && forward.references.isEmpty());
}

void TestComposeUtils::forwardKeepsEveryAttachment()
{
    TMIMEMessage source;
    QVERIFY(source.LoadFromFile(fixture("forward-attachments.eml")));
    const ComposeDraft draft = makeForwardDraft(source, "Fw: Pictures", defaults(), true);
    QCOMPARE(draft.subject, QStringLiteral("Fw: Fw: Pictures"));
    QCOMPARE(draft.recipient, QString());
    QVERIFY(draft.text.startsWith("\n\n> See the files."));

    // The contents of the two pictures are left empty here and built below, since they are runs of
    // byte values rather than text.
    const QList<QPair<QString, QByteArray>> expected = {
        {"logo.gif", {}},
        {"photo.png", {}},
        {"report.pdf", QByteArray("%PDF-1.4 fake\n").repeated(20)},
        {"notes.txt", "line one\nline two\n"},
        {"passwd", "evil"},
    };
    // Has to come before the loop, which reads as many entries as are expected.
    QCOMPARE(int(draft.attachments.size()), int(expected.size()));
    // The first picture is every byte value from 0 to 255, twice, 512 bytes in all; the second is
    // the values 200 to 255, ten times, 560 bytes. Any byte changed in decoding would show.
    QByteArray gif, png;
    for (int i = 0; i < 256; ++i)
        gif += char(i);
    gif = gif.repeated(2);
    for (int i = 200; i < 256; ++i)
        png += char(i);
    png = png.repeated(10);
    for (int i = 0; i < expected.size(); ++i) {
        const AttachmentEntry &entry = draft.attachments.at(size_t(i));
        QCOMPARE(entry.displayName, expected[i].first);
        QFile file(entry.path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray content = file.readAll();
        // The size is compared before the next check, because replace shortens the content in
        // place.
        QCOMPARE(entry.size, content.size());
        const QByteArray want = i == 0 ? gif : i == 1 ? png : expected[i].second;
        // Line ends are made equal for the text attachments. The pictures are not affected, as
        // neither has a CR followed directly by an LF.
        QCOMPARE(content.replace("\r\n", "\n"), want);
        // The name comes from the message and must not decide the folder the file is written to:
        // only its last part, "passwd", is shown.
        QVERIFY(!entry.path.contains("etc/passwd"));
    }
}

void TestComposeUtils::forwardKeepsEnclosedMessage()
{
    QFile original(fixture("forward-enclosed.eml"));
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray raw = original.readAll();
    // Cuts the enclosed message out of the raw file, from its first header to just before the line
    // end in front of the boundary. By the MIME rules that line end belongs to the boundary and
    // not to the message.
    const qsizetype start = raw.indexOf("From: Carl");
    const QByteArray enclosed = raw.mid(start, raw.indexOf("\r\n--outer--") - start);

    TMIMEMessage source;
    QVERIFY(source.LoadFromFile(fixture("forward-enclosed.eml")));
    const ComposeDraft draft = makeForwardDraft(source, "Fw: Minutes", defaults(), true);
    QCOMPARE(int(draft.attachments.size()), 1);
    const AttachmentEntry &entry = draft.attachments.front();
    QCOMPARE(entry.displayName, QStringLiteral("minutes.eml"));
    QFile file(entry.path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QCOMPARE(entry.size, content.size());
    // Compared byte for byte, with no change of line ends: an enclosed message has to be passed on
    // exactly as it came.
    QCOMPARE(content, enclosed);

    // Reading the saved file again shows that it is a complete message, with headers and a
    // character set that still gives the euro sign.
    TMIMEMessage forwarded;
    forwarded.LoadFromData(content);
    QCOMPARE(forwarded.root().subject(), QStringLiteral("Minutes of Monday"));
    QVERIFY(forwarded.GetPlainText().contains(QStringLiteral("the budget € 100.")));
}

void TestComposeUtils::draftsFromTheStore()
{
    StoreFixture store;
    QFile file(fixture("comma-name.eml"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const qint64 id = store.dm->StoreMessage(file.readAll(), store.inbox(), 0, StoreSchema::NoAccount);

    // These forms take the store and an id instead of a loaded message. The results match those in
    // replyToSender_data for the same file, so the row has to give the same sender and subject.
    const ComposeDraft reply = makeReplyDraft(*store.dm, id, defaults(), true);
    QCOMPARE(reply.recipient, QStringLiteral("Smith  John <john@example.org>"));
    QCOMPARE(reply.subject, QStringLiteral("Re[3]: Meeting"));
    QVERIFY(reply.text.startsWith("\n\n> Hello Anna,"));
    const ComposeDraft forward = makeForwardDraft(*store.dm, id, defaults(), false);
    QCOMPARE(forward.subject, QStringLiteral("Fw: Re: Re: Meeting"));
    QCOMPARE(forward.recipient, QString());

    // With the message deleted, its id leads nowhere. Both calls must raise the error rather than
    // return an empty draft, and the forward uses the wording of the reply.
    store.dm->deleteMessage(id);
    for (const bool replying : {true, false}) {
        try {
            replying ? makeReplyDraft(*store.dm, id, defaults(), true) : makeForwardDraft(*store.dm, id, defaults(), true);
            QFAIL("a draft was made for a message that is gone");
        } catch (const KorvoError &error) {
            QCOMPARE(error.message(), QStringLiteral("Can not find mail to reply on!"));
        }
    }
}

QTEST_GUILESS_MAIN(TestComposeUtils)
#include "tst_composeutils.moc"
