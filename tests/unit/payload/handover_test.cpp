// The line an uninstall hands to the restart program.
#include <gtest/gtest.h>

#include "payload/package_settings.h"

namespace {

TEST(HandOverLine, FiveFieldsJoinedByStarsAsTheyStand) {
    EXPECT_EQ("1*_ZAVO_REMOVAL_TOKEN_*Demo 1.0*C:\\P\\*C:\\T\\x_zavo\\pic_title.bmp",
              MakeHandOverLine(1, "Demo 1.0", "C:\\P\\", "C:\\T\\x_zavo\\pic_title.bmp"));
    // A "*" in the description is not escaped: the reader takes the first two and the last two
    // fields from the ends.
    EXPECT_EQ("0*_ZAVO_REMOVAL_TOKEN_*a*b*C:\\P\\*", MakeHandOverLine(0, "a*b", "C:\\P\\", ""));
    EXPECT_EQ("-3*_ZAVO_REMOVAL_TOKEN_***", MakeHandOverLine(-3, "", "", ""));
}

}  // namespace
