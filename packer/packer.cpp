#include "packer/packer.h"

#include "format/archive_names.h"
#include "format/payload_layout.h"
#include "packer/archive_check.h"
#include "packer/file_system.h"
#include "packer/product_archive.h"

#include <chrono>
#include <cstdio>
#include <map>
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
        if (hasProduct && !CompressProduct(options_, product, records.front().content, error)) return false;
        if (hasProduct && options_.alterArchive) options_.alterArchive(records.front().content);
        if (hasProduct && options_.verify && !VerifyProduct(product, records.front().content, error)) return false;

        if (options_.writeInstallSize) {
            // What the staging folder holds once everything is unpacked: every record and every
            // product file (the install action copies that whole tree). The description's own size
            // depends on the digits of the figure, so settle it in a few rounds.
            std::uint64_t others = product.unpackedBytes;
            for (const Record& r : records) others += r.content.size();
            std::uint64_t size = others + description.content.size();
            std::string text;
            for (int round = 0; round < 4; ++round) {
                text = SetInstallSize(description.content, size);
                const std::uint64_t next = others + text.size();
                if (next == size) break;
                size = next;
            }
            description.content = text;
        }
        // Again for what was made since: the archive and the description with its size.
        if ((hasProduct && !CheckNoMarker(records.front(), error)) || !CheckNoMarker(description, error)) return false;
        records.push_back(std::move(description));

        AtomicOutputFile out;
        if (!out.Open(options_.outputPath, error)) return false;
        bool ok = out.Write(stub.data(), stub.size());
        for (const Record& r : records) {
            const std::string header = HeaderBytes(r);
            ok = ok && out.Write(marker_.data(), marker_.size()) && out.Write(header.data(), header.size()) &&
                 out.Write(r.content.data(), r.content.size());
        }
        (void)ok;  // Commit reports any failed write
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

    // Unpacks the archive just built and compares what came out with what was scanned, so that a
    // fault in the packer's own compression never reaches a user as a setup that cannot install.
    bool VerifyProduct(const ProductScan& product, const std::string& archiveBytes, std::string& error) const {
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
        if (!ReadWholeFile(path, content)) {
            error = std::string("cannot read the ") + what + " \"" + path + "\"";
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
        // The whole archive is built in memory before it is written; a 32-bit packer runs out
        // first.
        error = "out of memory (a product this large needs the 64-bit packer)";
    } catch (const std::exception& e) {
        error = std::string("unexpected failure: ") + e.what();
    }
    return false;
}

}  // namespace packer
