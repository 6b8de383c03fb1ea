#include "reading/HtmlParts.h"

void THTMLParts::Add(const QByteArray &data, const QString &contentId, const QString &name)
{
    QString id = contentId;
    if (id.size() > 2 && id.startsWith(u'<') && id.endsWith(u'>'))
        id = id.mid(1, id.size() - 2);
    m_entries.append(THTMLPartData{id, name, false, data});
}

void THTMLParts::AddRemote(const QString &url)
{
    m_entries.append(THTMLPartData{QString(), url, true, QByteArray()});
}

int THTMLParts::IndexOf(const QString &source) const
{
    const bool byId = source.left(4).toLower() == QLatin1String("cid:");
    const QString key = byId ? source.mid(4) : source;
    if (key.isEmpty())
        return -1;
    for (int i = 0; i < m_entries.size(); ++i) {
        const THTMLPartData &entry = m_entries.at(i);
        if (byId ? entry.contentId == key : entry.name == key)
            return i;
    }
    return -1;
}

QByteArray THTMLParts::getData(const QString &source) const
{
    const int index = IndexOf(source);
    if (index < 0 || m_entries.at(index).pending)
        return {};
    return m_entries.at(index).data;
}

void THTMLParts::setFetched(const QString &url, const QByteArray &data)
{
    for (THTMLPartData &entry : m_entries) {
        if (entry.pending && entry.name == url) {
            entry.pending = false;
            entry.data = data;
        }
    }
}
