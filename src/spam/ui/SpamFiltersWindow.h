#pragma once

#include "spam/Junksift.h"

#include <QDialog>

class QTreeWidget;
class QTreeWidgetItem;

// TfrmSpamFilters, "Spam filters": the spam-check library's filters with the user's value and
// points for each. An edited value or points count takes effect at once, for the next batch of
// checks; OK also stores the check marks and writes Junksift.opt in the profile folder.
class TfrmSpamFilters : public QDialog
{
    Q_OBJECT
public:
    enum Column { ColFilter, ColValue, ColPoints };

    explicit TfrmSpamFilters(const QString &profileFolder, QWidget *parent = nullptr);
    void accept() override;

    // The points of a typed text: a decimal number held to 0..100, 50 when it is none.
    static int pointsOf(const QString &text);
    // Whether a value can be stored: a TAB, CR or LF would break the line of Junksift.opt.
    static bool isStorableValue(const QString &value);

private:
    void ItemChanged(QTreeWidgetItem *item, int column);

    QString m_profileFolder;
    QList<TJunksiftData> m_filters;
    QTreeWidget *m_vstFilters;
    bool m_filling = false;
};
