#include "payload/profile_values.h"

#include <windows.h>

#include <limits>

#include "engine/system_tools.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Position of the first digit, after leading white space and an optional sign; `negative` tells
// whether that sign was "-".
std::size_t SkipToDigits(const std::string& text, bool& negative) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    return i;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string ReadProfileValue(const std::string& file, const char* section, const char* key,
                             const char* defaultValue) {
    // A path that does not fit would be cut by the platform and could name another file.
    if (file.empty() || !FitsPathBuffer(file)) return defaultValue;
    char buffer[kProfileValueSize] = {};
    const DWORD length = GetPrivateProfileStringA(section, key, defaultValue, buffer, sizeof buffer, file.c_str());
    std::string value(buffer, length < sizeof buffer ? length : sizeof buffer - 1);
    // Walk the characters: when the buffer cut the last one in half, drop its lead byte.
    std::size_t i = 0;
    while (i < value.size()) {
        if (IsDBCSLeadByte(static_cast<BYTE>(value[i]))) {
            if (i + 1 >= value.size()) {
                value.resize(i);
                break;
            }
            i += 2;
        } else {
            ++i;
        }
    }
    return value;
}

int ParseProfileInt(const std::string& text) {
    bool negative = false;
    std::uint32_t value = 0;
    for (std::size_t i = SkipToDigits(text, negative); i < text.size() && IsDigit(text[i]); ++i) {
        value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
    }
    if (negative) value = 0u - value;
    return static_cast<int>(value);
}

std::uint64_t ParseProfileSize(const std::string& text) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    bool negative = false;
    std::uint64_t value = 0;
    for (std::size_t i = SkipToDigits(text, negative); i < text.size() && IsDigit(text[i]); ++i) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        value = (value > (kMax - digit) / 10) ? kMax : value * 10 + digit;
    }
    return negative ? 0 : value;
}
