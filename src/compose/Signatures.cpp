#include "compose/Signatures.h"

#include "shell/KorvoError.h"
#include "store/StoreDatabase.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace {

void execOrThrow(QSqlQuery &q)
{
    if (!q.exec())
        throw KorvoError(q.lastError().text());
}

const QString SignatureColumns = QStringLiteral(
    "SELECT \"ID\", \"Priority\", \"RuleId\", \"Col\", \"Row\", \"Signature\", \"Name\", \"Default\" FROM \"Signatures\" ");

Signature signatureOf(const QSqlQuery &q)
{
    Signature s;
    s.id = q.value(0).toInt();
    s.priority = q.value(1).toInt();
    s.ruleId = q.value(2).isNull() ? -1 : q.value(2).toInt();
    s.col = std::max(1, q.value(3).toInt());
    s.row = std::max(1, q.value(4).toInt());
    s.text = editorTextOfStored(q.value(5).toString());
    s.name = q.value(6).toString();
    s.isDefault = q.value(7).toBool();
    return s;
}

} // namespace

QString editorTextOfStored(const QString &stored)
{
    QString text = stored;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

QString storedTextOfEditor(const QString &text)
{
    QString stored = text;
    stored.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    stored.replace(u'\r', u'\n');
    stored.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return stored + QLatin1String("\r\n");
}

bool sameItemName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

int compareItemNames(const QString &a, const QString &b)
{
    const int folded = a.compare(b, Qt::CaseInsensitive);
    return folded != 0 ? folded : a.compare(b, Qt::CaseSensitive);
}

QList<Signature> loadSignatures(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    q.prepare(SignatureColumns + QStringLiteral("ORDER BY \"Priority\", \"ID\""));
    execOrThrow(q);
    QList<Signature> signatures;
    while (q.next())
        signatures << signatureOf(q);
    return signatures;
}

std::optional<Signature> locateSignature(const QSqlDatabase &db, int id)
{
    QSqlQuery q(db);
    q.prepare(SignatureColumns + QStringLiteral("WHERE \"ID\" = ?"));
    q.addBindValue(id);
    execOrThrow(q);
    if (!q.next())
        return std::nullopt;
    return signatureOf(q);
}

int DefaultSignatureId(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT \"ID\", \"Default\" FROM \"Signatures\" ORDER BY \"Priority\", \"ID\""));
    execOrThrow(q);
    int first = -1;
    while (q.next()) {
        if (q.value(1).toBool())
            return q.value(0).toInt();
        if (first < 0)
            first = q.value(0).toInt();
    }
    return first;
}

int SignatureForMessage(const QSqlDatabase &db, ISignatureRules &rules)
{
    rules.ResetRuleCache();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT \"ID\", \"RuleId\" FROM \"Signatures\" ORDER BY \"Priority\", \"ID\""));
    execOrThrow(q);
    while (q.next()) {
        const int ruleId = q.value(1).isNull() ? -1 : q.value(1).toInt();
        if (ruleId >= 0 && rules.ruleMatches(ruleId))
            return q.value(0).toInt();
    }
    return DefaultSignatureId(db);
}

bool signatureNameTaken(const QSqlDatabase &db, const QString &name, int exceptId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT \"ID\", \"Name\" FROM \"Signatures\""));
    execOrThrow(q);
    while (q.next())
        if (q.value(0).toInt() != exceptId && sameItemName(q.value(1).toString(), name))
            return true;
    return false;
}

void saveSignature(const QSqlDatabase &db, Signature &signature)
{
    StoreTransaction transaction(db);
    QSqlQuery q(db);
    if (signature.id < 0) {
        QSqlQuery last(db);
        last.prepare(QStringLiteral("SELECT COALESCE(MAX(\"Priority\") + 1, 0) FROM \"Signatures\""));
        execOrThrow(last);
        signature.priority = last.next() ? last.value(0).toInt() : 0;
        q.prepare(QStringLiteral("INSERT INTO \"Signatures\" (\"Priority\", \"RuleId\", \"Col\", \"Row\", "
                                 "\"Signature\", \"Name\", \"Default\", \"DefaultNew\") VALUES (?, ?, ?, ?, ?, ?, ?, 0)"));
        q.addBindValue(signature.priority);
    } else {
        q.prepare(QStringLiteral("UPDATE \"Signatures\" SET \"RuleId\" = ?, \"Col\" = ?, \"Row\" = ?, "
                                 "\"Signature\" = ?, \"Name\" = ?, \"Default\" = ? WHERE \"ID\" = ?"));
    }
    q.addBindValue(signature.ruleId);
    q.addBindValue(signature.col);
    q.addBindValue(signature.row);
    q.addBindValue(storedTextOfEditor(signature.text));
    q.addBindValue(signature.name);
    q.addBindValue(signature.isDefault);
    if (signature.id >= 0)
        q.addBindValue(signature.id);
    execOrThrow(q);
    if (signature.id < 0)
        signature.id = q.lastInsertId().toInt();
    transaction.commit();
}

QList<std::pair<int, QString>> selectSignatureRules(const QSqlDatabase &db, bool byName)
{
    // The moment's code as the rule engine numbers it ("Select signature/text").
    constexpr int selectSignature = 3;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT \"Id\", \"Name\" FROM \"Rules\" WHERE \"Execute\" = ? ORDER BY \"Id\""));
    q.addBindValue(selectSignature);
    execOrThrow(q);
    QList<std::pair<int, QString>> rules;
    while (q.next())
        rules.append({q.value(0).toInt(), q.value(1).toString()});
    if (byName)
        std::stable_sort(rules.begin(), rules.end(),
                         [](const auto &a, const auto &b) { return compareItemNames(a.second, b.second) < 0; });
    return rules;
}

qsizetype caretOffset(const QString &text, int col, int row)
{
    qsizetype lineStart = 0;
    for (int line = 1; line < row; ++line) {
        const qsizetype next = text.indexOf(u'\n', lineStart);
        if (next < 0)
            break;
        lineStart = next + 1;
    }
    qsizetype lineEnd = text.indexOf(u'\n', lineStart);
    if (lineEnd < 0)
        lineEnd = text.size();
    return std::min(lineStart + std::max(0, col - 1), lineEnd);
}

SignaturePlacement AppendSignature(const QString &text, const Signature &signature)
{
    const QString separator = text.isEmpty() ? QString() : QStringLiteral("\n");
    const qsizetype start = text.size() + separator.size();
    return {text + separator + signature.text, start, start + caretOffset(signature.text, signature.col, signature.row)};
}

std::optional<SignaturePlacement> replaceSignatureText(const QString &text, const Signature &current,
                                                       const Signature &next)
{
    if (current.text.isEmpty())
        return std::nullopt;
    const qsizetype start = text.indexOf(current.text);
    if (start < 0)
        return std::nullopt;
    QString replaced = text;
    replaced.replace(start, current.text.size(), next.text);
    return SignaturePlacement{replaced, start, start + caretOffset(next.text, next.col, next.row)};
}
