/*
 * Three scoped changes to the process and the Wine prefix, each recording in its constructor what
 * its destructor needs to undo it. ScopedEnvironment keeps the variable's earlier value.
 * WineVersionOverride keeps whether it created the AppDefaults key and, if it did not, the earlier
 * "Version" string. InstallRecordFile writes a hidden INI record under the system folder and
 * deletes it again. Constructors report failure only through Applied() and Written(); each
 * destructor works from the state its constructor left, so a constructor that stopped early has
 * only what it did undone.
 */
#include "tests/support/prefix_state.h"

#include "tests/support/files.h"

namespace testsupport {

ScopedEnvironment::ScopedEnvironment(const std::string& name, const std::string& value) : name_(name) {
    // The size asked for includes the terminating zero; 0 means there is no such variable.
    const DWORD size = GetEnvironmentVariableA(name_.c_str(), nullptr, 0);
    // An existing variable set to an empty value asks for 1 byte and reads back length 0, so it is
    // kept as an empty string and restored, not deleted.
    if (size > 0) {
        std::string earlier(size, '\0');
        const DWORD length = GetEnvironmentVariableA(name_.c_str(), &earlier[0], size);
        // A return not below `size` means the value grew between the two calls and that number is
        // a needed size, not a length; nothing is recorded then.
        if (length < size) previous_ = earlier.substr(0, length);
    }
    SetEnvironmentVariableA(name_.c_str(), value.c_str());
}

ScopedEnvironment::~ScopedEnvironment() {
    // A null value deletes the variable, so one that was absent before is absent again.
    SetEnvironmentVariableA(name_.c_str(), previous_ ? previous_->c_str() : nullptr);
}

WineVersionOverride::WineVersionOverride(const std::string& exeName, const std::string& version)
    : keyPath_("Software\\Wine\\AppDefaults\\" + exeName) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    // Opens the key or creates it, and `disposition` tells which; on failure `applied_` and
    // `createdKey_` stay false and the destructor does nothing.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, keyPath_.c_str(), 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                        &key, &disposition) != ERROR_SUCCESS)
        return;
    // A key made here is deleted whole later, so no earlier value is needed.
    createdKey_ = disposition == REG_CREATED_NEW_KEY;
    if (!createdKey_) {
        char earlier[64] = {};
        // One byte short of the buffer, so the zeroed last byte ends a value stored without its
        // own terminator; a longer value fails the query and `previous_` stays empty.
        DWORD size = sizeof earlier - 1;
        DWORD type = 0;
        if (RegQueryValueExA(key, "Version", nullptr, &type, reinterpret_cast<BYTE*>(earlier), &size) == ERROR_SUCCESS &&
            type == REG_SZ)
            previous_ = earlier;
    }
    // The size counts the terminating zero, e.g. "winxp" is written as 6 bytes.
    applied_ = RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                              static_cast<DWORD>(version.size() + 1)) == ERROR_SUCCESS;
    RegCloseKey(key);
}

WineVersionOverride::~WineVersionOverride() {
    // Deleting the key made here also removes the Version value set in it.
    if (createdKey_) {
        RegDeleteKeyA(HKEY_CURRENT_USER, keyPath_.c_str());
        return;
    }
    // Also covers a failed set, where the earlier value was never overwritten.
    if (!applied_) return;  // nothing was changed
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath_.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    // With no earlier REG_SZ value recorded, the value set here is removed instead.
    if (previous_)
        RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(previous_->c_str()),
                       static_cast<DWORD>(previous_->size() + 1));
    else
        RegDeleteValueA(key, "Version");
    RegCloseKey(key);
}

InstallRecordFile::InstallRecordFile(const std::string& productId, const std::string& setupDirectory,
                                     const std::string& productName) {
    // SystemFolder() has no trailing "\", so one is added; a failure because the folder already
    // exists is ignored, and the write then shows whether the path is usable.
    const std::string folder = SystemFolder() + "\\ZAVOUPCom";
    CreateDirectoryA(folder.c_str(), nullptr);
    path_ = folder + "\\" + productId;
    // The layout an installation writes; only [setup] matters to the start-up checks.
    const std::string text = "[setup]\r\n"
                             "installexe = \"\"\r\n"
                             "setupdirectory = \"" + setupDirectory + "\"\r\n"
                             "uninstallkey = \"\"\r\n"
                             "productname = \"" + productName + "\"\r\n"
                             "[shortcuts]\r\nshortcuts_count=0\r\n"
                             "[directories]\r\ndirectory_count=0\r\n"
                             "[files]\r\nfile_count=0\r\n\r\n";
    // A hidden file of that name from an aborted run cannot be replaced until it is plain again.
    SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
    // Needs both steps; && skips hiding when the write failed.
    written_ = WriteFileBytes(path_, text) && SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_HIDDEN);
}

InstallRecordFile::~InstallRecordFile() {
    // Made plain first, as in the constructor, so a hidden record is handled like any other file.
    SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path_.c_str());
}

}  // namespace testsupport
