/*
 * Asks the user whether to trust a server certificate and carries the answer back to the transfer
 * that needs it. connectCertificatePrompt ties the hand-off's request signal to
 * AskCertificateTrust, which runs the dialog modally and turns its result into a bool. The dialog
 * itself only displays the first certificate of the chain, its fingerprint and the problems found;
 * it stores nothing. Anything but the Trust button counts as a refusal.
 */
#include "transport/ui/CertificatePrompt.h"

#include "transport/TransferHandOff.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Joins the separate names of the subject or issuer into one line, dropping blank parts. "Mail",
// an empty line and " Relay " become "Mail, Relay"; when nothing is left, the text is "(none)".
QString certificateNames(const QSslCertificate &certificate, bool issuer)
{
    const QStringList parts = issuer ? certificate.issuerDisplayName().split(QLatin1Char('\n'))
                                     : certificate.subjectDisplayName().split(QLatin1Char('\n'));
    QStringList names;
    for (const QString &part : parts)
        if (!part.trimmed().isEmpty())
            names << part.trimmed();
    return names.isEmpty() ? QStringLiteral("(none)") : names.join(QStringLiteral(", "));
}

// Shows the date in local time and in the user's locale; an invalid date gives "(none)".
QString certificateDate(const QDateTime &date)
{
    return date.isValid() ? QLocale().toString(date.toLocalTime(), QLocale::LongFormat) : QStringLiteral("(none)");
}

// Builds the labels for text that comes from outside. Plain text format keeps QLabel from reading
// markup in a certificate name, and the text can be selected so that the fingerprint can be copied
// and compared.
QLabel *plainLabel(const QString &text, const char *objectName, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

TfrmCertificatePrompt::TfrmCertificatePrompt(const QString &accountName, const UntrustedCertificate &certificate,
                                             QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCertificatePrompt"));
    setWindowTitle(QStringLiteral("Certificate not trusted"));
    // For an empty chain value(0) gives a null certificate instead of reading past the end, and
    // the names and dates below then read "(none)".
    const QSslCertificate leaf = certificate.chain.value(0);
    auto *layout = new QVBoxLayout(this);
    auto *caption = plainLabel(QStringLiteral("The certificate of the server %1 (port %2), used by the account \"%3\", "
                                              "is not vouched for by any authority this system trusts.")
                                   .arg(certificate.host)
                                   .arg(certificate.port)
                                   .arg(accountName),
                               "lblCaption", this);
    layout->addWidget(caption);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Server:"), plainLabel(certificate.host, "lblHost", this));
    form->addRow(QStringLiteral("Issued to:"), plainLabel(certificateNames(leaf, false), "lblSubject", this));
    form->addRow(QStringLiteral("Issued by:"), plainLabel(certificateNames(leaf, true), "lblIssuer", this));
    form->addRow(QStringLiteral("Valid from:"), plainLabel(certificateDate(leaf.effectiveDate()), "lblValidFrom", this));
    form->addRow(QStringLiteral("Valid to:"), plainLabel(certificateDate(leaf.expiryDate()), "lblValidTo", this));
    auto *fingerprint = plainLabel(fingerprintText(certificate.fingerprint()), "lblFingerprint", this);
    // A fixed-width font makes the fingerprint easier to compare digit by digit.
    fingerprint->setFont(QFont(QStringLiteral("monospace")));
    form->addRow(QStringLiteral("SHA-256:"), fingerprint);
    form->addRow(QStringLiteral("Problems:"), plainLabel(certificate.problems.join(QLatin1Char('\n')), "lblProblems", this));
    layout->addLayout(form);

    layout->addWidget(plainLabel(QStringLiteral("Trust it only when the fingerprint is the one the server's "
                                                "administrator gave you. A later change of certificate asks again."),
                                 "lblAdvice", this));

    auto *buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("buttons"));
    auto *trust = buttons->addButton(QStringLiteral("&Trust this certificate"), QDialogButtonBox::AcceptRole);
    trust->setObjectName(QStringLiteral("btnTrust"));
    auto *cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    // Enter must not trust a certificate by accident.
    trust->setAutoDefault(false);
    // Without an explicit default, QDialogButtonBox makes its first accept button the default when
    // shown, and that would be Trust. Giving Cancel the focus as well makes the space bar refuse
    // too.
    cancel->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    cancel->setFocus();
    setMinimumWidth(520);
}

// Blocks in a nested event loop until the dialog closes. Escape and closing the window end as a
// rejection and so return false.
bool AskCertificateTrust(const QString &accountName, const UntrustedCertificate &certificate, QWidget *parent)
{
    TfrmCertificatePrompt dialog(accountName, certificate, parent);
    return dialog.exec() == QDialog::Accepted;
}

// Call this once per hand-off, since a second connection would ask and answer each request twice.
// The parent must not be null: it is the context that decides the thread of the handler and ends
// the connection when destroyed.
void connectCertificatePrompt(TransferHandOff &handOff, QWidget *parent)
{
    // The prompt runs its own event loop, in which the hand-off can be destroyed. The guarded
    // pointer turns null in that case and the answer is dropped.
    QPointer<TransferHandOff> target(&handOff);
    QObject::connect(&handOff, &TransferHandOff::certificateTrustRequested, parent,
                     [target, parent](const QString &accountName, const UntrustedCertificate &certificate) {
                         // The queued call holds its own copies of the arguments, so these
                         // references stay valid for as long as the dialog is open.
                         const bool trust = AskCertificateTrust(accountName, certificate, parent);
                         if (target)
                             target->answerCertificateTrust(trust);
                     }, Qt::QueuedConnection);
}
