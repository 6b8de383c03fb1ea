/*
 * Takes the messages out of an Outlook Express folder file and hands each to the callback with CR
 * LF line ends. openData checks the signature, then a walk from the root node leads through nodes
 * to index records, and from a record to the chain of blocks that holds one message. When the root
 * leads outside the file, nodes are searched for by shape. Nodes, records and blocks count only if
 * their first four bytes hold their own offset. The visited set, counters and stop flag belong to
 * one run, and openData resets them.
 */
#include "import/OEFolderReader.h"

#include <QFile>

#include <algorithm>
#include <vector>

namespace {

constexpr quint32 FolderSignature[4] = {0xFE12ADCF, 0x6F74FDC5, 0x11D1E366, 0xC0004E9A};
constexpr quint32 OlderSignature = 0x36464D4A;      // "JMF6"
constexpr quint32 OlderVersion = 0x00010003;
constexpr qint64 RootOffset = 48;
constexpr quint32 DefaultRoot = 123476;
constexpr qint64 ScanStartOffset = 124;
constexpr qint64 NodeHeaderSize = 24;
constexpr qint64 NodeEntrySize = 12;
constexpr qint64 BlockHeaderSize = 16;
// Results of visitNode besides 0. For the root, WalkOutsideFile makes Read scan the file;
// NodeNotHere does not.
constexpr int WalkOutsideFile = 240;
constexpr int NodeNotHere = 3;
// Far more entries than a node or a record of a real file holds; the bound keeps a file made
// of self-pointing values from costing time quadratic in its size.
constexpr int MaxNodeEntries = 1024;
constexpr int MaxRecordEntries = 1024;

} // namespace

TOEImporter::TOEImporter(MessageCallback callback)
    : m_callback(std::move(callback))
{
}

// Reads a little-endian value byte by byte, so the offset needs no alignment: 10 02 00 00 gives
// 0x210. On failure *out is left alone, and callers that ignore the result rely on the 0 they set
// before.
bool TOEImporter::value(qint64 offset, quint32 *out) const
{
    if (offset < 0 || offset + 4 > m_data.size())
        return false;
    const auto *p = reinterpret_cast<const uchar *>(m_data.constData() + offset);
    *out = quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
    return true;
}

bool TOEImporter::Open(const QString &fileName)
{
    QFile file(fileName);
    // Going through openData clears the counts of an earlier run.
    if (!file.open(QIODevice::ReadOnly))
        return openData({});
    // Mapped, not read: the walk jumps about the file, and the pages it does not need stay
    // on the disk.
    const qint64 size = file.size();
    const uchar *mapped = size > 0 ? file.map(0, size) : nullptr;
    if (!mapped) {
        // Reached for an empty file too, or when mapping fails. The bytes, like the mapping, must
        // outlive openData, which works on a view of them.
        const QByteArray bytes = file.readAll();
        return openData(bytes);
    }
    return openData(QByteArrayView(reinterpret_cast<const char *>(mapped), qsizetype(size)));
}

bool TOEImporter::hasFolderFileHeader(QByteArrayView head)
{
    TOEImporter probe;
    probe.m_data = head;
    quint32 values[4];
    for (int i = 0; i < 4; ++i)
        if (!probe.value(4 * i, &values[i]))
            return false;
    return std::equal(values, values + 4, FolderSignature) || (values[0] == OlderSignature && values[1] == OlderVersion);
}

bool TOEImporter::openData(QByteArrayView data)
{
    m_data = data;
    m_visited.clear();
    m_messageCount = m_flaggedCount = m_errorCount = 0;
    m_olderFormat = m_stopped = false;
    quint32 head[4];
    bool isFolderFile = false;
    if (value(0, &head[0]) && value(4, &head[1]) && value(8, &head[2]) && value(12, &head[3])) {
        if (std::equal(head, head + 4, FolderSignature)) {
            isFolderFile = true;
            Read();
        } else if (head[0] == OlderSignature && head[1] == OlderVersion) {
            // The older format is recognised but not walked: the result is true and the counts
            // stay 0.
            isFolderFile = m_olderFormat = true;
        }
    }
    m_visited.clear();
    // The view must not outlast the call, since the caller's bytes may go away after it.
    m_data = {};
    return isFolderFile;
}

void TOEImporter::Read()
{
    quint32 root = 0;
    value(RootOffset, &root);
    if (root == 0)
        root = DefaultRoot;
    // m_visited is kept between the walk and the scan, so records already read are not handed on
    // twice.
    if (walkTree(root) == WalkOutsideFile)
        scanForNodes();
}

// Uses its own stack instead of recursion, so a deep tree cannot exhaust the call stack. Only the
// root's code is returned; a bad node further down just ends its branch.
int TOEImporter::walkTree(quint32 root)
{
    std::vector<Task> stack{{TaskKind::Node, root}};
    int rootCode = -1;
    while (!stack.empty() && !m_stopped) {
        const Task task = stack.back();
        stack.pop_back();
        if (task.kind == TaskKind::Record) {
            readIndexRecord(task.offset);
            continue;
        }
        const int code = visitNode(task.offset, &stack);
        if (rootCode < 0)
            rootCode = code;
    }
    return qMax(rootCode, 0);
}

