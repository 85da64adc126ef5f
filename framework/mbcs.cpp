/*
 * String helpers for the system ANSI code page that walk text one character at a time through
 * ForEachChar. A lead byte and its trail byte are handled as one unit, so a trail byte that
 * matches '\\', a blank or a separator is never found. The search, trim and suffix helpers match
 * single-byte characters only. ToWide and FromWide convert through CP_ACP.
 */
#include "framework/mbcs.h"

#include <windows.h>

namespace mbcs {
namespace {

// Byte offsets of the start of every character, in order. IsDBCSLeadByte follows the
// system code page, so this walks characters the way the platform's own path code does.
template <typename Visit>
void ForEachChar(const std::string& text, std::size_t from, Visit visit) {
    std::size_t i = from;
    while (i < text.size()) {
        // A lead byte in the final position has no trail byte, so it is visited as a one-byte
        // character and the walk never reads past the end.
        const bool lead = IsDBCSLeadByte(static_cast<BYTE>(text[i])) && i + 1 < text.size();
        // A false return from visit stops the walk early; FindChar and EndsWithNoCase rely on
        // this.
        if (!visit(i, lead ? 2u : 1u)) return;
        i += lead ? 2 : 1;
    }
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

bool EndsWithBackslash(const std::string& text) {
    bool last = false;
    ForEachChar(text, 0, [&](std::size_t i, std::size_t len) {
        // Only the final character decides the result: "a\\b" ends false, and a double-byte
        // character whose trail byte is 0x5C has a length of 2 and never counts.
        last = (len == 1 && text[i] == '\\');
        return true;
    });
    return last;
}

std::string WithTrailingBackslash(const std::string& text) {
    return EndsWithBackslash(text) ? text : text + "\\";
}

std::string WithoutTrailingBackslashes(const std::string& text) {
    // keep ends just after the last character that is not a backslash: "C:\dir\\" becomes
    // "C:\dir", and text that is all backslashes becomes empty.
    std::size_t keep = 0;
    ForEachChar(text, 0, [&](std::size_t i, std::size_t len) {
        if (!(len == 1 && text[i] == '\\')) keep = i + len;
        return true;
    });
    return text.substr(0, keep);
}

std::size_t FindChar(const std::string& text, char ch, std::size_t from) {
    std::size_t found = std::string::npos;
    ForEachChar(text, from, [&](std::size_t i, std::size_t len) {
        if (len == 1 && text[i] == ch) {
            found = i;
            return false;
        }
        return true;
    });
    return found;
}

std::size_t FindLastChar(const std::string& text, char ch) {
    std::size_t found = std::string::npos;
    ForEachChar(text, 0, [&](std::size_t i, std::size_t len) {
        if (len == 1 && text[i] == ch) found = i;
        return true;
    });
    return found;
}

std::string Trim(const std::string& text) {
    // begin stays npos when every character is blank, and the result is then empty.
    std::size_t begin = std::string::npos, end = 0;
    ForEachChar(text, 0, [&](std::size_t i, std::size_t len) {
        if (!(len == 1 && IsBlank(text[i]))) {
            if (begin == std::string::npos) begin = i;
            end = i + len;
        }
        return true;
    });
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin);
}

std::string TrimRight(const std::string& text) {
    std::size_t end = 0;
    ForEachChar(text, 0, [&](std::size_t i, std::size_t len) {
        if (!(len == 1 && IsBlank(text[i]))) end = i + len;
        return true;
    });
    return text.substr(0, end);
}

bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
    if (suffix.size() > text.size()) return false;
    const std::size_t start = text.size() - suffix.size();
    // The suffix counts only if it starts on a character boundary. For three bytes where bytes 1
    // and 2 form one double-byte character and the suffix is one byte, start is 2, which is never
    // visited, so the result is false.
    bool boundary = (start == 0);
    ForEachChar(text, 0, [&](std::size_t i, std::size_t) {
        if (i == start) boundary = true;
        return i < start;
    });
    return boundary && lstrcmpiA(text.c_str() + start, suffix.c_str()) == 0;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    // Only ASCII letters are folded; a double-byte character must match in both bytes exactly.
    const auto fold = [](BYTE c) { return (c >= 'A' && c <= 'Z') ? static_cast<BYTE>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<BYTE>(a[i]);
        const auto y = static_cast<BYTE>(b[i]);
        if (IsDBCSLeadByte(x) && i + 1 < a.size()) {
            if (x != y || a[i + 1] != b[i + 1]) return false;
            ++i;
        } else if (fold(x) != fold(y)) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (;;) {
        // There is always one more piece than separators: "a,,b" gives "a", "", "b", and empty
        // text gives a single empty piece.
        const std::size_t at = FindChar(text, separator, from);
        if (at == std::string::npos) {
            pieces.push_back(text.substr(from));
            return pieces;
        }
        pieces.push_back(text.substr(from, at - from));
        from = at + 1;
    }
}

std::wstring ToWide(const std::string& text) {
    if (text.empty()) return std::wstring();
    // The first call measures the wide length and the second fills the string. Because the input
    // length is given explicitly, no terminator is counted.
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
}

std::string FromWide(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &narrow[0], n, nullptr,
                        nullptr);
    return narrow;
}

}  // namespace mbcs
