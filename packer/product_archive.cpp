/*
 * Turns the product folder into the ordered entry list that the archive writer compresses.
 * ScanProduct checks the root and runs a depth-first Walker, which checks every name, rejects
 * names that differ only in letter case, and classifies each file by its first bytes. The entries
 * are then stable-sorted by a key that puts similar content side by side. Both CompressProduct
 * overloads convert the scan into writer entries, get shared settings from WriterOptionsFor, and
 * read each source file by its index into scan.files only when the writer asks for it.
 */
#include "packer/product_archive.h"

#include "format/archive_names.h"
#include "format/archive_writer.h"
#include "packer/content_kind.h"
#include "packer/file_system.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace packer {

namespace {

// A scanned entry paired with the key it is ordered by. Folders leave sortKey empty, so they sort
// ahead of every file.
struct Found {
    ProductScan::File file;
    std::string sortKey;
};

// Case-folded text after the last dot, so "Setup.EXE" and "setup.exe" give the same key. A name
// with no dot gives an empty string.
std::string Extension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : archive::FoldCase(name.substr(dot + 1));
}

// Appends to found_ in walk order, with each folder before its contents. seen_ spans the whole
// walk, so a clash is caught across folders too.
class Walker {
public:
    Walker(const PackOptions& options, std::vector<Found>& found) : options_(options), found_(found) {}

    // folder is the path on disk and relative is the entry path built so far. The first failure
    // sets error and ends the whole walk.
    bool Walk(const std::string& folder, const std::string& relative, std::string& error) {
        std::vector<std::string> names;
        if (!ListFolder(folder, names, &error)) return false;
        for (const std::string& name : names) {
            const std::string source = JoinPath(folder, name);
            std::string cp936;
            if (!NameToCp936(name, cp936)) {
                error = "the name of \"" + source + "\" has no code page 936 form";
                return false;
            }
            // Top-level entries carry no separator, and ScanProduct relies on that to fill
            // topLevelNames.
            const std::string path = relative.empty() ? cp936 : relative + archive::kEntrySeparator + cp936;
            std::string reason;
            if (!archive::CheckEntryPath(path, kMaxStagedPathBytes, reason)) {
                error = "cannot pack \"" + source + "\": " + reason;
                return false;
            }
            // Keyed by the folded full path, so "Data\a.txt" and "data\A.TXT" collide. The first
            // source is kept for the message.
            const auto [it, inserted] = seen_.emplace(archive::FoldCase(path), source);
            if (!inserted) {
                error = "\"" + source + "\" and \"" + it->second + "\" differ only in letter case; Windows would keep one";
                return false;
            }
            // Plain files and folders only: links, FIFOs and devices are refused by name here,
            // before anything is opened.
            FileInfo info;
            if (!GetProductEntryInfo(options_.productFolder, source, info, error)) return false;
            Found f;
            f.file.sourcePath = source;
            archive::Entry& e = f.file.item.entry;
            e.path = path;
            // When fixedTime is set it replaces all three times on every entry, so the archive
            // does not depend on the files' own times.
            const std::uint64_t t = options_.fixedTime.value_or(info.lastWrite);
            e.creation = e.lastAccess = e.lastWrite = t;
            e.attributes = info.attributes;
            if (info.isDirectory) {
                e.attributes |= archive::kAttrDirectory;
                // Pushed before recursing, so a folder always precedes its children. A folder
                // keeps size 0 and an empty sortKey.
                found_.push_back(f);
                if (!Walk(source, path, error)) return false;
                continue;
            }
            e.size = info.size;
            std::string head;
            if (!ReadFileHead(source, kClassifyHeadBytes, head, error)) return false;
            const ContentClass kind = Classify(head, e.size);
            f.file.item.kind = kind.kind;
            f.file.item.group = kind.group;
            e.codeOffset = kind.codeOffset;
            e.codeSize = kind.codeSize;
            // Similar files side by side compress better: by kind and group (the writer keeps
            // those apart anyway), then extension, then name.
            const std::string base = cp936.substr(0, cp936.rfind('.'));
            // Worked example: kind 2, group 1 and "doc\Readme.TXT" give "21", the folded "TXT", a
            // NUL, the folded "Readme", a NUL, then the path. The NUL makes "TX" sort before
            // "TXT". The full path keeps keys of different files distinct.
            f.sortKey = std::string(1, static_cast<char>('0' + static_cast<int>(kind.kind))) +
                        static_cast<char>('0' + kind.group) + Extension(cp936) + '\0' + archive::FoldCase(base) + '\0' +
                        path;
            found_.push_back(f);
        }
        return true;
    }

private:
    const PackOptions& options_;
    std::vector<Found>& found_;
    // Folded entry path mapped to the first source path that produced it.
    std::map<std::string, std::string> seen_;
};

}  // namespace

