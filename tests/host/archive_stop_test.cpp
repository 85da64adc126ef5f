// Stopping an extraction on request and hearing how far it got: what the unpacking module builds
// its Cancel and its progress bar on.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "format/archive_reader.h"
#include "format/archive_writer.h"
#include "tests/host/archive_io.h"
#include "tests/host/host_files.h"

namespace {

using archive::ExtractError;

// Eight files of 1 MiB in blocks of two files each: several blocks for two threads, several
// progress reports per block.
std::string EightMegabyteArchive() {
    std::vector<archive::WriterEntry> entries;
    for (int i = 0; i < 8; ++i) {
        archive::WriterEntry w;
        w.entry.path = "part" + std::to_string(i) + ".bin";
        w.entry.size = 1 << 20;
        w.entry.attributes = 0x20;
        entries.push_back(w);
    }
    archive::WriterOptions options;
    options.blockSize = 2 << 20;
    options.dictionarySize = 1 << 20;
    std::string out, error;
    const archive::ContentFn content = [](std::size_t i, std::string& data, std::string&) {
        data.assign(1 << 20, static_cast<char>('a' + i));
        return true;
    };
    EXPECT_TRUE(archive::WriteArchive(entries, content, options, out, error)) << error;
    return out;
}

struct Outcome {
    bool ok = false;
    ExtractError why = ExtractError::kNone;
    std::vector<std::uint64_t> reports;  // `done` of every progress call, in order
    std::uint64_t total = 0;
};

constexpr std::uint64_t kNever = ~0ull;

// Extracts on two threads, asking to stop once stopAt bytes were reported.
Outcome Extract(const std::string& bytes, const std::string& folder, std::uint64_t stopAt) {
    Outcome run;
    hostfiles::MemorySource source(bytes);
    hostfiles::PosixSink sink(folder);
    std::mutex lock;
    std::atomic<std::uint64_t> latest{0};
    archive::ExtractOptions options;
    options.threads = 2;
    options.runParallel = hostfiles::RunOnThreads;
    options.stopRequested = [&] { return latest >= stopAt; };
    options.progress = [&](std::uint64_t done, std::uint64_t total) {
        std::lock_guard<std::mutex> guard(lock);
        run.reports.push_back(done);
        run.total = total;
        latest = done;
    };
    run.ok = archive::Extract(source, sink, options, &run.why);
    return run;
}

TEST(ArchiveProgress, CountsUpToTheWholeSizeWithoutGoingBack) {
    hostfiles::TempDir dest;
    const Outcome run = Extract(EightMegabyteArchive(), dest.path(), kNever);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(8u << 20, run.total);
    ASSERT_GE(run.reports.size(), 8u);
    for (std::size_t i = 1; i < run.reports.size(); ++i) EXPECT_LT(run.reports[i - 1], run.reports[i]);
    EXPECT_EQ(run.total, run.reports.back());
}

TEST(ArchiveStop, StopsWhereverAskedAndRemovesWhatItWrote) {
    const std::string bytes = EightMegabyteArchive();
    // Before anything is decoded (during the checks), in the first blocks, and in the last ones.
    for (std::uint64_t stopAt : {0ull, 1ull << 20, 5ull << 20}) {
        SCOPED_TRACE(stopAt);
        hostfiles::TempDir dest;
        const Outcome run = Extract(bytes, dest.path(), stopAt);
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(ExtractError::kStopped, run.why);
        EXPECT_TRUE(std::filesystem::is_empty(dest.path()));
        // It stopped soon after it was asked: within a block's worth per thread.
        if (stopAt == 0) {
            EXPECT_TRUE(run.reports.empty());
        } else if (!run.reports.empty()) {
            EXPECT_LE(run.reports.back(), stopAt + (2u << 20));
        }
    }
}

}  // namespace
