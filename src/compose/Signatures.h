#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <optional>
#include <utility>

// One row of Signatures. `text` is held as an editor shows it: lines separated by "\n",
// without the line break the stored text ends with.
struct Signature
{
    int id = -1;
    int priority = 0;
    int ruleId = -1;
    int col = 1;
    int row = 1;
    QString text;
    QString name;
    bool isDefault = false;
};

// The rules of the "Select signature/text" moment asked about one message: what chooses a
// signature for a reply and which texts a window offers. The rule engine provides the one
// used by the program (MessageSignatureRules); tests give their own.
class ISignatureRules
{
public:
    virtual ~ISignatureRules() = default;
    // Forgets what earlier questions found, so each rule is evaluated once per choice.
    virtual void ResetRuleCache() = 0;
    // True when the rule with this Id matches the message; -1 and unknown ids never match.
    virtual bool ruleMatches(int ruleId) = 0;
};

// Stored texts end every line with CR LF; editors separate lines by "\n" alone. A stored
// text loses its final line break on the way in and gets one on the way out.
QString editorTextOfStored(const QString &stored);
QString storedTextOfEditor(const QString &text);

// Names of signatures and texts are compared without regard to case, in every script
// (the database's own NOCASE knows only ASCII letters): sameItemName for uniqueness,
// compareItemNames for list order, where names that differ only in case follow by code.
bool sameItemName(const QString &a, const QString &b);
int compareItemNames(const QString &a, const QString &b);

// Every signature in the table's order (Priority, then ID). Throws KorvoError.
QList<Signature> loadSignatures(const QSqlDatabase &db);
std::optional<Signature> locateSignature(const QSqlDatabase &db, int id);

// `DefaultSignatureId`: the first signature marked Default, else the first signature, else -1.
int DefaultSignatureId(const QSqlDatabase &db);
// `SignatureForMessage`: the first signature (in table order) whose rule matches the message
// the rules were made for; DefaultSignatureId when none does.
int SignatureForMessage(const QSqlDatabase &db, ISignatureRules &rules);

// True when another signature (not `exceptId`) has this name (sameItemName).
bool signatureNameTaken(const QSqlDatabase &db, const QString &name, int exceptId);
// Inserts the signature (id -1: it then gets its new id, and a priority after every other
// signature) or changes its row. Throws KorvoError.
void saveSignature(const QSqlDatabase &db, Signature &signature);

// The rules a signature or text can be bound to (those of the "Select signature/text"
// moment) as ID and name, in table order or by name. Throws KorvoError.
QList<std::pair<int, QString>> selectSignatureRules(const QSqlDatabase &db, bool byName);

// The offset inside `text` of column `col` on line `row` (both counted from 1), kept on the
// text's lines and within each line.
qsizetype caretOffset(const QString &text, int col, int row);

// A text with a signature put into it, and where the caret goes.
struct SignaturePlacement
{
    QString text;
    // Where the signature begins in the text.
    qsizetype start = 0;
    qsizetype caret = 0;
};

// The signature's lines after the last line of the text, the caret at the signature's
// column and line.
SignaturePlacement AppendSignature(const QString &text, const Signature &signature);
// The first occurrence of the current signature's text replaced by the next signature's,
// the caret at the next one's column and line; nothing when the current one is not found.
std::optional<SignaturePlacement> replaceSignatureText(const QString &text, const Signature &current,
                                                       const Signature &next);
