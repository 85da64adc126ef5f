// The line the uninstaller hands to the restart program, and the command line that carries it.
// Pure text functions: no platform call, so the tests can feed them any table of lines.
#pragma once

#include <string>

// The fixed second field; a line without it is not from our uninstaller and is ignored.
inline constexpr const char kHandOverToken[] = "_ZAVO_REMOVAL_TOKEN_";

struct HandOver {
    int restartFlag = 0;         // field 1; not 0: offer to restart
    std::string description;     // field 3, may itself hold "*"
    std::string installFolder;   // field 4
    std::string picturePath;     // field 5
};

// Splits `line` ("flag*token*description*folder*picture"): the flag ends at the first "*", the
// token must follow it exactly up to the second "*", the picture follows the last "*" and the
// folder the "*" before it; the description is what lies between. False (and `result` left as
// it was) when a field is missing, the token differs or the flag is no plain decimal number
// that fits an int. Empty description, folder or picture fields are accepted here: the caller
// decides what an empty folder or picture means (nothing to remove, no picture).
[[nodiscard]] bool ParseHandOver(const std::string& line, HandOver& result);

// The one argument on a command line of the form `"program" "argument"` (or `program argument`):
// the program's name is skipped, blanks around the rest are dropped, and one pair of enclosing
// double quotes is taken off. A quote inside the argument is kept, since the uninstaller
// escapes nothing. Empty when there is no argument.
std::string ArgumentOf(const std::string& commandLine);
