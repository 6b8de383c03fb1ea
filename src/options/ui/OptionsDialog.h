#pragma once

#include "options/OptionsLists.h"
#include "shell/FlatSysVarManager.h"

#include <QDialog>

class IWindowFactory;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSoundEffect;
class QSpinBox;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TDM1;
struct Settings;

// TfrmOptions, "Options": the program's preferences on eleven pages. The bound controls
// are read from SysVar.ini on opening and written back on OK; the lists of the settings
// database are changed in memory and written on OK, except deletions, fonts, the receipt
// text, downloads and database switches, which take effect at once.
class TfrmOptions : public QDialog
{
    Q_OBJECT
public:
    enum Page { General, Receive, MailView, Compose, Signatures, Texts, Spelling, Spam, Blacklists, Network, Database };

    // windows: the main window, for the menu theme and the folder tree (may be null).
    TfrmOptions(Settings &settings, TDM1 &dm, IWindowFactory *windows, QWidget *parent = nullptr);

    void showPage(Page page);
    Page currentPage() const;

    void accept() override;

private:
    QWidget *newPage(Page page, const QString &title, const char *name);
    void createGeneralPage();
    void createReceivePage();
    void createMailViewPage();
    void createComposePage();
    void createSignaturesPage();
    void createTextsPage();
    void createSpellingPage();
    void createSpamPage();
    void createBlacklistsPage();
    void createNetworkPage();
    void createDatabasePage();

    QCheckBox *boundCheck(QWidget *page, const QString &caption, const char *name, const char *field);
    QComboBox *boundCombo(QWidget *page, const QStringList &items, const char *name, const char *field);
    QSpinBox *boundSpin(QWidget *page, int min, int max, const char *name, const char *field);
    QLineEdit *boundEdit(QWidget *page, const char *name, const char *field);
    QPushButton *button(QWidget *page, const QString &caption, const char *name);

    void loadLists();
    void fillSignatures();
    void fillTexts();
    void fillLanguages();
    void fillBlacklists();
    void updateButtons();
    void showDefaultMailClient();
    void showFonts();

    // OK and "Apply changes now.": every pending change stored. False (after saying why)
    // when something could not be written.
    bool save();
    bool saveBoundControls();

    void btnSigMoveClick(int step);
    void btnSigDeleteClick();
    void btnSigEditClick(bool isNew);
    void btnTextEditClick(bool isNew);
    void btnTextDeleteClick();
    void btnDownloadClick();
    void btnBlNewClick();
    void btnBlEditClick();
    void btnBlDeleteClick();
    void btnFontClick(bool fixed);
    void btnEditReceiptClick();
    void btnBrowseMailPathClick();
    void btnApplyNowClick();
    void btnCreateDbClick();
    void btnHelpClick();
    void closeResizableWindows();
    bool switchDatabase(const QString &folder);

    Settings &m_settings;
    TDM1 &m_dm;
    IWindowFactory *m_windows;
    TFlatSysVarManager m_bindings;
    SignatureChanges m_signatures;
    QList<TextRow> m_texts;
    BlacklistChanges m_blacklists;
    bool m_updatingLists = false;

    QListWidget *m_lstPages;
    QStackedWidget *m_pages;

    QComboBox *m_cbMenuTheme = nullptr;
    QLabel *m_lblDefaultClient = nullptr;
    QCheckBox *m_cbEvery = nullptr;
    QSpinBox *m_edMinutes = nullptr;
    QLabel *m_lblMinutes = nullptr;
    QLineEdit *m_edSoundFile = nullptr;
    QPushButton *m_btnPlaySound = nullptr;
    QSoundEffect *m_soundEffect = nullptr;
    QLineEdit *m_edFixedFont = nullptr;
    QLineEdit *m_edVariableFont = nullptr;
    QTreeWidget *m_vstSignatures = nullptr;
    QPushButton *m_btnSigUp = nullptr;
    QPushButton *m_btnSigDown = nullptr;
    QPushButton *m_btnSigEdit = nullptr;
    QPushButton *m_btnSigDelete = nullptr;
    QTreeWidget *m_vstTexts = nullptr;
    QPushButton *m_btnTextEdit = nullptr;
    QPushButton *m_btnTextDelete = nullptr;
    QTreeWidget *m_vstLanguages = nullptr;
    QPushButton *m_btnDownload = nullptr;
    QPlainTextEdit *m_memAccepted = nullptr;
    QTreeWidget *m_vstBlacklists = nullptr;
    QPushButton *m_btnBlEdit = nullptr;
    QPushButton *m_btnBlDelete = nullptr;
    QLineEdit *m_edMailPath = nullptr;
};

class TfrmMain;
// `ShowOptionsPage`: the dialog, modal, on the given page; then the settings are read again,
// whichever button closed it. True when it was closed with OK.
bool ShowOptionsPage(TfrmMain &frmMain, TDM1 &dm, Settings &settings, TfrmOptions::Page page);
// Sets the main window's "Options".
void installOptions(TfrmMain &frmMain, TDM1 &dm, Settings &settings);
