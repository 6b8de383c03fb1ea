/*
 * Fills a test store with a small, fixed set of messages in the Inbox and a Work folder, each
 * built to exercise one aspect of searching. The constructor composes them with raw and stores
 * them, mostly through add, which records each id under its subject so that tests can refer to
 * messages by name. subjectsOf leads back from search hits to subjects. addCorpus enlarges the
 * store on request with mail files from disk and generated ones.
 */
#pragma once

#include "common/StoreFixture.h"

#include "search/FindCriteria.h"
#include "search/MailFinder.h"
#include "store/StoreSchema.h"

#include <QDirIterator>
#include <QProcess>
#include <QSet>

// A store with the messages the find tests look for, each known by its subject.
class SearchFixture : public StoreFixture
{
public:
    // No status bits set, in contrast to the Unread default of add.
    static constexpr int ReadStatus = 0;

    SearchFixture()
    {
        // Comes first, since the messages added below need the folder id.
        work = dm->EnsureFolder(QStringLiteral("Work\\"));
        // This and the next message share "martin", once in a display name and once in an address,
        // and carry the reply prefix in two spellings.
        add(inbox(), "Re: Meeting", "Alice Martin <alice@example.com>", "Agenda for the meeting.\r\n");
        add(inbox(), "RE: budget 2024", "Bob Stone <bob.martin@corp.example>", "Numbers follow.\r\n", ReadStatus);
        // The body needs decoding before it can be searched: =3D stands for an equals sign,
        // =E2=82=AC for the euro sign, and the = at the line end is a soft break, so the text
        // reads "Pay by Friday please".
        add(inbox(), "Invoice 4411", "Carol <carol@example.net>", "Total=3D 12 =E2=82=AC\r\nPay by Friday=\r\n please\r\n",
            ReadStatus,
            "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n");
        // The text sits two multipart levels deep in base64, so a search of the raw file cannot
        // find "pineapple". The byte F6 is ö in ISO-8859-1, which tests the charset conversion
        // too.
        add(work, "Photos", "Dave <dave@example.org>",
            "--outer\r\nContent-Type: multipart/alternative; boundary=\"inner\"\r\n\r\n"
            "--inner\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: base64\r\n\r\n"
            + QByteArray("The secret word is pineapple, sch\xF6n.\r\n").toBase64() + "\r\n--inner--\r\n"
            "--outer\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n--outer--\r\n",
            ReadStatus, "Content-Type: multipart/mixed; boundary=outer\r\n", true);
        add(work, "Quoted", "Erin <erin@example.com>", "> an earlier message\r\nthe haystack is here\r\n", ReadStatus);
        const QByteArray padded = raw("Sized", "Frank <frank@example.com>", "\r\n");
        QByteArray sized = padded;
        // Pads the message to exactly 2046 bytes: whatever raw produced, the difference is filled
        // with z. Inserting two bytes before the end keeps the closing line break last.
        sized.insert(sized.size() - 2, QByteArray(2046 - padded.size(), 'z'));
        Q_ASSERT(sized.size() == 2046);
        ids["Sized"] = dm->StoreMessage(sized, inbox(), ReadStatus, StoreSchema::NoAccount);
        // Two messages of one file name in two folders.
        ids["Twin"] = add(inbox(), "Twin", "Gina <gina@example.com>", "twin body\r\n", ReadStatus);
        const std::optional<MailRow> twin = dm->LocateMessage(ids["Twin"]);
        // The file must be in the Work directory before AddMessageFile registers it there. The
        // copy has the same subject, so it gets the key Twin2 by hand.
        QFile::copy(dm->messageFilePath(*twin), dm->folderDirectory(work) + twin->mailFile);
        ids["Twin2"] = dm->AddMessageFile(work, false, twin->mailFile);
    }

    // Storing a second message with the same subject replaces the earlier id in ids. The
    // attachment mark is written to the table directly, as StoreMessage is not told about it.
    qint64 add(int folder, const QByteArray &subject, const QByteArray &from, const QByteArray &body,
               int status = MailStatus::Unread, const QByteArray &contentHeaders = {}, bool attachment = false)
    {
        const qint64 id = dm->StoreMessage(raw(subject, from, body, contentHeaders), folder, status, StoreSchema::NoAccount);
        ids[QString::fromUtf8(subject)] = id;
        if (attachment) {
            QSqlQuery q(dm->mailConnection());
            q.prepare("UPDATE \"Mails\" SET \"Attachment\" = 1 WHERE \"ID\" = ?");
            q.addBindValue(id);
            q.exec();
        }
        return id;
    }

    // contentHeaders is placed right before the blank line that ends the header, so each header in
    // it must bring its own line break.
    static QByteArray raw(const QByteArray &subject, const QByteArray &from, const QByteArray &body,
                          const QByteArray &contentHeaders = {})
    {
        return "From: " + from + "\r\nTo: Team <team@example.org>\r\nSubject: " + subject
                + "\r\nDate: Tue, 1 Jul 2003 10:52:37 +0200\r\nMIME-Version: 1.0\r\n" + contentHeaders + "\r\n" + body;
    }

    // The subjects of the hits; a message of one subject in two folders counts twice.
    QStringList subjectsOf(const QList<FindHit> &hits) const
    {
        QStringList subjects;
        for (const FindHit &hit : hits)
            subjects << dm->LocateMessage(hit.id)->subject;
        // Sorted so that expected lists do not depend on the order of the hits.
        subjects.sort();
        return subjects;
    }

    // Stores the decoder's comparison corpus alternately into the Inbox and Work: every .eml
    // file under tests/, the messages of Python's email tests, SpamAssassin's samples when
    // installed, and the generated matrix written into `matrixFolder`. Returns how many.
    int addCorpus(const QString &matrixFolder)
    {
        QProcess matrix;
        matrix.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(KORVO_SOURCE_DIR "/tests/reading/gen_matrix.py"), matrixFolder});
        // Returns 0 before anything is stored when the generator fails or takes over a minute.
        if (!matrix.waitForFinished(60000) || matrix.exitCode() != 0)
            return 0;
        const QList<std::pair<QString, QString>> sources{
            {QStringLiteral(KORVO_SOURCE_DIR "/tests"), QStringLiteral("*.eml")},
            {QStringLiteral("/usr/lib/python3.11/test/test_email/data"), QStringLiteral("msg_*.txt")},
            {QStringLiteral("/usr/share/doc/spamassassin/examples"), QStringLiteral("sample-*.txt")},
            {matrixFolder, QStringLiteral("*")},
        };
        int n = 0;
        for (const auto &[folder, pattern] : sources) {
            // A folder that does not exist simply yields no files, so the count varies with what
            // is installed.
            QDirIterator it(folder, {pattern}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile f(it.next());
                if (f.open(QIODevice::ReadOnly)) {
                    // Even counts go to the Inbox and odd ones to Work. Files that cannot be
                    // opened are not counted and do not disturb the alternation.
                    dm->StoreMessage(f.readAll(), n % 2 ? work : inbox(), MailStatus::Unread, StoreSchema::NoAccount);
                    ++n;
                }
            }
        }
        return n;
    }

    int work = 0;
    QHash<QString, qint64> ids;
};
