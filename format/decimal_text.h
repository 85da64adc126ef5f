// The decimal text of a number. The shipped programs use this one function rather than
// std::to_string, which brings a copy of its code for every integer type it meets and a digit
// table with it.
#pragma once

#include <string>

// Kept out of line: one copy serves every caller.
[[gnu::noinline]] inline std::string DecimalText(long long value) {
    char digits[24];
    char* p = digits + sizeof digits;
    // Work on the magnitude as unsigned, so that the most negative value has one too.
    unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
        // One division per digit (a remainder too would pull in a second 64-bit helper).
        const unsigned long long rest = magnitude / 10;
        *--p = static_cast<char>('0' + (magnitude - rest * 10));
        magnitude = rest;
    } while (magnitude != 0);
    if (value < 0) *--p = '-';
    return std::string(p, digits + sizeof digits);
}
