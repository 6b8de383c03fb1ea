// The folder tree window: new, rename, move and delete folder as the user answers the
// questions, and what the tables and directories hold afterwards.
#include "common/StoreFixture.h"

#include "store/ui/FolderItems.h"
#include "store/ui/FoldersWindow.h"
#include "store/ui/SelectFolders.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QInputDialog>
#include <QMessageBox>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>

namespace {

// Answers every modal window that comes up while an action runs: the name dialogs get the
// text, the folder chooser the folder, questions Yes; errors are recorded and closed.
class ModalAnswers : public QObject
{
public:
    QString text;
    int folder = -1;
    QStringList errors;

    ModalAnswers()
    {
        connect(&m_timer, &QTimer::timeout, this, &ModalAnswers::answer);
        m_timer.start(10);
    }

private:
    void answer()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *input = qobject_cast<QInputDialog *>(modal)) {
            input->setTextValue(text);
            input->accept();
        } else if (auto *chooser = qobject_cast<TfrmSelectFolders *>(modal)) {
            auto *tree = chooser->findChild<QTreeView *>("vstFolders");
            const auto *model = static_cast<QStandardItemModel *>(tree->model());
            tree->setCurrentIndex(folder == RootFolderId ? model->index(0, 0) : FolderItems::Find(*model, folder)->index());
            chooser->accept();
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            if (box->icon() == QMessageBox::Critical)
                errors << box->text();
            if (QAbstractButton *yes = box->button(QMessageBox::Yes))
                yes->click();
            else
                box->button(QMessageBox::Ok)->click();
        }
    }

    QTimer m_timer;
};

} // namespace

class TestFoldersWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void newFolder_data();
    void newFolder();
    void renameTakesSubFolders();
    void moveToTopLevel();
    void deleteTakesRowsAndFiles();
    void requiredFoldersStay();
    void contactsPanelKeepsItsPlace();

private:
    // Deleted folders go to the trash of this data folder, not the user's.
    QTemporaryDir m_dataHome;

    static void focus(TfrmFolders &window, int folderId)
    {
        auto *tree = window.findChild<QTreeView *>("vstFolders");
        const auto *model = static_cast<QStandardItemModel *>(tree->model());
        tree->setCurrentIndex(folderId == RootFolderId ? model->index(0, 0) : FolderItems::Find(*model, folderId)->index());
    }
    static void run(TfrmFolders &window, const char *action)
    {
        window.findChild<QAction *>(action)->trigger();
    }
};

void TestFoldersWindow::initTestCase()
{
    QVERIFY(m_dataHome.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome.path()));
}

void TestFoldersWindow::newFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("error");
    QTest::newRow("under the top") << "Work" << "Work\\" << "";
    QTest::newRow("backslash refused") << "A\\B" << "" << "A name can not have the character \"\\\"";
    QTest::newRow("slash refused") << "A/B" << "" << "A name can not have the character \"/\"";
    QTest::newRow("dot dot refused") << ".." << "" << "Invalid folder path";
    QTest::newRow("same name but for case") << "old" << "" << "There is allready a folder with this name";
}

void TestFoldersWindow::newFolder()
{
    QFETCH(QString, name);
    QFETCH(QString, path);
    QFETCH(QString, error);
    StoreFixture s;
    s.dm->EnsureFolder("Old\\");
    const int before = s.dm->folderList().size();
    TfrmFolders window(*s.dm);
    focus(window, RootFolderId);
    ModalAnswers answers;
    answers.text = name;
    run(window, "acNew");
    if (error.isEmpty()) {
        QVERIFY(answers.errors.isEmpty());
        QVERIFY(s.dm->folderIdOfPath(path) >= 0);
        QVERIFY(QDir(s.dm->folderDirectory(s.dm->folderIdOfPath(path))).exists());
    } else {
        QCOMPARE(answers.errors, QStringList{error});
        QCOMPARE(s.dm->folderList().size(), before);
    }
}

void TestFoldersWindow::renameTakesSubFolders()
{
    StoreFixture s;
    s.dm->EnsureFolder("A\\");
    const int b = s.dm->EnsureFolder("A\\B\\");
    const int x = s.dm->EnsureFolder("A\\B\\x\\");
    const qint64 id = s.dm->StoreMessage(StoreFixture::message("kept"), x, MailStatus::Unread, 0);
    TfrmFolders window(*s.dm);
    focus(window, b);
    ModalAnswers answers;
    answers.text = "C";
    run(window, "acRename");
    QVERIFY(answers.errors.isEmpty());
    QCOMPARE(s.dm->folderById(b)->Path, QString("A\\C\\"));
    QCOMPARE(s.dm->folderById(x)->Path, QString("A\\C\\x\\"));
    QVERIFY(QDir(s.mailPath() + "A/C/x").exists());
    QVERIFY(!QDir(s.mailPath() + "A/B").exists());
    QVERIFY(QFile::exists(s.dm->messageFilePath(*s.dm->LocateMessage(id))));
    s.verifyStore();
}

