// Feeds arbitrary bytes as a mailbox file, read as each kind: the splitter must read the
// whole input and hand on no more bytes than it holds.
#include "import/MboxReader.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (MboxKind kind : {MboxKind::Detect, MboxKind::Mboxo, MboxKind::Mboxrd, MboxKind::Mboxcl2}) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        MboxReader reader(buffer, kind);
        if (!reader.isMailbox())
            continue;
        QByteArray message;
        qint64 total = 0;
        while (reader.next(&message))
            total += message.size();
        if (total > qint64(size) || reader.position() != qint64(size))
            std::abort();
    }
    return 0;
}
