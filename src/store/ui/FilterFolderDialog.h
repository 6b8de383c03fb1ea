#pragma once

#include "store/MailListModel.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;

// TfrmFilterFolder, "Filter": asks a folder window which of its rows to show. Keeps what
// was chosen for the next time it is shown.
class TfrmFilterFolder : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmFilterFolder(QWidget *parent = nullptr);

    MailListFilter filter() const;

private:
    void updateVisibility();

    QComboBox *m_field;
    QLabel *m_valueLabel;
    QLineEdit *m_value;
    QDateEdit *m_date;
    QCheckBox *m_attachment;
    QList<QPair<QCheckBox *, int>> m_statusBoxes;
};
