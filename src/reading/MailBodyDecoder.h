#pragma once

#include "reading/MailPart.h"

#include <QByteArray>

#include <functional>

// Decodes a part's body by its transfer encoding as one stream: base64 groups and
// quoted-printable soft breaks may run across line ends. Used by the part itself and by the
// background decode thread.
namespace MailBodyDecoder {

// `keepGoing` is asked before each line and stops the decode when it says no (an empty one
// never stops it, and base64 is then read in large pieces rather than by lines); `flush` gets
// the decoded bytes whenever they pass a chunk size and once at the end, and may take them.
// Returns false when the decode was stopped.
bool decode(const MailBody &body, TMailPart::TransferEncoding encoding, const std::function<bool()> &keepGoing,
            const std::function<void(QByteArray &)> &flush);

} // namespace MailBodyDecoder
