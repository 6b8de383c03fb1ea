#include "shell/CommandLine.h"

#include <QTest>

Q_DECLARE_METATYPE(CommandLineAction)

class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void startupArguments_data();
    void startupArguments();
    void optionWithoutValue();
    void handOverLines_data();
    void handOverLines();
    void commandLine_data();
    void commandLine();
};

void TestCommandLine::startupArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("handOver");

    QTest::newRow("none") << QStringList{} << QStringList{};
    QTest::newRow("backslash switches kept")
        << QStringList{"\\m", "mailto:a@b", "\\r"} << QStringList{"\\m", "mailto:a@b", "\\r"};
    QTest::newRow("--mailto with URL") << QStringList{"--mailto", "mailto:a@b?subject=x"}
                                       << QStringList{"\\m", "mailto:a@b?subject=x"};
    QTest::newRow("--mailto with bare address") << QStringList{"--mailto", "a@b"}
                                                << QStringList{"\\m", "mailto:a@b"};
    QTest::newRow("--open") << QStringList{"--open", "/tmp/x.eml"} << QStringList{"\\o", "/tmp/x.eml"};
    QTest::newRow("--raise and --wizard") << QStringList{"--raise", "--wizard"}
                                          << QStringList{"\\r", "\\D"};
    QTest::newRow("--profile is not handed over")
        << QStringList{"--profile", "/p", "\\D", "--profile=/q"} << QStringList{"\\D"};
    QTest::newRow("launcher passes a mailto URL") << QStringList{"MAILTO:a@b"}
                                                  << QStringList{"\\m", "MAILTO:a@b"};
    QTest::newRow("launcher passes a file URL") << QStringList{"file:///tmp/a%20b.eml"}
                                                << QStringList{"\\o", "/tmp/a b.eml"};
    QTest::newRow("value of \\o is not read as an option")
        << QStringList{"\\o", "--raise"} << QStringList{"\\o", "--raise"};
    QTest::newRow("value of \\m that is a file URL stays")
        << QStringList{"\\m", "file:///x"} << QStringList{"\\m", "file:///x"};
}

void TestCommandLine::startupArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, handOver);
    const StartupArguments parsed = ParseStartupArguments(arguments);
    QVERIFY(parsed.error.isEmpty());
    QCOMPARE(parsed.handOver, handOver);
}

void TestCommandLine::optionWithoutValue()
{
    for (const char *option : {"--profile", "--mailto", "--open"})
        QVERIFY(!ParseStartupArguments({QString::fromLatin1(option)}).error.isEmpty());
}

void TestCommandLine::handOverLines_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("nothing means restore") << QStringList{} << QStringList{"\\r"};
    QTest::newRow("blanks only mean restore") << QStringList{" ", ""} << QStringList{"\\r"};
    QTest::newRow("blank edges dropped") << QStringList{"", "\\D", " "} << QStringList{"\\D"};
    QTest::newRow("inner blank kept") << QStringList{"\\o", "", "\\r"} << QStringList{"\\o", "", "\\r"};
}

void TestCommandLine::handOverLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, lines);
    QCOMPARE(HandOverLines(arguments), lines);
}

void TestCommandLine::commandLine_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<CommandLineAction>("action");
    using A = CommandLineAction;

    QTest::newRow("empty") << QStringList{} << A{};
    QTest::newRow("mailto") << QStringList{"\\m", "mailto:x@y"} << A{A::ComposeTo, "x@y"};
    QTest::newRow("mailto prefix in any case")
        << QStringList{"\\m", "MailTo:x@y?subject=Hi"} << A{A::ComposeTo, "x@y?subject=Hi"};
    QTest::newRow("\\m last does nothing") << QStringList{"\\m"} << A{};
    QTest::newRow("\\m without mailto: does nothing") << QStringList{"\\m", "x@y"} << A{};
    QTest::newRow("\\m without mailto: leaves the next line a switch")
        << QStringList{"\\m", "\\r"} << A{A::Restore, {}};
    QTest::newRow("open file") << QStringList{"\\o", "/tmp/a.eml"} << A{A::OpenFile, "/tmp/a.eml"};
    QTest::newRow("\\o last does nothing") << QStringList{"\\o"} << A{};
    QTest::newRow("file named like a switch")
        << QStringList{"\\o", "\\D"} << A{A::OpenFile, "\\D"};
    QTest::newRow("restore") << QStringList{"\\r"} << A{A::Restore, {}};
    QTest::newRow("wizard") << QStringList{"\\D"} << A{A::ForceWizard, {}};
    QTest::newRow("\\r then \\D: last wins") << QStringList{"\\r", "\\D"} << A{A::ForceWizard, {}};
    QTest::newRow("\\D then \\r: last wins") << QStringList{"\\D", "\\r"} << A{A::Restore, {}};
    QTest::newRow("mailto then restore") << QStringList{"\\m", "mailto:x@y", "\\r"} << A{A::Restore, {}};
    QTest::newRow("switches are case-sensitive") << QStringList{"\\d", "\\R", "\\M"} << A{};
    QTest::newRow("other text ignored") << QStringList{"hello", "--x"} << A{};
}

void TestCommandLine::commandLine()
{
    QFETCH(QStringList, lines);
    QFETCH(CommandLineAction, action);
    const CommandLineAction parsed = ParseCommandLine(lines);
    QCOMPARE(parsed.kind, action.kind);
    QCOMPARE(parsed.value, action.value);
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "CommandLineTest.moc"
