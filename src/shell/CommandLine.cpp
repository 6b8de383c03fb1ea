#include "shell/CommandLine.h"

#include <QUrl>

namespace {

const QString MailtoPrefix = QStringLiteral("mailto:");

bool StartsWithMailto(const QString &text)
{
    return text.left(MailtoPrefix.size()).toLower() == MailtoPrefix;
}

} // namespace

StartupArguments ParseStartupArguments(const QStringList &arguments)
{
    StartupArguments result;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        const bool hasValue = i + 1 < arguments.size();
        if (arg == QLatin1String("--profile") || arg == QLatin1String("--mailto")
            || arg == QLatin1String("--open")) {
            if (!hasValue) {
                result.error = QStringLiteral("Option %1 needs a value.").arg(arg);
                return result;
            }
            const QString value = arguments.at(++i);
            if (arg == QLatin1String("--mailto")) {
                // Desktop launchers pass the whole URL; a bare address is accepted too.
                result.handOver << QStringLiteral("\\m")
                                << (StartsWithMailto(value) ? value : MailtoPrefix + value);
            } else if (arg == QLatin1String("--open")) {
                result.handOver << QStringLiteral("\\o") << value;
            }
        } else if (arg.startsWith(QLatin1String("--profile="))) {
            // Read by ProfileFolder; nothing to hand over.
        } else if ((arg == QLatin1String("\\m") || arg == QLatin1String("\\o")) && hasValue) {
            // The switch's value goes over as it is, whatever it looks like.
            result.handOver << arg << arguments.at(++i);
        } else if (StartsWithMailto(arg)) {
            // What a desktop launcher passes for a mailto: link.
            result.handOver << QStringLiteral("\\m") << arg;
        } else if (arg.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
            result.handOver << QStringLiteral("\\o") << QUrl(arg).toLocalFile();
        } else if (arg == QLatin1String("--raise")) {
            result.handOver << QStringLiteral("\\r");
        } else if (arg == QLatin1String("--wizard")) {
            result.handOver << QStringLiteral("\\D");
        } else {
            result.handOver << arg;
        }
    }
    return result;
}

QStringList HandOverLines(const QStringList &arguments)
{
    QStringList lines = arguments;
    while (!lines.isEmpty() && lines.first().trimmed().isEmpty())
        lines.removeFirst();
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        lines << QStringLiteral("\\r");
    return lines;
}

CommandLineAction ParseCommandLine(const QStringList &lines)
{
    CommandLineAction action;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        const bool hasNext = i + 1 < lines.size();
        if (line == QLatin1String("\\m") && hasNext && StartsWithMailto(lines.at(i + 1))) {
            action = {CommandLineAction::ComposeTo, lines.at(++i).mid(MailtoPrefix.size())};
        } else if (line == QLatin1String("\\o") && hasNext) {
            // The path is taken as it is, even when it looks like a switch.
            action = {CommandLineAction::OpenFile, lines.at(++i)};
        } else if (line == QLatin1String("\\r")) {
            action = {CommandLineAction::Restore, {}};
        } else if (line == QLatin1String("\\D")) {
            action = {CommandLineAction::ForceWizard, {}};
        }
    }
    return action;
}
