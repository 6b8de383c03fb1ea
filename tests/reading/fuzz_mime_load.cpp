// libFuzzer target: any bytes as a message file, through every read a window makes.
#include "reading/MIMEMessage.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

namespace {

void walk(const TMailPart &part)
{
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    part.DecodeToStream(stream);
    (void)part.DecodeText();
    for (int i = 0; i < part.childCount(); ++i)
        walk(*part.child(i));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    TMIMEMessage message;
    message.LoadFromData(bytes, TMIMEMessage::LoadScope::HeadersOnly);
    message.LoadFromData(bytes);
    (void)message.GetPlainText();
    (void)message.GetHtmlText();
    (void)message.attachments(true);
    (void)message.attachments(false);
    (void)message.inlineImages();
    (void)message.ExpandReceiptText(QStringLiteral("%%TO_NAME_ADDRESS%% %%DATE_TIME%%"));
    walk(message.root());
    return 0;
}
