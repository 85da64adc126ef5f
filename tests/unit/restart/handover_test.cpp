// The hand-over line and the command line that carries it.
#include <gtest/gtest.h>

#include <string>

#include "restart/handover.h"

namespace {

// One row of the table. The expected fields are only read when `accepted` is true.
struct LineCase {
    const char* name;
    std::string line;
    bool accepted;
    int flag;
    std::string description;
    std::string folder;
    std::string picture;
};

// A picture path in a temporary folder shaped like the program's own ("abc_zavo").
const std::string kPic = "C:\\users\\root\\Temp\\abc_zavo\\pic_title.bmp";

TEST(HandOverLine, TableOfLines) {
    // With 3000-character fields, well past MAX_PATH, the line is still accepted whole.
    const std::string longText(3000, 'x');
    // The accepted form is flag*token*description*folder*picture. The flag and token are taken
    // from the front and the folder and picture from the last two stars, so the description keeps
    // any stars: "0*T*a*b**c*C:\a\*p" gives "a*b**c". The token must match exactly. The flag must
    // be plain decimal with an optional minus, no blanks and no hex, and must fit an int.
    const LineCase cases[] = {
        {"plain", "0*_ZAVO_REMOVAL_TOKEN_*Velmora 2.0*C:\\Program Files\\Velmora\\*" + kPic, true, 0, "Velmora 2.0",
         "C:\\Program Files\\Velmora\\", kPic},
        {"restart flag", "1*_ZAVO_REMOVAL_TOKEN_*d*C:\\a\\*p", true, 1, "d", "C:\\a\\", "p"},
        {"other flag", "17*_ZAVO_REMOVAL_TOKEN_*d*C:\\a\\*p", true, 17, "d", "C:\\a\\", "p"},
        {"negative flag", "-1*_ZAVO_REMOVAL_TOKEN_*d*C:\\a\\*p", true, -1, "d", "C:\\a\\", "p"},
        {"star in description", "0*_ZAVO_REMOVAL_TOKEN_*a*b**c*C:\\a\\*p", true, 0, "a*b**c", "C:\\a\\", "p"},
        {"description of stars", "0*_ZAVO_REMOVAL_TOKEN_****C:\\a\\*p", true, 0, "**", "C:\\a\\", "p"},
        {"empty description", "0*_ZAVO_REMOVAL_TOKEN_**C:\\a\\*p", true, 0, "", "C:\\a\\", "p"},
        {"empty folder", "0*_ZAVO_REMOVAL_TOKEN_*d**p", true, 0, "d", "", "p"},
        {"empty picture", "0*_ZAVO_REMOVAL_TOKEN_*d*C:\\a\\*", true, 0, "d", "C:\\a\\", ""},
        {"all empty", "0*_ZAVO_REMOVAL_TOKEN_***", true, 0, "", "", ""},
        {"chinese description", "0*_ZAVO_REMOVAL_TOKEN_*\xB2\xE2\xCA\xD4*C:\\\x81\x5C\\*p", true, 0, "\xB2\xE2\xCA\xD4",
         "C:\\\x81\x5C\\", "p"},
        {"long fields", "0*_ZAVO_REMOVAL_TOKEN_*" + longText + "*C:\\" + longText + "*" + longText, true, 0, longText,
         "C:\\" + longText, longText},
        {"empty line", "", false, 0, "", "", ""},
        {"no star", "0", false, 0, "", "", ""},
        {"token only", "0*_ZAVO_REMOVAL_TOKEN_", false, 0, "", "", ""},
        {"three fields", "0*_ZAVO_REMOVAL_TOKEN_*d", false, 0, "", "", ""},
        {"four fields", "0*_ZAVO_REMOVAL_TOKEN_*C:\\a\\*p", false, 0, "", "", ""},
        {"missing token", "0**d*C:\\a\\*p", false, 0, "", "", ""},
        {"wrong token", "0*_ZAVO_REMOVAL_TOKEM_*d*C:\\a\\*p", false, 0, "", "", ""},
        {"token lower case", "0*_zavo_removal_token_*d*C:\\a\\*p", false, 0, "", "", ""},
        {"token with blank", "0* _ZAVO_REMOVAL_TOKEN_*d*C:\\a\\*p", false, 0, "", "", ""},
        {"token longer", "0*_ZAVO_REMOVAL_TOKEN_X*d*C:\\a\\*p", false, 0, "", "", ""},
        {"token shorter", "0*_ZAVO_REMOVAL_TOKEN*d*C:\\a\\*p", false, 0, "", "", ""},
        {"token first", "_ZAVO_REMOVAL_TOKEN_*0*d*C:\\a\\*p", false, 0, "", "", ""},
        {"empty flag", "*_ZAVO_REMOVAL_TOKEN_*d*C:\\a\\*p", false, 0, "", "", ""},
        {"flag not a number", "x*_ZAVO_REMOVAL_TOKEN_*d*C:\\a\\*p", false, 0, "", "", ""},
        {"flag with blank", " 1*_ZAVO_REMOVAL_TOKEN_*d*C:\\a\\*p", false, 0, "", "", ""},
        {"flag hex", "0x1*_ZAVO_REMOVAL_TOKEN_*d*C:\\a\\*p", false, 0, "", "", ""},
        {"flag too big", "99999999999*_ZAVO_REMOVAL_TOKEN_*d*C:\\a\\*p", false, 0, "", "", ""},
        {"flag only minus", "-*_ZAVO_REMOVAL_TOKEN_*d*C:\\a\\*p", false, 0, "", "", ""},
    };
    // Each row runs on a fresh HandOver.
    for (const LineCase& c : cases) {
        HandOver result;
        // Sentinel values let a refused line be shown to leave the result unchanged.
        result.restartFlag = 42;
        result.description = "untouched";
        const bool accepted = ParseHandOver(c.line, result);
        EXPECT_EQ(accepted, c.accepted) << c.name;
        if (accepted) {
            EXPECT_EQ(result.restartFlag, c.flag) << c.name;
            EXPECT_EQ(result.description, c.description) << c.name;
            EXPECT_EQ(result.installFolder, c.folder) << c.name;
            EXPECT_EQ(result.picturePath, c.picture) << c.name;
        } else {
            EXPECT_EQ(result.restartFlag, 42) << c.name << ": a refused line changes nothing";
            EXPECT_EQ(result.description, "untouched") << c.name;
        }
    }
}

// The flag range is exactly that of a 32-bit int; one past either end is refused.
TEST(HandOverLine, FlagLimits) {
    HandOver result;
    ASSERT_TRUE(ParseHandOver("2147483647*_ZAVO_REMOVAL_TOKEN_*d*f*p", result));
    EXPECT_EQ(result.restartFlag, 2147483647);
    ASSERT_TRUE(ParseHandOver("-2147483648*_ZAVO_REMOVAL_TOKEN_*d*f*p", result));
    // This is written as -2147483647 - 1 because the literal 2147483648 does not fit an int, so
    // negating it would not give an int.
    EXPECT_EQ(result.restartFlag, -2147483647 - 1);
    EXPECT_FALSE(ParseHandOver("2147483648*_ZAVO_REMOVAL_TOKEN_*d*f*p", result));
    EXPECT_FALSE(ParseHandOver("-2147483649*_ZAVO_REMOVAL_TOKEN_*d*f*p", result));
}

// As the rows show, ArgumentOf skips the program name (quoted, or up to the first blank) and the
// blanks after it. It then drops one pair of outer quotes, keeping inner quotes and blanks. An
// unclosed quote runs to the end. An unterminated quoted program name, or nothing after the name,
// gives "".
TEST(CommandLineArgument, TableOfCommandLines) {
    const struct {
        std::string commandLine;
        std::string argument;
    } cases[] = {
        {"\"C:\\stage dir\\ZAVOInstallRestart.exe\" \"0*_ZAVO_REMOVAL_TOKEN_*A B*C:\\x y\\*p\"",
         "0*_ZAVO_REMOVAL_TOKEN_*A B*C:\\x y\\*p"},
        {"\"C:\\s\\r.exe\" 0*T*d*f*p", "0*T*d*f*p"},
        {"C:\\s\\r.exe \"0*T*d*f*p\"", "0*T*d*f*p"},
        {"r.exe   \"0*T*d*f*p\"   ", "0*T*d*f*p"},
        {"\"C:\\s\\r.exe\"\"0*T*d*f*p\"", "0*T*d*f*p"},
        {"\"C:\\s\\r.exe\" \"say \"hi\"*x\"", "say \"hi\"*x"},
        {"\"C:\\s\\r.exe\" \"0*T*d*f*p", "0*T*d*f*p"},
        {"\"C:\\s\\r.exe\" \"0*T*A  B  *f*p\"", "0*T*A  B  *f*p"},
        {"\"C:\\s\\r.exe\"", ""},
        {"\"C:\\s\\r.exe\"   ", ""},
        {"\"C:\\s\\r.exe\" \"\"", ""},
        {"\"C:\\s\\r.exe\" \"", ""},
        {"C:\\s\\r.exe", ""},
        {"\"C:\\s\\unterminated.exe", ""},
        {"", ""},
        {"\"C:\\\x81\x5C\\r.exe\" \"\xB2\xE2*x\"", "\xB2\xE2*x"},
    };
    // The last row has a path byte equal to "\" inside a double-byte character. That byte must not
    // end the program name early.
    for (const auto& c : cases) EXPECT_EQ(ArgumentOf(c.commandLine), c.argument) << c.commandLine;
}

}  // namespace

#include "restart/end_dialog.h"

namespace {

// Each "%s" takes the next value once, in order. Inserted values are never scanned again, missing
// values become empty, and a "%" not followed by "s" stays.
TEST(EndText, PlaceholdersFilledOnce) {
    const struct {
        std::string pattern;
        std::vector<std::string> values;
        std::string text;
    } cases[] = {
        {"%s gone.", {"Velmora"}, "Velmora gone."},
        {"%s in %s.", {"A", "C:\\x\\"}, "A in C:\\x\\."},
        {"%s gone.", {"50%s off"}, "50%s off gone."},  // a value is never read as a pattern
        {"%s and %s.", {"A"}, "A and ."},
        {"no field", {"A"}, "no field"},
        {"100%", {}, "100%"},
        {"%s", {""}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FillPlaceholders(c.pattern, c.values), c.text) << c.pattern;
}

}  // namespace
