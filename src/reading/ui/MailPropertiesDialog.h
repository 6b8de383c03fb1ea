#pragma once

#include <QDialog>

#include <memory>

class QTreeWidget;
class QTreeWidgetItem;
class TDM1;
class TMIMEMessage;

// The mail properties dialog (caption "Mail properties") of one message: on "General" the
// facts of its file, on "Raw mail" the file's text, on "MIME parts" the tree of its parts.
// A message in "Search result" is shown by its real file. Mail text is shown as plain text.
class TfrmMailProperties : public QDialog
{
    Q_OBJECT

public:
    // The raw text shown of a larger file.
    static constexpr qint64 kMaxRawBytes = qint64(4) * 1024 * 1024;

    // `path` is the message's file (the real one for a link); `account` the account's name.
    TfrmMailProperties(const QString &path, const QString &account, QWidget *parent = nullptr);
    ~TfrmMailProperties() override;

    // Shows the dialog for a message; "Can not find mail file." when it or its file is gone.
    static void run(TDM1 &dm, qint64 messageId, QWidget *parent);

private:
    QWidget *buildGeneralPage(const QString &path, const QString &account);
    QWidget *buildRawPage(const QString &path);
    QWidget *buildMimePage();
    void showPartText(QTreeWidgetItem *item);

    std::unique_ptr<TMIMEMessage> m_message;
    QTreeWidget *m_tree = nullptr;
};
