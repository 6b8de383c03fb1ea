#pragma once

// Memory figures of the benchmark's own process, read from /proc/self/status.

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace korvo::bench {

// A field of /proc/self/status in KiB ("VmHWM", "RssAnon"); -1 when it cannot be read.
inline qint64 statusKiB(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = field + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// The peak resident memory (VmHWM). It also counts the pages of mapped files that were read,
// which the kernel can take back at any time.
inline qint64 PeakKiB()
{
    return statusKiB("VmHWM");
}

// The peak of the memory the process itself holds (RssAnon: heap, stacks; no mapped files),
// sampled every few milliseconds on a thread of its own while the object lives.
class AnonymousPeak
{
public:
    AnonymousPeak()
        : m_sampler([this] {
              while (!m_stop.load()) {
                  m_peak = std::max<qint64>(m_peak.load(), statusKiB("RssAnon"));
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          })
    {
    }
    ~AnonymousPeak() { stop(); }
    AnonymousPeak(const AnonymousPeak &) = delete;
    AnonymousPeak &operator=(const AnonymousPeak &) = delete;

    // Stops sampling and gives the peak in KiB.
    qint64 stop()
    {
        m_stop = true;
        if (m_sampler.joinable())
            m_sampler.join();
        return m_peak.load();
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_peak{0};
    std::thread m_sampler;
};

} // namespace korvo::bench
