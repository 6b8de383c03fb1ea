#pragma once

#include "compose/AttachmentList.h"

#include <QDialog>

class QComboBox;

// TfrmZipFiles: asks whether files about to be attached go into a zip, and under which
// name; an existing zip of the list may be chosen to take them.
class TfrmZipFiles : public QDialog
{
    Q_OBJECT
public:
    TfrmZipFiles(const ZipQuestion &question, QWidget *parent = nullptr);

    ZipAnswer answer() const { return m_answer; }

    // Shows the dialog modally and returns the answer.
    static ZipAnswer Ask(const ZipQuestion &question, QWidget *parent);

private:
    void Answer(ZipAnswer::Button button);

    QComboBox *cbZipName = nullptr;
    ZipAnswer m_answer;
};