bool ScanProduct(const PackOptions& options, ProductScan& scan, std::string& error) {
    FileInfo rootInfo;
    if (!GetFileInfo(options.productFolder, rootInfo)) {
        error = "the product folder \"" + options.productFolder + "\" does not exist";
        return false;
    }
    if (!rootInfo.isDirectory) {
        error = "the product folder \"" + options.productFolder + "\" is not a folder";
        return false;
    }
    std::vector<Found> found;
    Walker walker(options, found);
    if (!walker.Walk(options.productFolder, "", error)) return false;
    // Stable, so the folders (all with equal empty keys) keep their walk order, parent before
    // child.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.sortKey < b.sortKey; });

    // Reset first so that nothing from an earlier scan survives in the output.
    scan = ProductScan();
    for (Found& f : found) {
        const archive::Entry& e = f.file.item.entry;
        scan.unpackedBytes += e.size;
        scan.newestTime = std::max(scan.newestTime, e.lastWrite);
        if (e.path.find(archive::kEntrySeparator) == std::string::npos) scan.topLevelNames.push_back(e.path);
        scan.files.push_back(std::move(f.file));
    }
    return true;
}

namespace {

// Adapts InputFile to the writer's reader interface. The writer owns it and reads from it while
// compressing that entry.
class ProductFile : public archive::EntryReader {
public:
    bool Read(unsigned char* buffer, std::size_t size, std::size_t& got, std::string& error) override {
        return file.Read(buffer, size, got, error);
    }
    InputFile file;
};

}  // namespace

// Store, Deflate or LZMA as chosen. A dictionarySize of 0 keeps the writer's default. The progress
// callback captures options by reference, so options must outlive the write. It reports 0 of
// unpackedBytes at once.
archive::WriterOptions WriterOptionsFor(const PackOptions& options, std::uint64_t unpackedBytes) {
    archive::WriterOptions writer;
    switch (options.compression) {
        case Compression::Lzma: writer.method = archive::Method::kLzma; break;
        case Compression::Deflate: writer.method = archive::Method::kDeflate; break;
        case Compression::Store: writer.method = archive::Method::kStored; break;
    }
    if (options.dictionarySize) writer.dictionarySize = options.dictionarySize;
    writer.x86 = options.x86Filter ? archive::X86Mode::kSplit : archive::X86Mode::kNone;
    writer.blockSize = options.blockSize;
    writer.threads = options.threads;
    if (options.progress) {
        writer.progress = [&options](std::uint64_t done, std::uint64_t total) { options.progress("compressing", done, total); };
        options.progress("compressing", 0, unpackedBytes);
    }
    return writer;
}

// The writer's entry index is also the index into scan.files, so the two lists must stay in the
// same order. scan must outlive WriteArchive. A file that cannot be opened returns null with why
// set.
bool CompressProduct(const PackOptions& options, const ProductScan& scan, archive::ArchiveOutput& output,
                     std::string& error) {
    std::vector<archive::WriterEntry> entries;
    for (const ProductScan::File& f : scan.files) entries.push_back(f.item);
    const archive::WriterOptions writer = WriterOptionsFor(options, scan.unpackedBytes);
    // Product files were checked by the walk: links are not followed.
    const archive::OpenEntryFn open = [&scan](std::size_t index, std::string& why) -> std::unique_ptr<archive::EntryReader> {
        std::unique_ptr<ProductFile> f(new ProductFile);
        if (!f->file.Open(scan.files[index].sourcePath, false, why)) return nullptr;
        return f;
    };
    return archive::WriteArchive(entries, open, writer, output, error);
}

// Reads each file whole into memory when the writer asks for it by index.
bool CompressProduct(const PackOptions& options, const ProductScan& scan, std::string& archiveBytes, std::string& error) {
    std::vector<archive::WriterEntry> entries;
    for (const ProductScan::File& f : scan.files) entries.push_back(f.item);
    const archive::WriterOptions writer = WriterOptionsFor(options, scan.unpackedBytes);
    const archive::ContentFn content = [&scan](std::size_t index, std::string& data, std::string& why) {
        return ReadWholeFile(scan.files[index].sourcePath, false, data, why);
    };
    return archive::WriteArchive(entries, content, writer, archiveBytes, error);
}

}  // namespace packer
