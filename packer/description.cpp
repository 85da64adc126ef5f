// Checking the package description and writing its install size. The setup program reads the
// file with the platform's profile functions, which never complain: a file they cannot make sense
// of just yields defaults ("Setup Application", size 0). So the packer refuses such a file up
// front instead of shipping a package that installs under the wrong name.
#include "format/archive_names.h"
#include "packer/packer.h"

#include <cstring>

namespace packer {

namespace {

struct Line {
    std::size_t begin;    // offset of the first byte
    std::size_t end;      // offset just behind the text, before the line break
    std::size_t next;     // offset of the next line
};

std::vector<Line> SplitLines(const std::string& text) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        const std::size_t next = nl == std::string::npos ? text.size() : nl + 1;
        std::size_t end = nl == std::string::npos ? text.size() : nl;
        if (end > pos && text[end - 1] == '\r') --end;
        lines.push_back({pos, end, next});
        pos = next;
    }
    return lines;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// The section name of a header line ("[ name ]"), or false when the line is not a header.
bool SectionName(const std::string& trimmed, std::string& name) {
    if (trimmed.empty() || trimmed[0] != '[') return false;
    const std::size_t close = trimmed.rfind(']');
    if (close == std::string::npos || close == 0) return false;
    name = Trim(trimmed.substr(1, close - 1));
    return true;
}

bool IsComment(const std::string& trimmed) { return !trimmed.empty() && (trimmed[0] == ';' || trimmed[0] == '#'); }

std::string KeyOf(const std::string& trimmed) {
    const std::size_t eq = trimmed.find('=');
    return eq == std::string::npos ? std::string() : Trim(trimmed.substr(0, eq));
}

}  // namespace

bool CheckDescription(const std::string& text, std::string& reason) {
    if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) {
        reason = "the description starts with a UTF-8 byte-order mark: the setup program would not see its first "
                 "section; save it in code page 936 without one";
        return false;
    }
    if (text.size() >= 2 && (std::memcmp(text.data(), "\xFF\xFE", 2) == 0 || std::memcmp(text.data(), "\xFE\xFF", 2) == 0)) {
        reason = "the description is UTF-16; save it in code page 936";
        return false;
    }
    if (text.find('\0') != std::string::npos) {
        reason = "the description holds zero bytes: it is not an INI text file";
        return false;
    }
    bool inSection = false;
    bool hasStrings = false;
    int number = 0;
    for (const Line& line : SplitLines(text)) {
        ++number;
        const std::string trimmed = Trim(text.substr(line.begin, line.end - line.begin));
        if (trimmed.empty() || IsComment(trimmed)) continue;
        std::string section;
        if (SectionName(trimmed, section)) {
            inSection = true;
            if (archive::FoldCase(section) == "strings") hasStrings = true;
            continue;
        }
        if (trimmed[0] == '[') {
            reason = "line " + std::to_string(number) + ": a section header without its closing \"]\"";
            return false;
        }
        if (trimmed.find('=') == std::string::npos || KeyOf(trimmed).empty()) {
            reason = "line " + std::to_string(number) + ": neither a [section], a key=value line nor a comment";
            return false;
        }
        if (!inSection) {
            reason = "line " + std::to_string(number) + ": a key=value line before any [section]";
            return false;
        }
    }
    if (!hasStrings) {
        reason = "the description has no [Strings] section (product name, identifier...)";
        return false;
    }
    return true;
}

bool ReadIniValue(const std::string& text, const std::string& section, const std::string& key, std::string& value) {
    const std::string wantedSection = archive::FoldCase(section);
    const std::string wantedKey = archive::FoldCase(key);
    bool inTarget = false;
    for (const Line& line : SplitLines(text)) {
        const std::string trimmed = Trim(text.substr(line.begin, line.end - line.begin));
        std::string name;
        if (SectionName(trimmed, name)) {
            inTarget = archive::FoldCase(name) == wantedSection;
            continue;
        }
        if (!inTarget || IsComment(trimmed) || archive::FoldCase(KeyOf(trimmed)) != wantedKey) continue;
        value = Trim(trimmed.substr(trimmed.find('=') + 1));
        // The profile functions drop one pair of quotes around a whole value.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return true;
    }
    return false;
}

std::string SetInstallSize(const std::string& text, std::uint64_t installSize) {
    const bool crlf = text.find("\r\n") != std::string::npos;
    const std::string eol = crlf ? "\r\n" : "\n";
    const std::string sizeLine = "Size=" + std::to_string(installSize);

    const std::vector<Line> lines = SplitLines(text);
    bool inTarget = false;
    std::size_t headerNext = std::string::npos;  // where a missing Size line goes
    for (const Line& line : lines) {
        const std::string trimmed = Trim(text.substr(line.begin, line.end - line.begin));
        std::string section;
        if (SectionName(trimmed, section)) {
            if (inTarget) break;  // the section ended without a Size key
            inTarget = archive::FoldCase(section) == "install_size";
            if (inTarget) headerNext = line.next;
            continue;
        }
        if (inTarget && !IsComment(trimmed) && archive::FoldCase(KeyOf(trimmed)) == "size") {
            // The profile functions take the first Size of the section; replace that one.
            return text.substr(0, line.begin) + sizeLine + text.substr(line.end);
        }
    }
    if (headerNext != std::string::npos) {
        std::string out = text.substr(0, headerNext);
        if (!out.empty() && out.back() != '\n') out += eol;
        return out + sizeLine + eol + text.substr(headerNext);
    }
    std::string out = text;
    if (!out.empty() && out.back() != '\n') out += eol;
    return out + "[install_size]" + eol + sizeLine + eol;
}

}  // namespace packer
