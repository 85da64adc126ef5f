// The wizard's texts that need no window: size figures, the agreement's line rules, template
// filling and the summary.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/support/files.h"
#include "wizard/page_text.h"

namespace {

TEST(FormatSize, BytesUpTo1024AndRoundedUpKilobytesAbove) {
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {1, "1 bytes"},
        {1024, "1024 bytes"},
        {1025, "2 kb"},
        {2048, "2 kb"},
        {2049, "3 kb"},
        {6670051, "6514 kb"},
        // Above 4 GiB the low 32 bits of the kilobyte count are shown; still no overflow trap.
        {(5ull << 30), "5242880 kb"},
        {(1ull << 32) + 1, "4194305 kb"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, FormatSize(c.bytes)) << c.bytes;
}

TEST(FillTemplateText, FillsEachPlaceInOrderAndTakesValuesAsText) {
    EXPECT_EQ("a(v1) b(v2)", FillTemplateText("%s(v%s) %s(v%s)", {"a", "1", "b", "2"}));
    // A value's own "%s" or "%d" is text, not a format.
    EXPECT_EQ("装 50%s %d 到", FillTemplateText("装 %s 到", {"50%s %d"}));
    EXPECT_EQ("100% x %s", FillTemplateText("100%% %s %s", {"x"}));
    EXPECT_EQ("no places", FillTemplateText("no places", {"unused"}));
}

TEST(AgreementText, KeepsFiftyOneLinesWithoutTheirTrailingBlanks) {
    testsupport::ScratchFolder scratch("agreement");
    const std::string path = scratch.Path() + "license.txt";
    struct Case {
        const char* what;
        std::string file;
        std::string shown;
    };
    std::string sixty, fiftyOne;
    for (int i = 1; i <= 60; ++i) sixty += "line " + std::to_string(i) + "\r\n";
    for (int i = 1; i <= 51; ++i) fiftyOne += "line " + std::to_string(i) + "\r\n";
    const Case cases[] = {
        {"60 lines show 51", sixty, fiftyOne},
        {"51 lines show all", fiftyOne, fiftyOne},
        {"trailing blanks go, leading ones and empty lines stay", "  a  \t\r\n\r\n b\n", "  a\r\n\r\n b\r\n"},
        // "乗" ends in byte 0x5C and "表" (B1 ED) in no blank: only real blank characters go.
        {"double-byte characters are never cut", "\x81\x5C \r\n\xB1\xED", "\x81\x5C\r\n\xB1\xED\r\n"},
        {"empty file", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(testsupport::WriteFileBytes(path, c.file));
        EXPECT_EQ(c.shown, ReadAgreementText(path));
    }
    EXPECT_EQ("", ReadAgreementText(scratch.Path() + "missing.txt"));
}

TEST(Summary, NamesTheInstallFolderAndTheProgramFolder) {
    EXPECT_EQ("安装目录:\r\n C:\\P\r\n\r\n程序文件夹:\r\n Tools", FormatSummary("C:\\P", "Tools"));
    EXPECT_EQ("安装目录:\r\n \r\n\r\n程序文件夹:\r\n ", FormatSummary("", ""));
}

}  // namespace
