// bench_preview [--count N]: the Preview Mail dialog over N messages on a server (default
// 10,000), offscreen: opening it, sorting by each column, giving every row an action and a
// double click on all rows. Prints each step's time and the peak memory.
#include "common/ProcessMemory.h"
#include "transport/PreviewMailModel.h"
#include "transport/ui/PreviewMailDialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include <cstdio>

namespace {

THeaderList serverHeaders(int count)
{
    THeaderList headers;
    headers.reserve(count);
    const QDateTime start = QDateTime::currentDateTime();
    for (int i = 0; i < count; ++i) {
        THeaderData h;
        h.FromText = QStringLiteral("Sender %1 <sender%1@example.org>").arg((i * 7919) % count);
        h.ToText = QStringLiteral("ann@example.org\nbob@example.org");
        h.SubjectText = QStringLiteral("Subject number %1 of the preview").arg((i * 104729) % count);
        h.Size = 1000 + (i * 613) % 2000000;
        h.Date = start.addSecs(-i * 37);
        h.Action = TTransferAction(i % 5);
        headers.append(h);
    }
    return headers;
}

void report(const char *step, QElapsedTimer &clock)
{
    std::printf("%-34s %8.1f ms\n", step, double(clock.nsecsElapsed()) / 1e6);
    clock.restart();
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int count = 10000;
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--count"));
    if (at > 0 && at + 1 < args.size())
        count = std::max(1, args.at(at + 1).toInt());

    THeaderList headers = serverHeaders(count);
    std::printf("messages on the server: %d\n", count);
    QElapsedTimer clock;
    clock.start();
    TfrmSelectMail dialog(headers);
    dialog.show();
    QCoreApplication::processEvents();
    report("open and show", clock);

    auto *grid = dialog.findChild<QTableView *>(QStringLiteral("gridOk"));
    for (int column = 0; column < PreviewMailModel::ColumnCount; ++column) {
        grid->horizontalHeader()->setSortIndicator(column, Qt::AscendingOrder);
        QCoreApplication::processEvents();
    }
    report("sort by each of the 6 columns", clock);

    grid->selectAll();
    dialog.findChild<QPushButton *>(QStringLiteral("btnKeep"))->click();
    QCoreApplication::processEvents();
    report("select all, Keep", clock);

    const QPoint centre = grid->visualRect(grid->model()->index(0, PreviewMailModel::ColSubject)).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, centre);
    QCoreApplication::processEvents();
    report("double click on all rows", clock);

    std::printf("peak memory %lld KiB\n", static_cast<long long>(korvo::bench::PeakKiB()));
    return headers.first().Action == TTransferAction::taKeep ? 1 : 0;
}
