#pragma once

#include "compose/Signatures.h"
#include "compose/TextSnippets.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ISigTextComposer;
class QCheckBox;
class QTreeWidget;
class SignatureTextWindows;
class TDM1;
class TRulesExec;
struct Settings;

// TfrmSelectSigText: the one window through which signatures and texts go into the
// composer that was active last. Its text list numbers the nine most used texts for
// Ctrl+1 ... Ctrl+9; how often each text was inserted here is added to its usage count
// when the window goes.
class TfrmSelectSigText : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmSelectSigText(SignatureTextWindows &owner);
    ~TfrmSelectSigText() override;

    // Opening for a composer: its language, its current signature and, for a reply or
    // forward, the rules asked about the source message (null for new mail).
    void Open(int language, int currentSignatureId, std::unique_ptr<ISignatureRules> sourceRules);
    int currentSignatureId() const { return m_currentSignatureId; }

    // Ctrl+n: the entry numbered n goes into the current composer; false when there is none.
    bool insertTextNumber(int number);
    const QList<TextListEntry> &textList() const { return m_texts; }
    void refreshTexts();
    void refreshSignatures();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void createControls();
    void FillSignatures();
    void FillTexts();
    void insertSelectedSignature();
    void insertSelectedText();
    void writeUsage(bool showErrors);
    void showError(const QString &text);

    SignatureTextWindows &m_owner;
    int m_language = 0;
    int m_currentSignatureId = -1;
    std::unique_ptr<ISignatureRules> m_sourceRules;
    QList<Signature> m_signatures;
    QList<TextListEntry> m_texts;
    // Uses in this window by text ID; kept apart from the list, which is rebuilt.
    QHash<int, int> m_uses;

    QTreeWidget *vstSignatures = nullptr;
    QTreeWidget *vstTexts = nullptr;
    QCheckBox *cbShowAll = nullptr;
};

// The signature/text window of the program and the composers it serves: which composer
// was active last, when the window opens, follows and closes, and the signatures the
// composers open with. Main thread; composers are held as guarded pointers, so one that
// went is never called.
class SignatureTextWindows : public QObject
{
    Q_OBJECT
public:
    // "Edit..." in the window: the options dialog on its Signatures (texts false) or Texts page.
    using OptionsPageOpener = std::function<void(QWidget *parent, bool texts)>;

    SignatureTextWindows(TDM1 &dm, const Settings &settings, std::shared_ptr<TRulesExec> rules);
    ~SignatureTextWindows() override;

    TDM1 &dm() const { return m_dm; }
    // The data module's rule engine, which chooses the signatures.
    const std::shared_ptr<TRulesExec> &rules() const { return m_rules; }
    void setOptionsPageOpener(OptionsPageOpener opener) { m_optionsPage = std::move(opener); }
    const OptionsPageOpener &optionsPageOpener() const { return m_optionsPage; }

    // The signature a composer opens with: for a message answered or forwarded the one its
    // rules choose (with the language of the composer's text), else the default one.
    std::optional<Signature> openingSignature(qint64 sourceMailId, int language);

    // A composer filled and shown: it becomes the current one, and the window is opened
    // for it, shown when it was open when the last composer closed.
    void composerOpened(ISigTextComposer *composer);
    void composerActivated(ISigTextComposer *composer);
    // Records whether the window is open and closes it when no other composer of this one's
    // kind is open.
    void composerClosed(ISigTextComposer *composer);
    // "Signature/Text": the window for this composer, shown and focused.
    void showFor(ISigTextComposer *composer);
    // Ctrl+1 ... Ctrl+9 in a composer.
    bool insertTextNumber(ISigTextComposer *composer, int number);
    // The texts of the window for a composer's completion list, in list order.
    QList<TextListEntry> textEntries(ISigTextComposer *composer);
    void refreshTexts();

    // The composer the window inserts into; null when it went.
    ISigTextComposer *currentComposer() const;
    TfrmSelectSigText *window() const { return m_window; }

private:
    struct Composer
    {
        QPointer<QWidget> widget;
        ISigTextComposer *composer = nullptr;
    };
    void openWindowFor(ISigTextComposer *composer, bool show);
    std::unique_ptr<ISignatureRules> rulesForSource(qint64 sourceMailId, int language);
    void forgetClosedComposers();
    bool isOpen(ISigTextComposer *composer) const;

    TDM1 &m_dm;
    const Settings &m_settings;
    std::shared_ptr<TRulesExec> m_rules;
    OptionsPageOpener m_optionsPage;
    QList<Composer> m_composers;
    Composer m_current;
    ISigTextComposer *m_openedFor = nullptr;
    QPointer<TfrmSelectSigText> m_window;
};