void TestFoldersWindow::moveToTopLevel()
{
    StoreFixture s;
    s.dm->EnsureFolder("A\\");
    const int b = s.dm->EnsureFolder("A\\B\\");
    s.dm->StoreMessage(StoreFixture::message("kept"), b, MailStatus::Unread, 0);
    TfrmFolders window(*s.dm);
    focus(window, b);
    ModalAnswers answers;
    answers.folder = RootFolderId;
    run(window, "acMove");
    QVERIFY(answers.errors.isEmpty());
    QCOMPARE(s.dm->folderById(b)->Path, QString("B\\"));
    QVERIFY(QDir(s.mailPath() + "B").exists());
    s.verifyStore();
    // Into itself it cannot go.
    const int c = s.dm->EnsureFolder("B\\C\\");
    answers.folder = c;
    run(window, "acMove");
    QCOMPARE(answers.errors, QStringList{"Failed to move directory"});
    QCOMPARE(s.dm->folderById(b)->Path, QString("B\\"));
}

void TestFoldersWindow::deleteTakesRowsAndFiles()
{
    StoreFixture s;
    const int a = s.dm->EnsureFolder("A\\");
    const int b = s.dm->EnsureFolder("A\\B\\");
    const qint64 id = s.dm->StoreMessage(StoreFixture::message("gone"), b, MailStatus::Unread, 0);
    TfrmFolders window(*s.dm);
    focus(window, a);
    ModalAnswers answers;
    run(window, "acDelete");
    QVERIFY(answers.errors.isEmpty());
    QVERIFY(!s.dm->folderById(a));
    QVERIFY(!s.dm->folderById(b));
    QVERIFY(!s.dm->LocateMessage(id));
    QVERIFY(!QDir(s.mailPath() + "A").exists());
    QVERIFY(!QDir(s.mailPath() + "A.~del").exists());
    s.verifyStore();
}

void TestFoldersWindow::requiredFoldersStay()
{
    StoreFixture s;
    TfrmFolders window(*s.dm);
    for (const RequiredFolder &r : TReqFolder) {
        focus(window, s.dm->folderIdOfPath(r.path));
        QVERIFY(window.findChild<QAction *>("acOpen")->isEnabled());
        QVERIFY(!window.findChild<QAction *>("acDelete")->isEnabled());
        QVERIFY(!window.findChild<QAction *>("acRename")->isEnabled());
        QVERIFY(!window.findChild<QAction *>("acMove")->isEnabled());
    }
}

void TestFoldersWindow::contactsPanelKeepsItsPlace()
{
    StoreFixture s;
    QTemporaryDir profile;
    const QString folder = profile.path() + u'/';
    auto open = [&](std::unique_ptr<TfrmFolders> &window) {
        window = std::make_unique<TfrmFolders>(*s.dm);
        auto *panel = new QWidget;
        panel->setObjectName("pnlContacts");
        window->setContactsPanel(panel, folder);
        window->resize(200, 600);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    };
    std::unique_ptr<TfrmFolders> window;
    open(window);
    auto *shown = window->findChild<QCheckBox *>("cbShowContacts");
    auto *panel = window->findChild<QWidget *>("pnlContacts");
    QVERIFY(shown->isChecked());
    QVERIFY(panel->isVisible());
    QCOMPARE(window->findChild<QSplitter *>()->sizes().value(1), 230);

    // Hidden, only the box stays: the panel, its search box and the splitter handle go.
    QTest::mouseClick(shown, Qt::LeftButton, {}, QPoint(4, shown->height() / 2));
    QVERIFY(!panel->isVisible());
    QVERIFY(!window->findChild<QSplitter *>()->handle(1)->isVisible());
    window.reset();

    open(window);
    shown = window->findChild<QCheckBox *>("cbShowContacts");
    QVERIFY(!shown->isChecked());
    QVERIFY(!window->findChild<QWidget *>("pnlContacts")->isVisible());
    shown->click();
    QVERIFY(window->findChild<QWidget *>("pnlContacts")->isVisible());
    QCOMPARE(window->findChild<QSplitter *>()->sizes().value(1), 230);
}

QTEST_MAIN(TestFoldersWindow)
#include "tst_folderswindow.moc"
