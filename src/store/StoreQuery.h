#pragma once

#include "shell/KorvoError.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QString>

// Runs a statement of the data module's parts; a failure becomes a KorvoError with the
// database's text.
inline void execOrThrow(QSqlQuery &q)
{
    if (!q.exec())
        throw KorvoError(q.lastError().text());
}

inline void execOrThrow(QSqlQuery &q, const QString &sql)
{
    if (!q.exec(sql))
        throw KorvoError(q.lastError().text());
}
