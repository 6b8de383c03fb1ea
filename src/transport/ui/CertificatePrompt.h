#pragma once

#include "transport/MailConnection.h"

#include <QDialog>

class TransferHandOff;

// Asks whether to trust a server's certificate that no CA vouches for ("Trust this
// certificate" / "Cancel"). Everything shown comes from the server and is shown as plain text.
class TfrmCertificatePrompt : public QDialog
{
    Q_OBJECT
public:
    TfrmCertificatePrompt(const QString &accountName, const UntrustedCertificate &certificate,
                          QWidget *parent = nullptr);
};

// Shows the prompt; true when the user trusts the certificate. Main thread only.
bool AskCertificateTrust(const QString &accountName, const UntrustedCertificate &certificate,
                         QWidget *parent = nullptr);

// Answers every certificate question of the hand-off with the prompt, on parent's (the main) thread.
void connectCertificatePrompt(TransferHandOff &handOff, QWidget *parent);
