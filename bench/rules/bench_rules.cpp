// Messages per second of the rule engine over 10,000 parsed messages and 50 rules, as a
// manual run evaluates them, once without and once with language conditions.
#include "rules/Rules.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <cstdio>

namespace {

QByteArray makeMessage(int i)
{
    const QByteArray n = QByteArray::number(i);
    return "From: \"Sender " + n + "\" <sender" + n + "@example" + QByteArray::number(i % 50) + ".org>\r\n"
           "To: User <user@example.com>, Other <other" + n + "@example.net>\r\n"
           "Subject: Message number " + n + " about the weekly plans\r\n"
           "X-Priority: " + QByteArray::number(1 + i % 5) + "\r\n"
           "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n"
           "Hello, this is the text of message " + n + ". We would like to talk about the plans for the "
           "coming week and the meeting on Friday afternoon with the whole team.\r\n";
}

std::vector<TRule> makeRules(bool language)
{
    std::vector<TRule> rules;
    for (int i = 0; i < 50; ++i) {
        TRule r;
        r.Id = i + 1;
        r.Order = i;
        r.Execute = RuleExecute::Manually;
        r.Action = RuleAction::Flag;
        // None of them matches, so every message runs through all 50.
        r.Conditions.emplace_back(RuleField::FromAddress, QStringLiteral("^nobody%1@example\\.(com|net)$").arg(i));
        r.Conditions.emplace_back(RuleField::Subject, QStringLiteral("never %1").arg(i));
        if (i % 5 == 0)
            r.Conditions.emplace_back(RuleField::SizeGreaterThan, QStringLiteral("100000"));
        rules.push_back(std::move(r));
    }
    if (language) {
        // A rule with a language condition first: the language is detected once per message.
        TRule r;
        r.Id = 100;
        r.Order = -1;
        r.Execute = RuleExecute::Manually;
        r.Action = RuleAction::Flag;
        r.Conditions.emplace_back(RuleField::Language, QStringLiteral("9"));
        rules.insert(rules.begin(), std::move(r));
    }
    return rules;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    constexpr int Messages = 10000;
    QList<RuleMessage> messages;
    for (int i = 0; i < Messages; ++i) {
        const QByteArray raw = makeMessage(i);
        messages << RuleMessage::parse(raw, raw.size());
    }
    for (bool language : {false, true}) {
        TRulesExec exec;
        exec.setRules(makeRules(language));
        QElapsedTimer timer;
        timer.start();
        int matched = 0;
        for (const RuleMessage &m : std::as_const(messages))
            if (exec.RunRules(RuleExecute::Manually, m).action != RuleAction::NoRule)
                ++matched;
        const double seconds = timer.nsecsElapsed() / 1e9;
        std::printf("rules: %d messages, %zu rules%s: %.0f messages/s (%d matched)\n", Messages,
                    makeRules(language).size(), language ? " with a language condition" : "",
                    Messages / seconds, matched);
    }
    return 0;
}
