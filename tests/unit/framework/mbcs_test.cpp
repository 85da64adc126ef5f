// Multibyte-aware helpers under the system code page 936 of the test prefix.
#include <gtest/gtest.h>
#include <windows.h>

#include "framework/mbcs.h"

namespace {

// "乗" is 0x81 0x5C: its trail byte is a backslash.
const std::string kTrail5C = "\x81\x5C";

// The other cases rely on this code page, where 0x81 is a lead byte and the following 0x5C is its
// trail byte.
TEST(Mbcs, RunsUnderCodePage936) { EXPECT_EQ(936u, GetACP()); }

TEST(Mbcs, TrailingBackslashIsFoundByCharacterNotByte) {
    struct Case {
        std::string text;
        bool ends;
    } cases[] = {
        {"", false},
        {"C:\\", true},
        {"C:\\dir", false},
        {"C:\\" + kTrail5C, false},
        {"C:\\" + kTrail5C + "\\", true},
        {"\\\\", true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.ends, mbcs::EndsWithBackslash(c.text)) << c.text;
    EXPECT_EQ("C:\\" + kTrail5C + "\\", mbcs::WithTrailingBackslash("C:\\" + kTrail5C));
    // Both trailing backslashes go, while the 0x5C inside the last character stays.
    EXPECT_EQ("C:\\" + kTrail5C, mbcs::WithoutTrailingBackslashes("C:\\" + kTrail5C + "\\\\"));
}

TEST(Mbcs, FindSplitAndTrimSkipTrailBytes) {
    const std::string text = kTrail5C + "\\a";
    // The bytes are 0x81, 0x5C, "\", "a": the real backslash is at index 2, not at the trail
    // byte's index 1.
    EXPECT_EQ(2u, mbcs::FindChar(text, '\\'));
    EXPECT_EQ(2u, mbcs::FindLastChar(text, '\\'));
    // "a,," + kTrail5C + "," splits into "a", "", the character and a final "" after the trailing
    // comma.
    const auto pieces = mbcs::Split("a,," + kTrail5C + ",", ',');
    ASSERT_EQ(4u, pieces.size());
    EXPECT_EQ("", pieces[1]);
    EXPECT_EQ(kTrail5C, pieces[2]);
    EXPECT_EQ("", pieces[3]);
    EXPECT_EQ(kTrail5C + " x", mbcs::Trim(" \t\r\n" + kTrail5C + " x\v\f "));
    EXPECT_TRUE(mbcs::EndsWithNoCase("C:\\t\\data_zip", "_ZIP"));
    EXPECT_FALSE(mbcs::EndsWithNoCase("C:\\t\\data_zi", "_ZIP"));
}

}  // namespace
