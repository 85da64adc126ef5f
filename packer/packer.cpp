#include "packer/packer.h"

#include "format/archive_names.h"
#include "format/package_check.h"
#include "format/payload_layout.h"
#include "packer/archive_check.h"
#include "packer/file_system.h"
#include "packer/product_archive.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>

namespace packer {

namespace {

// One record as it will be written: its bare CP936 name, times and content.
struct Record {
    std::string name;
    std::string source;  // where it came from, for messages
    payload::FileTimes times;
    std::string content;
};

payload::FileTimes SameTimes(std::uint64_t t) { return payload::FileTimes{t, t, t}; }

std::string HeaderBytes(const Record& r) {
    unsigned char header[payload::kTimesSize];
    payload::PutU64(header, r.times.creation);
    payload::PutU64(header + 8, r.times.lastAccess);
    payload::PutU64(header + 16, r.times.lastWrite);
    std::string out(reinterpret_cast<const char*>(header), sizeof header);
    out += r.name;
    out += '\0';
    return out;
}

// Finds the marker in bytes handed over in pieces: a piece's start is searched together with
// the end of the piece before.
class MarkerWatch {
public:
    explicit MarkerWatch(const std::string& marker) : marker_(marker) {}
    void Reset() { tail_.clear(); }
    bool Found() const { return found_; }
    void Feed(const char* data, std::size_t size) {
        if (found_ || size == 0) return;
        const std::size_t keep = marker_.size() - 1;
        std::string seam = tail_;
        seam.append(data, std::min(size, keep));
        if (seam.find(marker_) != std::string::npos ||
            std::search(data, data + size, marker_.begin(), marker_.end()) != data + size) {
            found_ = true;
            return;
        }
        if (size >= keep) {
            tail_.assign(data + size - keep, keep);
        } else {
            tail_.append(data, size);
            if (tail_.size() > keep) tail_.erase(0, tail_.size() - keep);
        }
    }

private:
    const std::string& marker_;
    std::string tail_;
    bool found_ = false;
};

// The setup file as it is written: the stub, then records. Nothing may take it past
// kMaxSetupSize, and no record's header or content may hold the marker (the marker in front of
// each record is the only one).
class SetupWriter {
public:
    SetupWriter(AtomicOutputFile& out, const std::string& marker, std::uint64_t limit)
        : out_(out), marker_(marker), watch_(marker), limit_(limit) {}

    bool AppendStub(const std::string& stub) { return Put(stub.data(), stub.size()); }
    // The marker and the record's header; its content follows through Append.
    bool BeginRecord(const std::string& header) {
        watch_.Reset();
        return Put(marker_.data(), marker_.size()) && Append(header.data(), header.size());
    }
    bool Append(const void* data, std::size_t size) {
        watch_.Feed(static_cast<const char*>(data), size);
        return Put(data, size);
    }
    std::uint64_t Position() const { return out_.BytesWritten(); }
    bool TooLarge() const { return tooLarge_; }
    bool MarkerFound() const { return watch_.Found(); }
    AtomicOutputFile& File() { return out_; }

private:
    bool Put(const void* data, std::size_t size) {
        if (tooLarge_ || out_.BytesWritten() > limit_ || size > limit_ - out_.BytesWritten()) {
            tooLarge_ = true;
            return false;
        }
        return out_.Write(data, size);
    }

