// Checks per second and peak memory of libjunksift.so over a folder of .eml files, loaded by
// path through the C interface as the mail client loads it. Each corpus is run twice: cut to
// its header blocks (what the receive run checks) and as whole messages.
#include <dlfcn.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using ExecFn = int32_t (*)(const char*, const char*, char*, int32_t);

constexpr double kSecondsPerRun = 3.0;

// Patterns as a user might list them; none is written to match the corpus's recipients,
// so every check tries all of them against every To entry.
constexpr const char* kAcceptedAddresses = "^maria@example\\.org$;@mail\\.example\\.org$;^(info|sales)@;";

std::vector<std::string> readCorpus(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().extension() == ".eml")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> messages;
    messages.reserve(files.size());
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        messages.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return messages;
}

std::string headerBlock(const std::string& message)
{
    const size_t end = message.find("\r\n\r\n");
    return end == std::string::npos ? message : message.substr(0, end + 2);
}

// On a shared machine the wall clock counts other processes' turns too; the thread's CPU
// time is what one core spent on the checks.
double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

long peakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void run(const char* label, ExecFn exec, const std::vector<std::string>& messages, const char* accepted)
{
    size_t bytes = 0;
    for (const std::string& message : messages)
        bytes += message.size();
    char hits[1024];
    size_t checks = 0;
    size_t spam = 0;
    size_t passes = 0;
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds();
    double seconds = 0;
    do {
        for (const std::string& message : messages) {
            spam += exec(message.c_str(), accepted, hits, 1) & 0xFF;
            ++checks;
        }
        ++passes;
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (seconds < kSecondsPerRun);
    const double cpu = cpuSeconds() - cpuStart;
    std::printf("%-34s %9.0f checks/s %8.1f MB/s per CPU second; %9.0f checks/s wall  (%zu passes, %zu of %zu spam)\n",
                label, checks / cpu, bytes * passes / cpu / 1e6, checks / seconds, passes, spam / passes,
                messages.size());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER   (a folder of .eml files, e.g. from make-corpus)\n", argv[0]);
        return 2;
    }
    void* library = dlopen(JUNKSIFT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    const auto exec = reinterpret_cast<ExecFn>(dlsym(library, "ExecJunksift"));
    if (!exec) {
        std::fprintf(stderr, "ExecJunksift not exported\n");
        return 1;
    }

    const std::vector<std::string> messages = readCorpus(argv[1]);
    if (messages.empty()) {
        std::fprintf(stderr, "no .eml files in %s\n", argv[1]);
        return 1;
    }
    std::vector<std::string> headers;
    headers.reserve(messages.size());
    size_t messageBytes = 0;
    for (const std::string& message : messages) {
        headers.push_back(headerBlock(message));
        messageBytes += message.size();
    }
    const long loadedKiB = peakRssKiB();
    std::printf("%zu messages, %.1f MB; peak RSS with the corpus loaded: %ld KiB\n", messages.size(),
                messageBytes / 1e6, loadedKiB);

    run("header only", exec, headers, "");
    run("header only, accepted addresses", exec, headers, kAcceptedAddresses);
    run("whole message", exec, messages, "");
    run("whole message, accepted addresses", exec, messages, kAcceptedAddresses);

    const long peakKiB = peakRssKiB();
    std::printf("peak RSS after the checks: %ld KiB (%ld KiB above the loaded corpus)\n", peakKiB,
                peakKiB - loadedKiB);
    dlclose(library);
    return 0;
}
