/*
 * Decides whether a folder may be deleted at the end of an uninstall. NormaliseFolder brings paths
 * to one comparable spelling. IsRemovableFolder refuses a folder that is, or contains, an entry of
 * the protected list, which ProtectedFolders builds from system, temporary, environment and shell
 * folders in given, long and short spellings. IsRemovableOnThisMachine joins the two, and
 * IsOwnTempFolder recognises the "_zavo" picture folder that the handover makes under the
 * temporary folder.
 */
#include "restart/folder_guard.h"

#include <windows.h>
#include <shlobj.h>

#include "engine/system_tools.h"
#include "framework/mbcs.h"

namespace {

bool IsSeparator(char ch) { return ch == '\\' || ch == '/'; }

// Drops trailing dots and blanks of the name that ends `text`; the name starts at `nameStart`.
void DropTrailingDotsAndBlanks(std::string& text, std::size_t nameStart) {
    while (text.size() > nameStart && (text.back() == '.' || text.back() == ' ')) text.pop_back();
}

// True when `inner` lies below `outer` (both normalised): `outer` followed by "\" begins it.
bool IsBelow(const std::string& inner, const std::string& outer) {
    // The test on the next byte keeps "c:\foobar" from counting as below "c:\foo".
    return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '\\';
}

std::string LongFormOf(const std::string& path) {
    char buffer[MAX_PATH] = {};
    const DWORD length = GetLongPathNameA(path.c_str(), buffer, sizeof buffer);
    return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string();
}

std::string ShortFormOf(const std::string& path) {
    char buffer[MAX_PATH] = {};
    const DWORD length = GetShortPathNameA(path.c_str(), buffer, sizeof buffer);
    return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string();
}

}  // namespace

// Example: "C:\Foo.\\Bar \" becomes "c:\foo\bar". Names lose trailing dots and blanks, separators
// collapse, only A to Z are lowered, and a final separator goes, so "C:\" ends as "c:".
std::string NormaliseFolder(const std::string& path) {
    // Separators are tracked by position, never by looking at the last byte: that may be the
    // trail byte 0x5C of a double-byte character.
    std::string result;
    std::size_t nameStart = 0;
    bool endsInSeparator = false;
    for (std::size_t at = 0; at < path.size(); ++at) {
        const char ch = path[at];
        // A lead byte with its trail byte is copied as a pair, never lowered. A lead byte in the
        // last position falls through as an ordinary character.
        if (IsDBCSLeadByte(static_cast<BYTE>(ch)) && at + 1 < path.size()) {
            result += ch;
            result += path[++at];
            endsInSeparator = false;
            continue;
        }
        if (IsSeparator(ch)) {
            DropTrailingDotsAndBlanks(result, nameStart);
            // The leading "\\" of a share stays; elsewhere a run of separators is one.
            if (!endsInSeparator || result.size() == 1) result += '\\';
            endsInSeparator = true;
            nameStart = result.size();
            continue;
        }
        result += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
        endsInSeparator = false;
    }
    DropTrailingDotsAndBlanks(result, nameStart);
    // A trailing separator goes (only one can be left); the "\\" of a bare share stays.
    if (result.size() == nameStart && nameStart > 2) result.pop_back();
    return result;
}

bool IsRemovableFolder(const std::string& folder, const std::vector<std::string>& protectedFolders) {
    if (!IsFolderBelowRoot(folder)) return false;
    const std::string candidate = NormaliseFolder(folder);
    if (!IsFolderBelowRoot(candidate)) return false;
    for (const std::string& entry : protectedFolders) {
        // Empty entries are lookups that failed in ProtectedFolders.
        if (entry.empty()) continue;
        const std::string kept = NormaliseFolder(entry);
        // The candidate is refused when it is a protected folder or contains one. A folder inside
        // a protected one, such as "c:\program files\app", passes.
        if (kept == candidate || IsBelow(kept, candidate)) return false;
    }
    return true;
}

bool IsOwnTempFolder(const std::string& folder, const std::string& tempFolder) {
    if (tempFolder.empty() || !IsFolderBelowRoot(folder)) return false;
    const std::string normal = NormaliseFolder(folder);
    const std::string temp = NormaliseFolder(tempFolder);
    if (!IsBelow(normal, temp)) return false;
    // What follows temp and its separator must be a single name, longer than "_zavo" and ending in
    // it in any case.
    const std::string name = normal.substr(temp.size() + 1);
    static const std::string kSuffix = "_zavo";
    return name.size() > kSuffix.size() && mbcs::FindChar(name, '\\') == std::string::npos &&
           mbcs::EndsWithNoCase(name, kSuffix);
}

std::string FolderOf(const std::string& path) {
    const std::size_t last = mbcs::FindLastChar(path, '\\');
    return last == std::string::npos ? std::string() : path.substr(0, last);
}

std::vector<std::string> ProtectedFolders() {
    std::vector<std::string> folders;
    char buffer[MAX_PATH] = {};
    UINT length = GetSystemDirectoryA(buffer, sizeof buffer);
    if (length > 0 && length < sizeof buffer) folders.emplace_back(buffer, length);
    length = GetWindowsDirectoryA(buffer, sizeof buffer);
    if (length > 0 && length < sizeof buffer) folders.emplace_back(buffer, length);
    DWORD tempLength = GetTempPathA(sizeof buffer, buffer);
    if (tempLength > 0 && tempLength < sizeof buffer) folders.emplace_back(buffer, tempLength);
    // A 32-bit program on a 64-bit system sees the 32-bit Program Files under the usual names;
    // the environment names the other one.
    for (const char* variable : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "CommonProgramFiles",
                                 "CommonProgramFiles(x86)", "CommonProgramW6432", "SystemRoot", "USERPROFILE",
                                 "ALLUSERSPROFILE", "PUBLIC", "APPDATA", "LOCALAPPDATA"}) {
        const DWORD got = GetEnvironmentVariableA(variable, buffer, sizeof buffer);
        if (got > 0 && got < sizeof buffer) folders.emplace_back(buffer, got);
    }
    CSystemTools tools;
    for (int csidl : {CSIDL_WINDOWS, CSIDL_SYSTEM, CSIDL_SYSTEMX86, CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86,
                      CSIDL_PROGRAM_FILES_COMMON, CSIDL_PROGRAM_FILES_COMMONX86, CSIDL_PROFILE,
                      CSIDL_DESKTOPDIRECTORY, CSIDL_PERSONAL, CSIDL_APPDATA, CSIDL_LOCAL_APPDATA, CSIDL_PROGRAMS,
                      CSIDL_STARTMENU, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_COMMON_DOCUMENTS, CSIDL_COMMON_APPDATA,
                      CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_STARTMENU, CSIDL_FONTS}) {
        folders.push_back(tools.GetSpecialFolderPath(csidl));
    }
    // Counted first so that only the collected folders get long and short forms, not the forms
    // appended by this loop. These forms let a folder spelt in 8.3 form still meet its entry.
    const std::size_t given = folders.size();
    for (std::size_t at = 0; at < given; ++at) {
        if (folders[at].empty()) continue;
        folders.push_back(LongFormOf(folders[at]));
        folders.push_back(ShortFormOf(folders[at]));
    }
    return folders;
}

bool IsRemovableOnThisMachine(const std::string& folder) {
    const std::vector<std::string> kept = ProtectedFolders();
    if (!IsRemovableFolder(folder, kept)) return false;
    const std::string longForm = LongFormOf(folder);
    // The long form resolves a short spelling such as a "~1" name. When it cannot be had, the
    // first check stands.
    return longForm.empty() || IsRemovableFolder(longForm, kept);
}