    AtomicOutputFile& out_;
    const std::string& marker_;
    MarkerWatch watch_;
    const std::uint64_t limit_;
    bool tooLarge_ = false;
};

// The archive record's content as the archive writer makes it, straight into the setup file.
class ArchiveRecordOutput : public archive::ArchiveOutput {
public:
    explicit ArchiveRecordOutput(SetupWriter& setup) : setup_(setup), start_(setup.Position()) {}
    bool Append(const void* data, std::size_t size) override { return setup_.Append(data, size); }
    bool Overwrite(std::uint64_t offset, const void* data, std::size_t size) override {
        return setup_.File().WriteAt(start_ + offset, data, size);
    }
    std::uint64_t Start() const { return start_; }

private:
    SetupWriter& setup_;
    const std::uint64_t start_;
};

// The archive read back from the setup file for the check, by the reader's threads in turn.
class ArchiveRecordSource : public archive::ArchiveSource {
public:
    ArchiveRecordSource(AtomicOutputFile& file, std::uint64_t start, std::uint64_t size)
        : file_(file), start_(start), size_(size) {}
    std::uint64_t Size() const override { return size_; }
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size) override {
        if (offset > size_ || size > size_ - offset) return false;
        std::lock_guard<std::mutex> guard(mutex_);
        return file_.ReadAt(start_ + offset, buffer, size);
    }

private:
    AtomicOutputFile& file_;
    const std::uint64_t start_;
    const std::uint64_t size_;
    std::mutex mutex_;
};

std::string TooLargeText(std::uint64_t limit) {
    return "the setup would be larger than " + std::to_string(limit) +
           " bytes, the most the setup program can read (4 GiB - 1); split the product into several packages";
}

class Packer {
public:
    explicit Packer(const PackOptions& options) : options_(options), marker_(payload::BuildMarker()) {}

    bool Run(std::string& error) {
        if (!CheckOptions(error)) return false;
        std::string stub;
        if (!ReadInput(options_.stubPath, "stub", stub, error)) return false;
        if (stub.find(marker_) != std::string::npos) {
            error = "the stub \"" + options_.stubPath + "\" already holds a record marker (is it a packed setup?)";
            return false;
        }

        // The product is walked first and compressed last: every cheap check comes before the
        // long work.
        std::vector<Record> records;
        ProductScan product;
        const bool hasProduct = !options_.productFolder.empty();
        if (hasProduct) {
            if (!ScanProduct(options_, product, error)) return false;
            productNames_ = product.topLevelNames;
            Record archiveRecord;
            archiveRecord.name = options_.archiveName;
            archiveRecord.source = options_.productFolder;
            archiveRecord.times = SameTimes(options_.fixedTime.value_or(product.newestTime));
            records.push_back(std::move(archiveRecord));
        }
        if (options_.checkPackFile && !CheckPackFile(options_.productFolder, options_.plainRecords, error)) return false;
        for (const std::string& path : options_.plainRecords) {
            Record r;
            if (!LoadFileRecord(path, r, error)) return false;
            records.push_back(std::move(r));
        }
        if (!options_.modulePath.empty()) {
            Record r;
            if (!LoadFileRecord(options_.modulePath, r, error)) return false;
            r.name = payload::kUnpackerName;  // the setup program loads it by this name only
            records.push_back(std::move(r));
        }
        if (!options_.restartProgramPath.empty()) {
            Record r;
            if (!LoadFileRecord(options_.restartProgramPath, r, error)) return false;
            r.name = kRestartProgramRecord;  // an uninstall starts it from the staging folder by this name
            records.push_back(std::move(r));
        }
        Record description;
        if (!LoadFileRecord(options_.descriptionPath, description, error)) return false;
        std::string reason;
        if (!CheckDescription(description.content, reason)) {
            error = "bad description \"" + options_.descriptionPath + "\": " + reason;
            return false;
        }

        if (!CheckNames(records, description, error)) return false;
        for (const Record& r : records)
            if (!CheckNoMarker(r, error)) return false;
        if (!CheckNoMarker(description, error)) return false;
        // The parts whose size is known already must leave room for the product.
        std::uint64_t fixedParts = stub.size();
        for (const Record& r : records) fixedParts += marker_.size() + HeaderBytes(r).size() + r.content.size();
        fixedParts += marker_.size() + HeaderBytes(description).size() + description.content.size();
        if (fixedParts > options_.maxSetupSize) {
            error = TooLargeText(options_.maxSetupSize);
            return false;
        }

        // Written as it is made: the product archive is compressed into the output file block by
        // block and checked by reading it back from there, so no step holds the whole product in
        // memory. Any failure removes the temporary file (AtomicOutputFile).
        AtomicOutputFile out;
        if (!out.Open(options_.outputPath, error)) return false;
        SetupWriter setup(out, marker_, options_.maxSetupSize);
        if (!setup.AppendStub(stub)) return WriteFailed(setup, error);
        // The check block's place: its figures are known once everything behind it is written.
        const std::uint64_t checkAt = setup.Position();
        if (options_.writeCheckBlock && !setup.AppendStub(std::string(payload::kCheckBlockSize, '\0')))
            return WriteFailed(setup, error);
        // The module before the archives: a download cut inside them still has it whole, to say so.
        std::vector<bool> written(records.size(), false);
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (records[i].name != payload::kUnpackerName) continue;
            if (!setup.BeginRecord(HeaderBytes(records[i])) || !setup.Append(records[i].content.data(), records[i].content.size()))
                return WriteFailed(setup, error);
            written[i] = true;
        }
        std::uint64_t archiveSize = 0;
        if (hasProduct && !WriteProductArchive(setup, records.front(), product, archiveSize, error)) return false;

