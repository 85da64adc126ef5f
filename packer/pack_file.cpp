// The pack file of a multi-product package, checked against the product folder it travels in:
// each listed program must be a file the archive will put where the chooser looks for it.
#include <cstdlib>
#include <string>
#include <vector>

#include "format/archive_names.h"
#include "format/payload_layout.h"
#include "packer/file_system.h"
#include "packer/packer.h"

namespace packer {

namespace {

const char kSection[] = "pack_info";

// The entry of `folder` whose code page 936 name is `name` without regard to ASCII case, as
// Windows would find it; `found` is its name as the file system spells it.
bool FindEntry(const std::string& folder, const std::string& name, std::string& found) {
    std::vector<std::string> names;
    if (!ListFolder(folder, names)) return false;
    const std::string wanted = archive::FoldCase(name);
    for (const std::string& native : names) {
        std::string cp936;
        if (NameToCp936(native, cp936) && archive::FoldCase(cp936) == wanted) return found = native, true;
    }
    return false;
}

// Follows the relative Windows path `relative` down from `root`; the file it names, or false.
bool ResolveInside(const std::string& root, const std::string& relative, std::string& path, std::string& why) {
    if (relative.empty()) return why = "it names no program", false;
    if (relative.find(':') != std::string::npos || relative[0] == '\\' || relative[0] == '/')
        return why = "it is not a path relative to the staging folder", false;
    std::string current = root;
    std::size_t begin = 0;
    while (begin <= relative.size()) {
        std::size_t end = relative.find_first_of("\\/", begin);
        if (end == std::string::npos) end = relative.size();
        const std::string part = relative.substr(begin, end - begin);
        begin = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return why = "it climbs out of the staging folder", false;
        std::string found;
        if (!FindEntry(current, part, found)) return why = "it is not in the product folder", false;
        current = JoinPath(current, found);
    }
    FileInfo info;
    if (!GetFileInfo(current, info) || info.isDirectory) return why = "it names a folder, not a program", false;
    path = current;
    return true;
}

bool CheckItems(const std::string& packPath, const std::string& productFolder, std::string& error) {
    std::string text;
    if (!ReadWholeFile(packPath, false, text, error)) return false;

    std::string countText;
    ReadIniValue(text, kSection, "count", countText);
    const long count = std::atol(countText.c_str());  // as the setup reads it
    if (count > payload::kMaxPackItems) {
        error = "the pack file \"" + packPath + "\" lists " + std::to_string(count) + " products; the setup reads at most " +
                std::to_string(payload::kMaxPackItems);
        return false;
    }
    for (long i = 1; i <= count; ++i) {
        const std::string key = "item" + std::to_string(i) + "_";
        std::string application, product, path, why;
        ReadIniValue(text, kSection, key + "application", application);
        ReadIniValue(text, kSection, key + "name", product);
        if (application.size() > 511) {
            why = "its path is longer than the 511 bytes the setup reads";
        } else if (productFolder.empty()) {
            why = "the package has no product folder to carry it";
        } else if (ResolveInside(productFolder, application, path, why)) {
            continue;
        }
        error = "the pack file \"" + packPath + "\": item " + std::to_string(i) + " (\"" + product + "\") starts \"" +
                application + "\", but " + why;
        return false;
    }
    return true;
}

}  // namespace

bool CheckPackFile(const std::string& productFolder, const std::vector<std::string>& plainRecords, std::string& error) {
    // It reaches the staging folder either from the archive or as a record of its own.
    std::string name;
    if (!productFolder.empty() && FindEntry(productFolder, payload::kPackFileName, name) &&
        !CheckItems(JoinPath(productFolder, name), productFolder, error))
        return false;
    for (const std::string& record : plainRecords)
        if (archive::FoldCase(BaseName(record)) == archive::FoldCase(payload::kPackFileName) &&
            !CheckItems(record, productFolder, error))
            return false;
    return true;
}

}  // namespace packer
