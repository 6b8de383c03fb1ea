#pragma once

#include "addressbook/ContactFileFormats.h"

#include <QDialog>

class ContactStore;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QStandardItemModel;
class QTableView;
class TKorvoWizard;

// TfrmSelContactField, "Fields": the target of one column of a delimited file.
class TfrmSelContactField : public QDialog
{
    Q_OBJECT
public:
    // `offer` as (caption, target); "[Clear field]" comes first and gives an empty target.
    TfrmSelContactField(const QList<QPair<QString, QString>> &offer, QWidget *parent = nullptr);
    QString target() const { return m_target; }

private:
    QString m_target;
};

// The contact import sources: the file, for delimited text the column grid, and the
// destination group; Finish reads the file and stores every contact in one transaction.
class TfrmImportContacts : public QDialog
{
    Q_OBJECT
public:
    TfrmImportContacts(ContactStore &store, ContactFileFormats::Format format, QWidget *parent = nullptr);

    int importedCount() const { return m_imported; }
    // Puts the file in and steps on with Next to the page named `pageName`; false when
    // the wizard has no such page or a page refuses to go on.
    bool GoToPage(const QString &file, const QString &pageName);
    // Opens the field chooser for a column of the grid.
    void chooseColumnTarget(int column);

private:
    QWidget *filePage();
    QWidget *gridPage();
    QWidget *groupPage();
    bool loadGrid();
    void updateGridNext();
    void Finish();

    ContactStore &m_store;
    ContactFileFormats::Format m_format;
    ContactFileFormats::DelimitedOptions m_delimited;
    QList<QStringList> m_rows;
    QStackedWidget *m_pages;
    TKorvoWizard *m_wizard;
    QPushButton *m_next;
    QLineEdit *m_file;
    QComboBox *m_delimiter = nullptr;
    QTableView *m_grid = nullptr;
    QStandardItemModel *m_gridModel = nullptr;
    QCheckBox *m_ignoreFirst = nullptr;
    QComboBox *m_group;
    int m_imported = 0;
};