// Reads the node and puts its work on the stack in the order a recursive walk does it:
// the node at +12, the node at +8, then for each entry its index record and its child.
int TOEImporter::visitNode(quint32 offset, std::vector<Task> *stack)
{
    if (m_visited.contains(offset))
        return 0;
    quint32 self = 0;
    if (qint64(offset) + NodeHeaderSize > m_data.size() || !value(offset, &self))
        return WalkOutsideFile;
    // This also ends links of 0, because the file begins with the signature and not with 0.
    if (self != offset)
        return NodeNotHere;
    m_visited.insert(offset);
    quint32 first = 0;
    quint32 second = 0;
    value(qint64(offset) + 12, &first);
    value(qint64(offset) + 8, &second);
    std::vector<Task> work{{TaskKind::Node, first}, {TaskKind::Node, second}};
    int code = 0;
    const qint64 size = m_data.size();
    qint64 at = qint64(offset) + NodeHeaderSize;
    for (int n = 0; n < MaxNodeEntries; ++n, at += NodeEntrySize) {
        quint32 recordOffset = 0;
        quint32 child = 0;
        if (!value(at, &recordOffset) || !value(at + 4, &child)) {
            code = WalkOutsideFile;
            break;
        }
        // One value outside the file is let through, as the later checks reject it; two end the
        // table. Entries gathered so far are still walked.
        if (recordOffset > size && child > size) {
            code = WalkOutsideFile;
            break;
        }
        if (recordOffset == 0 && child == 0)
            break;
        work.push_back({TaskKind::Record, recordOffset});
        work.push_back({TaskKind::Node, child});
    }
    // Pushed in reverse, so the first task is popped first, and its own work lands above its
    // siblings and is finished before them.
    stack->insert(stack->end(), work.rbegin(), work.rend());
    return code;
}

void TOEImporter::readIndexRecord(quint32 offset)
{
    if (m_visited.contains(offset))
        return;
    // Marked before the checks, so a bad record is tried once. Nodes share this set.
    m_visited.insert(offset);
    quint32 self = 0;
    if (qint64(offset) + 16 > m_data.size() || !value(offset, &self) || self != offset)
        return;
    qint64 at = qint64(offset) + 16 + 4;
    bool haveData = false;
    quint32 dataOffset = 0;
    bool flagged = false;
    for (int n = 0;; ++n, at += 4) {
        quint32 entry = 0;
        if (n >= MaxRecordEntries || !value(at, &entry))
            return;
        // The low byte is the entry's type and the upper 24 bits its value: 0x00123484 gives data
        // offset 0x1234. The first such entry wins.
        if ((entry & 0xFF) == 0x84 && !haveData) {
            dataOffset = entry >> 8;
            haveData = true;
        }
        if ((entry & 0xFF) == 0x83)
            flagged = true;
        // 0x00 and 0x80 both end the list. A record without an end within the bound or the file is
        // dropped without counting an error.
        if ((entry & 0x7F) == 0) {
            at += 4;
            break;
        }
    }
    if (haveData) {
        readMessage(dataOffset, flagged);
        return;
    }
    // Without a 0x84 entry, the data offset is the value 8 bytes after the end entry.
    if (!value(at + 4, &dataOffset))
        return;
    // readMessage has already counted the failure as an error; a flagged record is counted as
    // flagged instead, so that error is taken back.
    if (!readMessage(dataOffset, flagged) && flagged) {
        ++m_flaggedCount;
        --m_errorCount;
    }
}

bool TOEImporter::readMessage(quint32 offset, bool flagged)
{
    QByteArray message;
    QByteArray line;
    // Guards against a chain that loops. It is separate from m_visited because it covers one
    // message only.
    QSet<quint32> chain;
    const qint64 size = m_data.size();
    quint32 block = offset;
    do {
        quint32 self = 0;
        quint32 length = 0;
        quint32 next = 0;
        // A block outside the file, one already in this chain, or one that does not start
        // with its own offset ends the message as damaged.
        if (block == 0 || chain.contains(block) || qint64(block) + BlockHeaderSize > size || !value(block, &self)
            || self != block || !value(qint64(block) + 8, &length) || !value(qint64(block) + 12, &next)
            || qint64(block) + BlockHeaderSize + qint64(length) > size
            || message.size() + line.size() + qint64(length) > MaxMessageSize) {
            ++m_errorCount;
            return false;
        }
        chain.insert(block);
        const char *data = m_data.constData() + block + BlockHeaderSize;
        // CR is dropped and LF written as CR LF, so both line ends come out alike. The line buffer
        // outlives the block: "Sub" and "ject: x\n" in two blocks give one line.
        for (quint32 i = 0; i < length; ++i) {
            const char c = data[i];
            if (c == '\r')
                continue;
            if (c == '\n') {
                message += line;
                message += "\r\n";
                line.clear();
            } else {
                line += c;
            }
        }
        block = next;
    } while (block != 0);
    // Reached only when the whole chain was good, so no part of a damaged message is handed on.
    ++m_messageCount;
    if (!line.isEmpty())
        message += line + "\r\n";
    if (flagged)
        ++m_flaggedCount;
    // An empty message is counted but not handed on. A callback returning false ends the walk and
    // the scan, yet this message still counts as read.
    if (!message.isEmpty() && m_callback && !m_callback(message, flagged))
        m_stopped = true;
    return true;
}

// The tree points outside the file: look for nodes by their shape instead.
void TOEImporter::scanForNodes()
{
    quint32 start = 0;
    quint32 self = 0;
    if (!value(ScanStartOffset, &start) || start == 0 || !value(start, &self) || self != start)
        return;
    // With start 0x1000 the marker is 0x2008 and the scan begins at 0x200C. The latest offset that
    // holds itself is the candidate, and a marker value found after it starts a walk there.
    // Walking a candidate again does nothing, as it is in m_visited.
    const qint64 marker = 2 * qint64(start) + 8;
    qint64 candidate = -1;
    for (qint64 at = marker + 4; at + 4 <= m_data.size() && !m_stopped; at += 4) {
        quint32 v = 0;
        value(at, &v);
        if (v == at)
            candidate = at;
        else if (v == marker && candidate >= 0)
            walkTree(quint32(candidate));
    }
}