        if (options_.writeInstallSize) {
            // What an install writes into its folder: the staging folder's tree, which is every
            // product file and every record but the archive (the unpacking module deletes that
            // once it is unpacked), and the setup program's own copy, this whole output. The
            // description counts twice, and its size depends on the digits of the figure, so
            // settle it in a few rounds.
            std::uint64_t others = product.unpackedBytes + stub.size() + (options_.writeCheckBlock ? payload::kCheckBlockSize : 0);
            for (std::size_t i = 0; i < records.size(); ++i) {
                const Record& r = records[i];
                const bool isArchive = hasProduct && i == 0;
                others += marker_.size() + HeaderBytes(r).size() + (isArchive ? archiveSize : r.content.size());
                if (!isArchive) others += r.content.size();
            }
            others += marker_.size() + HeaderBytes(description).size();
            std::uint64_t size = others + 2 * description.content.size();
            std::string text;
            for (int round = 0; round < 4; ++round) {
                text = SetInstallSize(description.content, size);
                const std::uint64_t next = others + 2 * text.size();
                if (next == size) break;
                size = next;
            }
            description.content = text;
        }
        // Again for the description with its size.
        if (!CheckNoMarker(description, error)) return false;
        records.push_back(std::move(description));

        written.push_back(false);
        for (std::size_t i = hasProduct ? 1 : 0; i < records.size(); ++i) {
            const Record& r = records[i];
            if (written[i]) continue;
            if (!setup.BeginRecord(HeaderBytes(r)) || !setup.Append(r.content.data(), r.content.size()))
                return WriteFailed(setup, error);
        }
        if (options_.writeCheckBlock && !WriteCheckBlock(out, checkAt, error)) return false;
        return out.Commit(error);
    }

private:
    bool CheckOptions(std::string& error) const {
        if (options_.stubPath.empty()) error = "no stub given";
        else if (options_.outputPath.empty()) error = "no output file given";
        else if (options_.descriptionPath.empty()) error = "no description given";
        else if (!options_.productFolder.empty() && options_.modulePath.empty())
            error = "a product folder needs the unpacking module (" + std::string(payload::kUnpackerName) + ") in the package";
        else if (options_.archiveName.size() < 4 ||
                 archive::FoldCase(options_.archiveName.substr(options_.archiveName.size() - 4)) != "_zip")
            error = "the archive record name \"" + options_.archiveName + "\" must end in _ZIP";
        else if (options_.threads < 1 || options_.threads > 64)
            error = "threads must be between 1 and 64";
        else
            return true;
        return false;
    }

