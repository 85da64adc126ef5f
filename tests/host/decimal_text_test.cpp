// DecimalText against std::to_string over the edges of every integer width the programs use.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "format/decimal_text.h"

TEST(DecimalText, MatchesTheStandardLibrary) {
    const long long values[] = {0, 1, -1, 9, 10, -10, 99, 100, 259, -6, 4096,
                                INT_MAX, INT_MIN, UINT_MAX, static_cast<long long>(UINT_MAX) + 1,
                                1234567890123LL, LLONG_MAX, LLONG_MIN};
    for (long long v : values) EXPECT_EQ(std::to_string(v), DecimalText(v)) << v;
}
