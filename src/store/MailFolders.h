#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

struct TMailFolderData
{
    int Id = 0;
    QString Path;
    int UnreadMails = 0;
};

struct RequiredFolder
{
    const char *path;
    int typeCode;
};

// The six folders every store has, in the order they are ensured.
inline constexpr RequiredFolder TReqFolder[] = {
    {"Inbox\\", 2}, {"Outbox\\", 4}, {"Sent Items\\", 6},
    {"Deleted Items\\", 5}, {"Search result\\", 7}, {"Quarantine\\", 8},
};
enum class RequiredFolderKind { Inbox, Outbox, SentItems, DeletedItems, SearchResult, Quarantine };

inline constexpr int FolderTypeRoot = 0;
inline constexpr int FolderTypeOther = 3;
// Id of the extra entry that stands for the top of the tree when a folder is moved.
inline constexpr int RootFolderId = 2147483647;

// The folder list of the data module: owns its entries, sorted by path.
class TMailFolders
{
public:
    TMailFolders();

    void clear();
    TMailFolderData &append(int id, const QString &path, int unread);
    void remove(int id);

    int count() const { return int(m_items.size()); }
    const TMailFolderData &at(int index) const { return *m_items.at(index); }
    TMailFolderData &at(int index) { return *m_items.at(index); }

    TMailFolderData &FolderById(int id);   // throws "Can not find folder id"
    const TMailFolderData &FolderById(int id) const;
    TMailFolderData *FolderByIdOrNone(int id);
    const TMailFolderData *FolderByIdOrNone(int id) const;
    int IndexOfPath(const QString &path) const;     // case-insensitive; -1 when absent
    bool IsRequiredFolder(int id) const;
    void AdjustFolderUnread(int id, int delta);     // clamps at 0
    void sort();
    // Sorts by path and checks that every required folder is there; throws
    // "Can not find required folder" when one is missing.
    void SortAndResolve();
    // Throws "Can not find required folder" when it is missing.
    const TMailFolderData &required(RequiredFolderKind kind) const;
    const TMailFolderData &Root() const { return m_root; }
    // "path=id" for every folder, in list order.
    QStringList pathsWithIds() const;
    // The type code of a path: the required folder's code, else FolderTypeOther.
    static int typeCodeOfPath(const QString &path);

private:
    std::vector<std::unique_ptr<TMailFolderData>> m_items;
    TMailFolderData m_root;
};
