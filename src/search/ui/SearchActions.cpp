#include "search/ui/SearchActions.h"

#include "search/FindRun.h"
#include "search/MailIndexer.h"
#include "search/ui/FindWindow.h"
#include "shell/SysVar.h"
#include "shell/ui/MainWindow.h"
#include "store/DM.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>

namespace {

// How long typing must pause before the search box searches.
constexpr int QuickSearchPauseMs = 400;

// The search box: a search over every folder through the index, as the user types.
void addQuickSearch(TfrmMain &frmMain, TDM1 &dm, const Settings &settings, MailIndexer *indexer,
                    const std::function<void(int)> &openFolder)
{
    // In the menu bar's corner, where it stays in sight however narrow the strip is.
    auto *edit = new QLineEdit(frmMain.menuBar());
    edit->setObjectName(QStringLiteral("edQuickSearch"));
    edit->setAccessibleName(QStringLiteral("Search all folders"));
    edit->setPlaceholderText(QStringLiteral("Search all folders"));
    edit->setClearButtonEnabled(true);
    edit->setMinimumWidth(220);
    frmMain.menuBar()->setCornerWidget(edit, Qt::TopRightCorner);

    auto *pause = new QTimer(edit);
    pause->setSingleShot(true);
    pause->setInterval(QuickSearchPauseMs);
    auto *run = new FindRun(dm, edit);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, run, [run] { run->cancelAndWait(); });
    const auto search = [edit, run, indexer, &settings, pause] {
        if (edit->text().trimmed().isEmpty())
            return;
        // The newer words win: a running search stops, and this one waits another pause;
        // so does one that comes before the index is ready.
        if (run->isRunning() || !indexer->isReady()) {
            run->Cancel();
            pause->start();
            return;
        }
        run->startQuick(edit->text(), settings.Find.MaxResult, &indexer->index());
    };
    QObject::connect(edit, &QLineEdit::textEdited, pause, qOverload<>(&QTimer::start));
    QObject::connect(pause, &QTimer::timeout, edit, search);
    QObject::connect(edit, &QLineEdit::returnPressed, edit, [pause, search] {
        pause->stop();
        search();
    });
    QObject::connect(run, &FindRun::finished, edit, [edit, &dm, openFolder, &frmMain](const FindRunResult &result) {
        if (result.outcome.cancelled)
            return;
        frmMain.statusBar()->showMessage(result.error.isEmpty()
                                                 ? QStringLiteral("Found %1").arg(result.outcome.hits.size())
                                                 : result.error,
                                         5000);
        if (result.error.isEmpty() && openFolder) {
            openFolder(dm.requiredFolderId(RequiredFolderKind::SearchResult));
            // The folder window comes to the front; typing goes on in the box.
            frmMain.activateWindow();
            edit->setFocus();
        }
    });
}

} // namespace

MailIndexer *installFind(TfrmMain &frmMain, TDM1 &dm, const Settings &settings, std::function<void(int)> openFolder)
{
    auto *indexer = new MailIndexer(dm, &frmMain);
    QObject::connect(indexer, &MailIndexer::progress, &frmMain, [&frmMain](int done, int total) {
        if (total > 0 && done < total)
            frmMain.statusBar()->showMessage(QStringLiteral("Indexing mail: %1 of %2").arg(done).arg(total), 2000);
    });
    QObject::connect(indexer, &MailIndexer::failed, &frmMain, [&frmMain](const QString &error) {
        frmMain.statusBar()->showMessage(QStringLiteral("The search index could not be updated: %1").arg(error), 10000);
    });
    // The data module goes right after the event loop ends; the workers end first.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, indexer, [indexer] { indexer->Stop(); });
    indexer->Start();
    frmMain.hooks().find = [&frmMain, &dm, &settings, indexer, openFolder] {
        auto *window = new TfrmFind(dm, settings, indexer, openFolder, &frmMain);
        window->show();
    };
    addQuickSearch(frmMain, dm, settings, indexer, openFolder);
    frmMain.updateActions();
    return indexer;
}
