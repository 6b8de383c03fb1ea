#pragma once

#include "compose/Signatures.h"
#include "compose/TextSnippets.h"

#include <QDialog>
#include <QSqlDatabase>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTreeWidget;

// TfrmSignatureEdit, "Signature editor": a signature's name, text, rule, and the place
// where the caret is to stand after it is inserted (where the user leaves it here). OK
// writes the row.
class TfrmSignatureEdit : public QDialog
{
    Q_OBJECT
public:
    // Throws KorvoError "Can not find text" when an existing signature's row is gone.
    TfrmSignatureEdit(const QSqlDatabase &db, bool isNew, int signatureId, QWidget *parent = nullptr);

    // The dialog, modal: true when confirmed (the row is then written; `savedId` its ID).
    static bool Edit(const QSqlDatabase &db, bool isNew, int signatureId, QWidget *parent, int *savedId = nullptr);

    int savedId() const { return m_signature.id; }
    void accept() override;

private:
    QSqlDatabase m_db;
    Signature m_signature;
    QLineEdit *edName = nullptr;
    QPlainTextEdit *memSignature = nullptr;
    QComboBox *cbRule = nullptr;
};

// TfrmTextEdit, "Edit Text": a text's name, rule, the signature that offers it for new
// mail, its text and the files that go with it as attachments. OK writes the row.
class TfrmTextEdit : public QDialog
{
    Q_OBJECT
public:
    // Throws KorvoError "Can not find text" when an existing text's row is gone.
    TfrmTextEdit(const QSqlDatabase &db, bool isNew, int textId, const QString &initialText, QWidget *parent = nullptr);

    static bool Edit(const QSqlDatabase &db, bool isNew, int textId, const QString &initialText, QWidget *parent,
                     int *savedId = nullptr);

    int savedId() const { return m_snippet.id; }
    void accept() override;
    // "Add file..." and dropped files: every file not listed yet; a missing one is refused
    // with a message.
    void addFiles(const QStringList &files);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void showFiles();

    QSqlDatabase m_db;
    TextSnippet m_snippet;
    QStringList m_files;
    QLineEdit *edName = nullptr;
    QComboBox *cbRule = nullptr;
    QCheckBox *cbSelectBySignature = nullptr;
    QLabel *lblSignature = nullptr;
    QComboBox *cbSignature = nullptr;
    QPlainTextEdit *memText = nullptr;
    QTreeWidget *vstFiles = nullptr;
};
