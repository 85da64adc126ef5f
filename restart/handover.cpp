#include "restart/handover.h"

#include <climits>

namespace {

bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

// A plain decimal number with an optional "-": no blanks, no "+", no hex, within int.
bool ParseDecimal(const std::string& text, int& value) {
    std::size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) at = 1;
    if (at == text.size()) return false;
    long long number = 0;
    for (; at < text.size(); ++at) {
        const char ch = text[at];
        if (ch < '0' || ch > '9') return false;
        number = number * 10 + (ch - '0');
        if (number > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (negative) number = -number;
    if (number > INT_MAX || number < INT_MIN) return false;
    value = static_cast<int>(number);
    return true;
}

}  // namespace

bool ParseHandOver(const std::string& line, HandOver& result) {
    // "*" (0x2A) is below every trail byte of code page 936 (0x40 and up), so a byte search
    // never finds half of a double-byte character.
    const std::size_t first = line.find('*');
    if (first == std::string::npos) return false;
    const std::size_t second = line.find('*', first + 1);
    if (second == std::string::npos) return false;
    if (line.compare(first + 1, second - first - 1, kHandOverToken) != 0) return false;
    const std::size_t last = line.rfind('*');
    if (last == second) return false;  // folder and picture missing
    const std::size_t beforeLast = line.rfind('*', last - 1);
    if (beforeLast == second) return false;  // only one field after the token

    HandOver parsed;
    if (!ParseDecimal(line.substr(0, first), parsed.restartFlag)) return false;
    parsed.description = line.substr(second + 1, beforeLast - second - 1);
    parsed.installFolder = line.substr(beforeLast + 1, last - beforeLast - 1);
    parsed.picturePath = line.substr(last + 1);
    result = parsed;
    return true;
}

std::string ArgumentOf(const std::string& commandLine) {
    std::size_t at = 0;
    while (at < commandLine.size() && IsBlank(commandLine[at])) ++at;
    // The program's name: up to the closing quote when quoted, else up to the first blank. Its
    // bytes are never "\"" in the middle of a double-byte character (trail bytes start at 0x40).
    if (at < commandLine.size() && commandLine[at] == '"') {
        const std::size_t close = commandLine.find('"', at + 1);
        at = close == std::string::npos ? commandLine.size() : close + 1;
    } else {
        while (at < commandLine.size() && !IsBlank(commandLine[at])) ++at;
    }
    std::size_t begin = at;
    while (begin < commandLine.size() && IsBlank(commandLine[begin])) ++begin;
    std::size_t end = commandLine.size();
    while (end > begin && (IsBlank(commandLine[end - 1]) || commandLine[end - 1] == '\r' || commandLine[end - 1] == '\n'))
        --end;
    if (end - begin >= 2 && commandLine[begin] == '"' && commandLine[end - 1] == '"') {
        ++begin;
        --end;
    } else if (end - begin == 1 && commandLine[begin] == '"') {
        return std::string();
    } else if (end > begin && commandLine[begin] == '"') {
        ++begin;  // an opening quote whose partner is missing
    }
    return commandLine.substr(begin, end - begin);
}
