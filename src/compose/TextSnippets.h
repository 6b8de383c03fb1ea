#pragma once

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

class ISignatureRules;

// One row of Texts. `text` is held as an editor shows it (see editorTextOfStored), which
// is also how it is inserted: without the stored text's final line break.
struct TextSnippet
{
    int id = -1;
    int signatureId = -1;
    int ruleId = -1;
    QString name;
    int usageCount = 0;
    QString text;
    QStringList files;
};

// Every text in ID order. Throws KorvoError.
QList<TextSnippet> loadTextSnippets(const QSqlDatabase &db);
std::optional<TextSnippet> locateTextSnippet(const QSqlDatabase &db, int id);
// The text whose name is exactly this one.
std::optional<TextSnippet> textSnippetByName(const QSqlDatabase &db, const QString &name);

// True when another text (not `exceptId`) has this name (sameItemName).
bool textNameTaken(const QSqlDatabase &db, const QString &name, int exceptId);
// Inserts the text (id -1: it then gets its new id, usage 0) or changes its row, leaving
// UsageCount as it is. Throws KorvoError.
void saveTextSnippet(const QSqlDatabase &db, TextSnippet &snippet);
// Adds each text's uses (by ID) to its UsageCount, in one transaction; texts deleted
// meanwhile are left out. Throws KorvoError.
void addTextUsage(const QSqlDatabase &db, const QHash<int, int> &uses);

// What decides which texts a signature/text window offers.
struct TextOffer
{
    bool showAll = false;
    // A reply or forward: a text bound to a rule is offered when the rule matches the
    // source message. For new mail it is offered while its signature is the current one.
    bool hasSource = false;
    int currentSignatureId = -1;
    // Asked only when there is a source message.
    ISignatureRules *rules = nullptr;
};
bool isTextOffered(const TextSnippet &snippet, const TextOffer &offer);

// One line of the window's text list: `number` 1 to 9 for the most used texts (0 for the
// rest), which Ctrl+1 ... Ctrl+9 insert.
struct TextListEntry
{
    int id = -1;
    int number = 0;
    int sortCount = 0;
    QString name;
};

inline constexpr int NumberedTexts = 9;

// The offered texts: the nine most used first (by UsageCount, highest first, equal counts
// by name), numbered 1 to 9; then every other offered text by name.
QList<TextListEntry> buildTextList(const QList<TextSnippet> &snippets, const TextOffer &offer);
