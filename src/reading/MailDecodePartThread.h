#pragma once

#include "reading/MailPart.h"

#include <QThread>

class QIODevice;

// Decodes one part into a stream in the background (zip attachments whose entries are
// listed). The thread reads the part's body without copying it; the owning `TMIMEMessage`
// stops and joins it before the parts change or go. It never touches a window: completion
// is the queued signal `partDecoded`.
class TMailDecodePartThread : public QThread
{
    Q_OBJECT

public:
    TMailDecodePartThread(MailBody body, TMailPart::TransferEncoding encoding, QIODevice *stream);

signals:
    // Emitted once the whole body is written and the stream is back at its start; never
    // after a request to stop.
    void partDecoded(QIODevice *stream);

protected:
    void run() override;

private:
    MailBody m_body;
    TMailPart::TransferEncoding m_encoding;
    QIODevice *m_stream;
};
