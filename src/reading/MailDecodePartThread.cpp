#include "reading/MailDecodePartThread.h"

#include "reading/MailBodyDecoder.h"

#include <QIODevice>

TMailDecodePartThread::TMailDecodePartThread(MailBody body, TMailPart::TransferEncoding encoding, QIODevice *stream)
    : m_body(std::move(body)), m_encoding(encoding), m_stream(stream)
{
}

void TMailDecodePartThread::run()
{
    const bool complete = MailBodyDecoder::decode(
        m_body, m_encoding, [this] { return !isInterruptionRequested(); },
        [this](QByteArray &chunk) {
            if (!isInterruptionRequested())
                m_stream->write(chunk);
        });
    if (!complete || isInterruptionRequested())
        return;
    if (!m_stream->isSequential())
        m_stream->seek(0);
    emit partDecoded(m_stream);
}
