#include "packer/product_archive.h"

#include "format/archive_names.h"
#include "format/archive_writer.h"
#include "packer/file_system.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace packer {

namespace {

struct Found {
    ProductScan::File file;
    std::string sortKey;
};

// A 32-bit x86 PE image (program or library): worth the branch-call filter.
bool IsX86Image(const std::string& head) {
    if (head.size() < 0x40 || head[0] != 'M' || head[1] != 'Z') return false;
    const auto* p = reinterpret_cast<const unsigned char*>(head.data());
    const std::uint32_t peOffset = p[0x3C] | (p[0x3D] << 8) | (p[0x3E] << 16) | (static_cast<std::uint32_t>(p[0x3F]) << 24);
    if (peOffset > head.size() - 6) return false;
    return head.compare(peOffset, 4, std::string("PE\0\0", 4)) == 0 && p[peOffset + 4] == 0x4C && p[peOffset + 5] == 0x01;
}

bool ReadHead(const std::string& path, std::string& head) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    head.assign(4096, '\0');
    const std::size_t n = std::fread(&head[0], 1, head.size(), f);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    head.resize(n);
    return ok;
}

std::string Extension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : archive::FoldCase(name.substr(dot + 1));
}

class Walker {
public:
    Walker(const PackOptions& options, std::vector<Found>& found) : options_(options), found_(found) {}

    bool Walk(const std::string& folder, const std::string& relative, std::string& error) {
        std::vector<std::string> names;
        if (!ListFolder(folder, names)) {
            error = "cannot list the folder \"" + folder + "\"";
            return false;
        }
        for (const std::string& name : names) {
            const std::string source = JoinPath(folder, name);
            std::string cp936;
            if (!NameToCp936(name, cp936)) {
                error = "the name of \"" + source + "\" has no code page 936 form";
                return false;
            }
            const std::string path = relative.empty() ? cp936 : relative + archive::kEntrySeparator + cp936;
            std::string reason;
            if (!archive::CheckEntryPath(path, kMaxStagedPathBytes, reason)) {
                error = "cannot pack \"" + source + "\": " + reason;
                return false;
            }
            const auto [it, inserted] = seen_.emplace(archive::FoldCase(path), source);
            if (!inserted) {
                error = "\"" + source + "\" and \"" + it->second + "\" differ only in letter case; Windows would keep one";
                return false;
            }
            FileInfo info;
            if (!GetFileInfo(source, info)) {
                error = "cannot read \"" + source + "\" (a broken link?)";
                return false;
            }
            Found f;
            f.file.sourcePath = source;
            archive::Entry& e = f.file.item.entry;
            e.path = path;
            const std::uint64_t t = options_.fixedTime.value_or(info.lastWrite);
            e.creation = e.lastAccess = e.lastWrite = t;
            e.attributes = info.attributes;
            if (info.isDirectory) {
                e.attributes |= archive::kAttrDirectory;
                found_.push_back(f);
                if (!Walk(source, path, error)) return false;
                continue;
            }
            e.size = info.size;
            std::string head;
            if (!ReadHead(source, head)) {
                error = "cannot read \"" + source + "\"";
                return false;
            }
            f.file.item.executable = IsX86Image(head);
            // Similar files side by side compress better: order by kind, then name.
            const std::string base = cp936.substr(0, cp936.rfind('.'));
            f.sortKey = std::string(f.file.item.executable ? "0" : "1") + Extension(cp936) + '\0' + archive::FoldCase(base) +
                        '\0' + path;
            found_.push_back(f);
        }
        return true;
    }

private:
    const PackOptions& options_;
    std::vector<Found>& found_;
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
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.sortKey < b.sortKey; });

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

bool CompressProduct(const PackOptions& options, const ProductScan& scan, std::string& archiveBytes, std::string& error) {
    std::vector<archive::WriterEntry> entries;
    for (const ProductScan::File& f : scan.files) entries.push_back(f.item);

    archive::WriterOptions writer;
    switch (options.compression) {
        case Compression::Lzma: writer.method = archive::Method::kLzma; break;
        case Compression::Deflate: writer.method = archive::Method::kDeflate; break;
        case Compression::Store: writer.method = archive::Method::kStored; break;
    }
    if (options.dictionarySize) writer.lzma.dictionarySize = options.dictionarySize;
    writer.x86Filter = options.x86Filter;
    writer.blockSize = options.blockSize;
    writer.threads = options.threads;
    if (options.progress) {
        writer.progress = [&options](std::uint64_t done, std::uint64_t total) { options.progress("compressing", done, total); };
        options.progress("compressing", 0, scan.unpackedBytes);
    }
    const archive::ContentFn content = [&scan](std::size_t index, std::string& data, std::string& why) {
        if (!ReadWholeFile(scan.files[index].sourcePath, data)) {
            why = "cannot read \"" + scan.files[index].sourcePath + "\"";
            return false;
        }
        return true;
    };
    return archive::WriteArchive(entries, content, writer, archiveBytes, error);
}

}  // namespace packer
