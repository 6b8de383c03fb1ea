#pragma once

#include <QDialog>

class QRadioButton;

// The open-or-save question for an attachment (caption "Open file"). With the virus flag,
// "Save it to disk" is preselected and a warning is shown.
class TfrmOpenFile : public QDialog
{
    Q_OBJECT

public:
    enum class Choice { Open, Save, Cancelled };

    explicit TfrmOpenFile(bool virus, QWidget *parent = nullptr);

    // Asks and returns what the user chose.
    static Choice ask(bool virus, QWidget *parent);

    Choice choice() const;

private:
    QRadioButton *m_open;
    QRadioButton *m_save;
};
