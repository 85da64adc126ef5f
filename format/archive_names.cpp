/*
 * Checks and splits entry names in code page 936. CheckEntryPath cuts a path at each "/" and
 * passes every piece to CheckNameComponent. That walk skips the byte after each lead byte, so the
 * second half of a double-byte character is never taken for a separator, a forbidden character or
 * a capital. Trailing dots and blanks and device names are refused last. FoldCase walks the bytes
 * the same way and lowers ASCII letters only, giving the key by which names are compared for
 * collisions.
 */
#include "format/archive_names.h"

#include <cstring>

namespace archive {

namespace {

// The stem is everything before the first dot (the whole name when there is none), case-folded,
// with trailing blanks trimmed: "Nul .txt" gives "nul".
bool IsDeviceName(const std::string& name) {
    // The part before the first dot decides: "nul.txt" opens the NUL device too.
    std::string stem = FoldCase(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    static const char* const kDevices[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
    for (const char* d : kDevices)
        if (stem == d) return true;
    // Only one digit follows: "com0" through "lpt9" are refused, while "com10", five bytes long,
    // passes.
    if (stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) &&
        stem[3] >= '0' && stem[3] <= '9')
        return true;
    return false;
}

}  // namespace

std::string FoldCase(const std::string& name) {
    std::string out = name;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(out[i]);
        if (IsCp936LeadByte(c)) {
            ++i;  // the trail byte may look like an ASCII capital; it is not one
            continue;
        }
        if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool CheckNameComponent(const std::string& name, std::string& reason) {
    if (name.empty()) {
        reason = "empty name";
        return false;
    }
    if (name == "." || name == "..") {
        reason = "\"" + name + "\" names a folder, not a file";
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (IsCp936LeadByte(c)) {
            // The trail byte must be 0x40..0xFE and not 0x7F; a lead byte at the very end is
            // refused.
            if (i + 1 >= name.size() || static_cast<unsigned char>(name[i + 1]) < 0x40 ||
                static_cast<unsigned char>(name[i + 1]) == 0x7F || static_cast<unsigned char>(name[i + 1]) == 0xFF) {
                reason = "not valid code page 936 text";
                return false;
            }
            ++i;
            continue;
        }
        // 0x80 and 0xFF are not lead bytes, so they are refused as single bytes.
        if (c < 0x20 || c == 0x80 || c == 0xFF) {
            reason = "control or invalid byte in the name";
            return false;
        }
        // c is never 0 here, since it was refused above, so strchr cannot match the string's
        // terminator.
        if (std::strchr("\\/:*?\"<>|", c) != nullptr) {
            reason = std::string("the name holds \"") + static_cast<char>(c) + "\"; only bare file names are allowed";
            return false;
        }
    }
    const char last = name.back();
    if (last == '.' || last == ' ') {
        reason = "the name ends in a dot or a blank, which Windows drops";
        return false;
    }
    if (IsDeviceName(name)) {
        reason = "\"" + name + "\" is a device name on Windows";
        return false;
    }
    return true;
}

bool CheckEntryPath(const std::string& path, std::size_t maxBytes, std::string& reason) {
    // The limit counts bytes, not characters.
    if (path.size() > maxBytes) {
        reason = "path longer than " + std::to_string(maxBytes) + " bytes";
        return false;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find(kEntrySeparator, start);
        // A leading, trailing or doubled "/" yields an empty component, which the component check
        // refuses.
        const std::string component = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!CheckNameComponent(component, reason)) {
            reason = "\"" + path + "\": " + reason;
            return false;
        }
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

// Does no checking: "a//b" gives "a", "" and "b", and an empty path gives one empty part.
std::vector<std::string> SplitEntryPath(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find(kEntrySeparator, start);
        parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) return parts;
        start = slash + 1;
    }
}

}  // namespace archive
