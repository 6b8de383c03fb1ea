#include "store/MailFolders.h"

#include "shell/KorvoError.h"
#include "store/FolderPath.h"

#include <algorithm>

TMailFolders::TMailFolders()
{
    m_root.Id = RootFolderId;
}

void TMailFolders::clear()
{
    m_items.clear();
}

TMailFolderData &TMailFolders::append(int id, const QString &path, int unread)
{
    auto item = std::make_unique<TMailFolderData>();
    item->Id = id;
    item->Path = path;
    item->UnreadMails = std::max(0, unread);
    m_items.push_back(std::move(item));
    return *m_items.back();
}

void TMailFolders::remove(int id)
{
    std::erase_if(m_items, [id](const auto &item) { return item->Id == id; });
}

TMailFolderData &TMailFolders::FolderById(int id)
{
    if (TMailFolderData *f = FolderByIdOrNone(id))
        return *f;
    throw KorvoError("Can not find folder id");
}

const TMailFolderData &TMailFolders::FolderById(int id) const
{
    return const_cast<TMailFolders *>(this)->FolderById(id);
}

TMailFolderData *TMailFolders::FolderByIdOrNone(int id)
{
    for (auto &item : m_items)
        if (item->Id == id)
            return item.get();
    return nullptr;
}

const TMailFolderData *TMailFolders::FolderByIdOrNone(int id) const
{
    return const_cast<TMailFolders *>(this)->FolderByIdOrNone(id);
}

int TMailFolders::IndexOfPath(const QString &path) const
{
    for (int i = 0; i < count(); ++i)
        if (sameFolderPath(m_items[i]->Path, path))
            return i;
    return -1;
}

bool TMailFolders::IsRequiredFolder(int id) const
{
    const TMailFolderData *f = FolderByIdOrNone(id);
    return f && typeCodeOfPath(f->Path) != FolderTypeOther;
}

void TMailFolders::AdjustFolderUnread(int id, int delta)
{
    if (TMailFolderData *f = FolderByIdOrNone(id))
        f->UnreadMails = std::max(0, f->UnreadMails + delta);
}

void TMailFolders::sort()
{
    std::stable_sort(m_items.begin(), m_items.end(), [](const auto &a, const auto &b) {
        return QString::localeAwareCompare(a->Path, b->Path) < 0;
    });
}

void TMailFolders::SortAndResolve()
{
    sort();
    for (size_t r = 0; r < std::size(TReqFolder); ++r)
        required(RequiredFolderKind(r));
}

const TMailFolderData &TMailFolders::required(RequiredFolderKind kind) const
{
    // Found like every other folder path, case-insensitively, so that a row "inbox\" is
    // the Inbox and not a reason to fail every start.
    const int index = IndexOfPath(QString::fromLatin1(TReqFolder[int(kind)].path));
    if (index < 0)
        throw KorvoError("Can not find required folder");
    return *m_items[index];
}

QStringList TMailFolders::pathsWithIds() const
{
    QStringList list;
    for (const auto &item : m_items)
        list << QStringLiteral("%1=%2").arg(item->Path).arg(item->Id);
    return list;
}

int TMailFolders::typeCodeOfPath(const QString &path)
{
    for (const RequiredFolder &r : TReqFolder)
        if (sameFolderPath(path, QString::fromLatin1(r.path)))
            return r.typeCode;
    return FolderTypeOther;
}