    // Fills the check block at `at` with the size and CRC32 of everything behind it, read back
    // from the file as written.
    bool WriteCheckBlock(AtomicOutputFile& out, std::uint64_t at, std::string& error) const {
        payload::PackageCheck check;
        const std::uint64_t start = at + payload::kCheckBlockSize;
        check.size = out.BytesWritten() - start;
        std::vector<unsigned char> buffer(1u << 20);
        for (std::uint64_t done = 0; done < check.size;) {
            const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), check.size - done));
            if (!out.ReadAt(start + done, buffer.data(), piece)) {
                error = "cannot read back the output file \"" + options_.outputPath + "\"";
                return false;
            }
            check.crc = archive::Crc32(check.crc, buffer.data(), piece);
            done += piece;
        }
        const std::string block = payload::EncodeCheckBlock(check);
        if (!out.WriteAt(at, block.data(), block.size())) {
            error = "cannot write the output file \"" + options_.outputPath + "\" (disk full?)";
            return false;
        }
        return true;
    }

    bool WriteFailed(const SetupWriter& setup, std::string& error) const {
        error = setup.TooLarge() ? TooLargeText(options_.maxSetupSize) : "cannot write the output file \"" + options_.outputPath + "\" (disk full?)";
        return false;
    }

    // The product archive record: compressed into the setup file as it is made, then checked.
    bool WriteProductArchive(SetupWriter& setup, const Record& record, const ProductScan& product,
                             std::uint64_t& archiveSize, std::string& error) const {
        const std::string header = HeaderBytes(record);
        if (!setup.BeginRecord(header)) return WriteFailed(setup, error);
        ArchiveRecordOutput output(setup);
        bool ok;
        if (options_.alterArchive) {
            std::string bytes;
            ok = CompressProduct(options_, product, bytes, error);
            if (ok) {
                options_.alterArchive(bytes);
                ok = output.Append(bytes.data(), bytes.size());
                if (!ok) error = "cannot write the archive";
            }
        } else {
            ok = CompressProduct(options_, product, output, error);
        }
        if (setup.TooLarge()) error = TooLargeText(options_.maxSetupSize);
        if (!ok || setup.TooLarge()) return false;
        archiveSize = setup.Position() - output.Start();

        // The header was written last, over the bytes kept for it: the marker could only now
        // have come about around it.
        std::string seam(header);
        const std::uint64_t look = std::min<std::uint64_t>(archiveSize, archive::kHeaderSize + marker_.size());
        seam.resize(header.size() + static_cast<std::size_t>(look));
        if (!setup.File().ReadAt(output.Start(), &seam[header.size()], static_cast<std::size_t>(look)))
            return WriteFailed(setup, error);
        if (setup.MarkerFound() || seam.find(marker_) != std::string::npos) {
            error = "the archive of \"" + options_.productFolder +
                    "\" holds the record marker text (a file stored as it is contains it); the setup program would split it there";
            return false;
        }
        ArchiveRecordSource source(setup.File(), output.Start(), archiveSize);
        return !options_.verify || VerifyProduct(product, source, error);
    }

    // Unpacks the archive just built and compares what came out with what was scanned, so that a
    // fault in the packer's own compression never reaches a user as a setup that cannot install.
    bool VerifyProduct(const ProductScan& product, archive::ArchiveSource& archiveBytes, std::string& error) const {
        const auto start = std::chrono::steady_clock::now();
        CheckProgressFn progress;
        if (options_.progress)
            progress = [this](std::uint64_t done, std::uint64_t total) { options_.progress("verifying", done, total); };
        ArchiveCheck check;
        std::string why;
        if (!VerifyArchive(archiveBytes, options_.threads, progress, check, why)) {
            error = "verification failed: the archive of \"" + options_.productFolder + "\" does not unpack (" + why +
                    "); the setup was not written";
            return false;
        }
        std::uint64_t files = 0;
        for (const ProductScan::File& f : product.files) files += f.item.entry.IsFolder() ? 0 : 1;
        if (check.files != files || check.bytes != product.unpackedBytes) {
            error = "verification failed: the archive of \"" + options_.productFolder + "\" unpacks to " +
                    std::to_string(check.files) + " file(s) of " + std::to_string(check.bytes) + " bytes, the product has " +
                    std::to_string(files) + " of " + std::to_string(product.unpackedBytes) + "; the setup was not written";
            return false;
        }
        if (options_.note) {
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            char line[128];
            std::snprintf(line, sizeof line, "verified %llu file%s (%.1f MiB) in %.2f s",
                          static_cast<unsigned long long>(check.files), check.files == 1 ? "" : "s",
                          check.bytes / 1048576.0, seconds);
            options_.note(line);
        }
        return true;
    }

    bool CheckNoMarker(const Record& r, std::string& error) const {
        if (HeaderBytes(r).find(marker_) == std::string::npos && r.content.find(marker_) == std::string::npos) return true;
        error = "\"" + r.source + "\" holds the record marker text; the setup program would split it there";
        return false;
    }

    bool ReadInput(const std::string& path, const char* what, std::string& content, std::string& error) const {
        FileInfo info;
        if (!GetFileInfo(path, info)) {
            error = std::string("the ") + what + " \"" + path + "\" does not exist";
            return false;
        }
        if (info.isDirectory) {
            error = std::string("the ") + what + " \"" + path + "\" is a folder, not a file";
            return false;
        }
        // Followed when a link: the publisher named this file. Still only a regular file is read.
        std::string why;
        if (!ReadWholeFile(path, true, content, why)) {
            error = why;
            return false;
        }
        return true;
    }

    bool LoadFileRecord(const std::string& path, Record& r, std::string& error) const {
        FileInfo info;
        if (!ReadInput(path, "file", r.content, error)) return false;
        if (!GetFileInfo(path, info)) {
            error = "the file \"" + path + "\" went away while it was read";
            return false;
        }
        r.source = path;
        r.times = SameTimes(options_.fixedTime.value_or(info.lastWrite));
        if (!NameToCp936(BaseName(path), r.name)) {
            error = "the name of \"" + path + "\" has no code page 936 form";
            return false;
        }
        return true;
    }

    bool CheckNames(const std::vector<Record>& records, const Record& description, std::string& error) const {
        // Two records of one name (letter case aside, as Windows compares) would land in one file
        // of the staging folder, the later replacing the earlier.
        std::map<std::string, std::string> seen;
        std::vector<const Record*> all;
        for (const Record& r : records) all.push_back(&r);
        all.push_back(&description);
        for (const Record* r : all) {
            std::string reason;
            if (!CheckBareName(r->name, reason)) {
                error = "cannot use \"" + r->source + "\" as a record: " + reason;
                return false;
            }
            const auto [it, inserted] = seen.emplace(archive::FoldCase(r->name), r->source);
            if (!inserted) {
                error = "\"" + r->source + "\" and \"" + it->second + "\" would both be written as \"" + r->name + "\"";
                return false;
            }
        }
        // A record and a file at the top of the product would meet in the staging folder, where
        // the archive, unpacked after the records are written, silently replaces the record.
        for (const std::string& name : productNames_) {
            const auto it = seen.find(archive::FoldCase(name));
            if (it != seen.end()) {
                error = "\"" + it->second + "\" and the product's own \"" + name + "\" would both be written as \"" + name + "\"";
                return false;
            }
        }
        // Only the archive this packer makes may end in _ZIP: the setup program hands every such
        // record to the unpacking module, which would refuse any other file and fail the setup.
        for (const Record* r : all) {
            const bool isArchive = !options_.productFolder.empty() && r == &records.front();
            if (!isArchive && r->name.size() >= 4 && archive::FoldCase(r->name.substr(r->name.size() - 4)) == "_zip") {
                error = "\"" + r->source + "\": names ending in _ZIP are reserved for the packer's archives";
                return false;
            }
        }
        return true;
    }

    const PackOptions& options_;
    const std::string marker_;
    std::vector<std::string> productNames_;
};

}  // namespace

bool CheckBareName(const std::string& name, std::string& reason) {
    if (!archive::CheckNameComponent(name, reason)) return false;
    if (name.size() > kMaxStagedPathBytes) {
        reason = "the name is " + std::to_string(name.size()) + " bytes long; at most " +
                 std::to_string(kMaxStagedPathBytes) + " fit below the staging folder within 260 bytes";
        return false;
    }
    return true;
}

bool Pack(const PackOptions& options, std::string& error) {
    error.clear();
    try {
        Packer packer(options);
        return packer.Run(error);
    } catch (const std::bad_alloc&) {
        // The LZMA encoders take about 11 times their dictionary each: a 32-bit packer can run
        // short with large dictionaries and several threads.
        error = "out of memory (try --threads 1 or a smaller --dictionary)";
    } catch (const std::exception& e) {
        error = std::string("unexpected failure: ") + e.what();
    }
    return false;
}

}  // namespace packer
