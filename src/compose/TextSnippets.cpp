#include "compose/TextSnippets.h"

#include "compose/Signatures.h"
#include "shell/KorvoError.h"
#include "store/StoreDatabase.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace {

void runTextQuery(QSqlQuery &q)
{
    if (!q.exec())
        throw KorvoError(q.lastError().text());
}

const QString TextColumns = QStringLiteral(
    "SELECT \"ID\", \"SignatureId\", \"RuleId\", \"Name\", \"UsageCount\", \"Text\", \"Files\" FROM \"Texts\" ");

int idOrNone(const QVariant &value)
{
    return value.isNull() ? -1 : value.toInt();
}

QStringList filesOf(const QString &stored)
{
    QStringList files;
    for (const QString &line : stored.split(QRegularExpression(QStringLiteral("\r\n|\r|\n"))))
        if (!line.trimmed().isEmpty())
            files << line;
    return files;
}

TextSnippet snippetOf(const QSqlQuery &q)
{
    TextSnippet t;
    t.id = q.value(0).toInt();
    t.signatureId = idOrNone(q.value(1));
    t.ruleId = idOrNone(q.value(2));
    t.name = q.value(3).toString();
    t.usageCount = std::max(0, q.value(4).toInt());
    t.text = editorTextOfStored(q.value(5).toString());
    t.files = filesOf(q.value(6).toString());
    return t;
}

std::optional<TextSnippet> firstSnippet(QSqlQuery &q)
{
    runTextQuery(q);
    if (!q.next())
        return std::nullopt;
    return snippetOf(q);
}

} // namespace

QList<TextSnippet> loadTextSnippets(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    q.prepare(TextColumns + QStringLiteral("ORDER BY \"ID\""));
    runTextQuery(q);
    QList<TextSnippet> snippets;
    while (q.next())
        snippets << snippetOf(q);
    return snippets;
}

std::optional<TextSnippet> locateTextSnippet(const QSqlDatabase &db, int id)
{
    QSqlQuery q(db);
    q.prepare(TextColumns + QStringLiteral("WHERE \"ID\" = ?"));
    q.addBindValue(id);
    return firstSnippet(q);
}

std::optional<TextSnippet> textSnippetByName(const QSqlDatabase &db, const QString &name)
{
    // Compared here, not by the database, whose comparison a setting might change.
    for (const TextSnippet &snippet : loadTextSnippets(db))
        if (snippet.name == name)
            return snippet;
    return std::nullopt;
}

bool textNameTaken(const QSqlDatabase &db, const QString &name, int exceptId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT \"ID\", \"Name\" FROM \"Texts\""));
    runTextQuery(q);
    while (q.next())
        if (q.value(0).toInt() != exceptId && sameItemName(q.value(1).toString(), name))
            return true;
    return false;
}

void saveTextSnippet(const QSqlDatabase &db, TextSnippet &snippet)
{
    QSqlQuery q(db);
    if (snippet.id < 0)
        q.prepare(QStringLiteral("INSERT INTO \"Texts\" (\"SignatureId\", \"RuleId\", \"Name\", \"Text\", \"Files\", "
                                 "\"UsageCount\") VALUES (?, ?, ?, ?, ?, 0)"));
    else
        q.prepare(QStringLiteral("UPDATE \"Texts\" SET \"SignatureId\" = ?, \"RuleId\" = ?, \"Name\" = ?, \"Text\" = ?, "
                                 "\"Files\" = ? WHERE \"ID\" = ?"));
    q.addBindValue(snippet.signatureId);
    q.addBindValue(snippet.ruleId);
    q.addBindValue(snippet.name);
    q.addBindValue(storedTextOfEditor(snippet.text));
    q.addBindValue(snippet.files.join(QStringLiteral("\r\n")).trimmed());
    if (snippet.id >= 0)
        q.addBindValue(snippet.id);
    runTextQuery(q);
    if (snippet.id < 0) {
        snippet.id = q.lastInsertId().toInt();
        snippet.usageCount = 0;
    }
}

void addTextUsage(const QSqlDatabase &db, const QHash<int, int> &uses)
{
    if (uses.isEmpty())
        return;
    StoreTransaction transaction(db);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE \"Texts\" SET \"UsageCount\" = COALESCE(\"UsageCount\", 0) + ? WHERE \"ID\" = ?"));
    for (auto use = uses.constBegin(); use != uses.constEnd(); ++use) {
        if (use.value() <= 0)
            continue;
        q.addBindValue(use.value());
        q.addBindValue(use.key());
        runTextQuery(q);
    }
    transaction.commit();
}

bool isTextOffered(const TextSnippet &snippet, const TextOffer &offer)
{
    if (offer.showAll || snippet.ruleId < 0)
        return true;
    if (offer.hasSource)
        return offer.rules && offer.rules->ruleMatches(snippet.ruleId);
    return snippet.signatureId >= 0 && snippet.signatureId == offer.currentSignatureId;
}

QList<TextListEntry> buildTextList(const QList<TextSnippet> &snippets, const TextOffer &offer)
{
    if (offer.rules)
        offer.rules->ResetRuleCache();
    QList<const TextSnippet *> offered;
    for (const TextSnippet &snippet : snippets)
        if (isTextOffered(snippet, offer))
            offered << &snippet;

    QList<const TextSnippet *> used;
    for (const TextSnippet *snippet : std::as_const(offered))
        if (snippet->usageCount > 0)
            used << snippet;
    std::sort(used.begin(), used.end(), [](const TextSnippet *a, const TextSnippet *b) {
        if (a->usageCount != b->usageCount)
            return a->usageCount > b->usageCount;
        return compareItemNames(a->name, b->name) < 0;
    });
    used = used.mid(0, NumberedTexts);

    QList<TextListEntry> list;
    for (const TextSnippet *snippet : std::as_const(used))
        list << TextListEntry{snippet->id, int(list.size()) + 1, snippet->usageCount, snippet->name};
    QList<TextListEntry> rest;
    for (const TextSnippet *snippet : std::as_const(offered))
        if (!used.contains(snippet))
            rest << TextListEntry{snippet->id, 0, 0, snippet->name};
    std::sort(rest.begin(), rest.end(),
              [](const TextListEntry &a, const TextListEntry &b) { return compareItemNames(a.name, b.name) < 0; });
    return list + rest;
}
