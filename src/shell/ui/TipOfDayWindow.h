#pragma once

#include <QDialog>

class QCheckBox;
class QPlainTextEdit;

// TfrmTipOfDay: one tip, and whether the user wants more of them.
class TfrmTipOfDay : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmTipOfDay(const QString &tip, QWidget *parent = nullptr);

    bool moreTips() const;

private:
    QPlainTextEdit *m_memo;
    QCheckBox *m_moreTips;
};
