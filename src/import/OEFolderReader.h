#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QString>

#include <functional>
#include <vector>

// TOEImporter: reads an Outlook Express folder file (.dbx). The file holds a tree of nodes
// whose entries point at index records, which point at chains of data blocks holding the
// message text. Every offset and length read from the file is checked against its size
// before it is followed; every node, record and block is read at most once, and the tree
// is walked with a stack of its own, so a damaged or hostile file ends the walk instead of
// the program.
class TOEImporter
{
public:
    // Called once per message with its text (lines ending in CR LF) and whether its index
    // record carried the flag entry; returning false stops the reading.
    using MessageCallback = std::function<bool(const QByteArray &message, bool flagged)>;

    // A message longer than this is counted as an error, not handed on.
    static constexpr qint64 MaxMessageSize = qint64(1) << 30;

    explicit TOEImporter(MessageCallback callback = {});

    // Is the file a folder file? A folder file of the current format is read at once,
    // calling the callback for each message; one of the older format ("JMF6") counts as a
    // folder file but yields no message.
    bool Open(const QString &fileName);
    // The same for a file already in memory.
    bool openData(QByteArrayView data);
    // True when the first 16 bytes are those of a folder file, of either format.
    static bool hasFolderFileHeader(QByteArrayView head);

    int messageCount() const { return m_messageCount; }
    int flaggedCount() const { return m_flaggedCount; }
    int errorCount() const { return m_errorCount; }
    bool isOlderFormat() const { return m_olderFormat; }

private:
    enum class TaskKind { Node, Record };
    struct Task
    {
        TaskKind kind;
        quint32 offset;
    };

    bool value(qint64 offset, quint32 *out) const;
    void Read();
    int walkTree(quint32 root);
    int visitNode(quint32 offset, std::vector<Task> *stack);
    void readIndexRecord(quint32 offset);
    bool readMessage(quint32 offset, bool flagged);
    void scanForNodes();

    MessageCallback m_callback;
    QByteArrayView m_data;
    QSet<quint32> m_visited;
    int m_messageCount = 0;
    int m_flaggedCount = 0;
    int m_errorCount = 0;
    bool m_olderFormat = false;
    bool m_stopped = false;
};
