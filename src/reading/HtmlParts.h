#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One picture an HTML mail refers to: an inline part of the message, or a remote picture
// (name = its address) that is pending until it has been fetched.
struct THTMLPartData
{
    QString contentId; // without angle brackets
    QString name;
    bool pending = false;
    QByteArray data;
};

// The pictures of the message a window shows, in the order added. The HTML view serves
// only what is here; the HTML composer takes the inline ones into a reply.
class THTMLParts
{
public:
    // An inline part; a content id given in angle brackets is stored without them.
    void Add(const QByteArray &data, const QString &contentId, const QString &name);
    // A remote picture, pending until setFetched.
    void AddRemote(const QString &url);
    // "cid:" (any case) followed by a content id finds that id; any other source finds the
    // entry of that name. Exact, case-sensitive comparison; the first match; -1 when none.
    int IndexOf(const QString &source) const;
    // The bytes of the entry IndexOf finds; null when there is none or it is still pending.
    QByteArray getData(const QString &source) const;
    // Stores the bytes of a fetched remote picture and clears its pending flag.
    void setFetched(const QString &url, const QByteArray &data);
    void clear() { m_entries.clear(); }

    const QList<THTMLPartData> &entries() const { return m_entries; }

private:
    QList<THTMLPartData> m_entries;
};
