#pragma once

#include "options/OptionsLists.h"

#include <QDialog>

class QLineEdit;
class QSpinBox;

// "Blacklist properties": a DNS blacklist server's name, address, homepage and count.
class TfrmBlacklistProps : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmBlacklistProps(const BlacklistRow &row, QWidget *parent = nullptr);
    BlacklistRow row() const;
    void accept() override;

    static bool Edit(QWidget *parent, BlacklistRow *row);

private:
    BlacklistRow m_row;
    QLineEdit *m_edName;
    QLineEdit *m_edAddress;
    QLineEdit *m_edURL;
    QSpinBox *m_edCount;
};
