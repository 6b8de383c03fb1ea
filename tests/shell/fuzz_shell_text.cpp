// Feeds arbitrary text to the parsers that read what users and other programs wrote: the
// settings file, address texts, link texts, resolver lines and text to wrap.
#include "shell/Diverse.h"
#include "shell/IniFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = decodeProfileText(bytes);

    IniFile ini;
    ini.parse(text);
    for (const QString &section : ini.sections()) {
        ini.readInteger(section, QStringLiteral("Port"), 0);
        ini.readBool(section, QStringLiteral("On"), false);
    }
    ini.writeString(QStringLiteral("General"), QStringLiteral("ShowTipOfDay"), text.left(64));
    ini.removeKey(QStringLiteral("General"), QStringLiteral("ShowTipOfDay"));
    IniFile again;
    again.parse(ini.text());

    const NameAndAddress split = SplitAddress(text);
    JoinAddress(split.name, split.address);
    DisplayAddress(text);
    IsValidAddress(text);
    WebAddress(text);
    IsIPv4Address(text);
    StripQuotes(text);
    TextBetween(text, u'"');
    WrapText(text, size > 0 ? int(data[0] % 100) - 80 : 0);
    return 0;
}
