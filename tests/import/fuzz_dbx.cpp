// Feeds arbitrary bytes as an Outlook Express folder file: the reader must stay inside the
// bytes, end on any loop, and hand on only messages it could read to their end.
#include "import/OEFolderReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int handedOn = 0;
    TOEImporter reader([&handedOn](const QByteArray &message, bool) {
        if (message.isEmpty() || !message.endsWith("\r\n"))
            std::abort();
        ++handedOn;
        return true;
    });
    reader.openData(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    // Only messages read to the end of their chain are handed on, each once.
    if (handedOn > reader.messageCount())
        std::abort();
    return 0;
}
