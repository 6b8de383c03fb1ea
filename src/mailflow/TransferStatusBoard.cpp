#include "mailflow/TransferStatusBoard.h"

#include "mailflow/TransferStatus.h"
#include "shell/Diverse.h"

namespace {

int countOf(qint64 value)
{
    return int(value >> 16);
}

int nOf(qint64 value)
{
    return int(value & 0xffff);
}

} // namespace

void TransferStatusBoard::reset()
{
    m_view = {};
    m_accountName.clear();
    m_lastStatus.clear();
    m_sending = false;
}

void TransferStatusBoard::hideDetail()
{
    m_view.detailShown = false;
    m_view.mailProgressShown = false;
}

void TransferStatusBoard::addRow(const QString &task, const QString &connection)
{
    m_view.rows.append({task, QString(), QString(), connection});
    hideDetail();
    m_view.bytesPosition = 0;
    m_view.abortEnabled = true;
    m_lastStatus.clear();
}

void TransferStatusBoard::setStatus(const QString &status, const QString *count, bool always)
{
    if (m_view.rows.isEmpty())
        return;
    if (!always && status == m_lastStatus)
        return;
    m_lastStatus = status;
    TransferTaskRow &row = m_view.rows.last();
    row.status = status;
    if (count)
        row.count = *count;
}

void TransferStatusBoard::markAborting()
{
    setStatus(QStringLiteral("Aborting"));
}

void TransferStatusBoard::addError(const QString &text)
{
    // The server closing the connection the usual way is no error worth a line.
    if (text.contains(QLatin1String("Gracefully")))
        return;
    QString heading = m_sending ? QStringLiteral("On sending mail") : QStringLiteral("On receiving mail");
    if (!m_accountName.isEmpty())
        heading += QLatin1String(" from account: ") + m_accountName;
    QStringList &log = m_view.errorLog;
    if (!log.contains(heading))
        log.append(heading);
    if (!log.isEmpty())
        log << QString() << QString(SeparatorLength, QLatin1Char('-')) << QString();
    log.append(QLatin1String("  ") + text);
    m_view.errorPageShown = true;
    setStatus(QStringLiteral("Error"));
}

void TransferStatusBoard::apply(int code, qint64 value, const QString &text)
{
    const QString number = QString::number(value);
    const QString count = QString::number(countOf(value));
    switch (TransferStatus(code)) {
    case TransferStatus::Connecting:
        setStatus(QStringLiteral("Connecting"));
        break;
    case TransferStatus::ReceivingHeader:
        m_sending = false;
        m_view.mailProgressShown = true;
        m_view.mailMaximum = countOf(value);
        m_view.mailPosition = nOf(value);
        m_view.mailText = QStringLiteral("Receiving header %1 of %2").arg(nOf(value)).arg(countOf(value));
        break;
    case TransferStatus::HeaderCount:
        m_sending = false;
        setStatus(QStringLiteral("Receiving headers"), &number);
        break;
    case TransferStatus::Disconnecting:
        setStatus(QStringLiteral("Disconnecting"));
        break;
    case TransferStatus::Done:
        if (!m_view.rows.isEmpty()) {
            m_view.rows.last().task = QStringLiteral("Done");
            m_view.rows.last().status.clear();
            m_lastStatus.clear();
        }
        m_view.abortEnabled = false;
        break;
    case TransferStatus::Aborted:
        setStatus(QStringLiteral("Aborted"));
        break;
    case TransferStatus::BlacklistCheck:
        m_view.mailProgressShown = false;
        setStatus(QStringLiteral("Blacklist check"));
        break;
    case TransferStatus::DeletingMail:
        m_view.mailProgressShown = false;
        if (!m_view.rows.isEmpty())
            m_view.rows.last().task = QStringLiteral("Deleting mail");
        setStatus(QStringLiteral("%1 of %2").arg(nOf(value)).arg(countOf(value)), nullptr, true);
        break;
    case TransferStatus::HttpMailStep:
        setStatus(text, nullptr, true);
        break;
    case TransferStatus::AccountStarts:
        m_accountName = text;
        // Every account connects over the network the machine has; there is no dial-up here.
        addRow(QLatin1String("Receiving from ") + text, QStringLiteral("LAN"));
        break;
    case TransferStatus::ReceivingMail:
        setStatus(QStringLiteral("Receiving mail"), &count);
        if (nOf(value) > 0) {
            m_view.detailShown = true;
            m_view.mailProgressShown = true;
            m_view.mailText = QStringLiteral("Receiving mail %1 of %2").arg(nOf(value)).arg(countOf(value));
            m_view.fromText = QStringLiteral("From: [Retrieving mail info]");
            m_view.subjectText = QStringLiteral("Subject:");
            m_view.mailSizeText.clear();
            m_view.mailMaximum = countOf(value);
            m_view.mailPosition = nOf(value);
        } else {
            hideDetail();
        }
        break;
    case TransferStatus::BytesExpected:
        m_view.bytesMaximum = value;
        m_view.bytesPosition = 0;
        m_view.bytesText = QStringLiteral("Received %1 of %2").arg(FormatSize(0), FormatSize(value));
        break;
    case TransferStatus::BytesReceived:
        m_view.bytesPosition = value;
        m_view.bytesText =
            QStringLiteral("Received %1 of %2").arg(FormatSize(value), FormatSize(m_view.bytesMaximum));
        break;
    case TransferStatus::MailSize: {
        const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
        m_view.mailSizeText = QLatin1String("Mail size: ") + FormatSize(value);
        m_view.fromText = QLatin1String("From: ") + (lineEnd < 0 ? text : text.left(lineEnd));
        m_view.subjectText = QLatin1String("Subject: ") + (lineEnd < 0 ? QString() : text.mid(lineEnd + 1));
        break;
    }
    case TransferStatus::Error:
        addError(text);
        break;
    case TransferStatus::RunEnded:
        hideDetail();
        break;
    case TransferStatus::SendingStarts:
        m_sending = true;
        addRow(QStringLiteral("Sending mail"), QString());
        break;
    case TransferStatus::SendingMail:
        m_sending = true;
        setStatus(QStringLiteral("Sending mail"), &count);
        m_view.mailProgressShown = nOf(value) > 0;
        if (nOf(value) > 0) {
            m_view.mailText = QStringLiteral("Sending mail %1 of %2").arg(nOf(value)).arg(countOf(value));
            m_view.mailMaximum = countOf(value);
            m_view.mailPosition = nOf(value);
        }
        break;
    case TransferStatus::SendCount:
        m_sending = true;
        setStatus(QStringLiteral("Sending mail"), &number);
        break;
    case TransferStatus::Dialing:
        setStatus(QStringLiteral("Dialing"));
        break;
    case TransferStatus::HangingUp:
        setStatus(QStringLiteral("Hanging up"));
        break;
    default:
        break;
    }
}
