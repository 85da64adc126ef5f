#include "system/registry.h"

#include <cstring>

#include "engine/system_tools.h"
#include "framework/mbcs.h"

namespace {

const char kCurrentVersionKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
const char kProgramFilesValue[] = "ProgramFilesDir";

// The narrow registry calls read up to the first zero byte: a string holding one would reach
// the registry cut short, naming another key or writing another value.
bool HasZeroByte(const std::string& text) { return text.find('\0') != std::string::npos; }

}  // namespace

bool CRegistryKey::SetRootKey(HKEY root) {
    if (root != HKEY_CLASSES_ROOT && root != HKEY_CURRENT_USER && root != HKEY_LOCAL_MACHINE &&
        root != HKEY_USERS)
        return false;
    rootKey_ = root;
    return true;
}

bool CRegistryKey::KeyExists(const std::string& path, HKEY root) const {
    if (HasZeroByte(path)) return false;
    // Asking for all access here would make every machine-wide key look missing to a user
    // without administrative rights; the least right an open can ask for answers the question.
    UniqueRegKey key;
    const LONG result = RegOpenKeyExA(root ? root : rootKey_, path.c_str(), 0, KEY_QUERY_VALUE, key.Put());
    return result == ERROR_SUCCESS || result == ERROR_ACCESS_DENIED;
}

bool CRegistryKey::CreateKey(const std::string& path) {
    if (HasZeroByte(path)) return false;
    UniqueRegKey key;
    if (RegCreateKeyExA(rootKey_, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        key.Put(), nullptr) != ERROR_SUCCESS)
        return false;
    currentPath_ = path;
    return true;
}

bool CRegistryKey::SetKey(const std::string& path, bool create) {
    if (path.empty()) {
        currentPath_.clear();
        return true;
    }
    if (create) return CreateKey(path);
    if (HasZeroByte(path)) return false;
    UniqueRegKey key;
    if (RegOpenKeyExA(rootKey_, path.c_str(), 0, KEY_ALL_ACCESS, key.Put()) != ERROR_SUCCESS) return false;
    currentPath_ = path;
    return true;
}

bool CRegistryKey::SetStringValue(const std::string& name, const std::string& value) {
    if (value.size() > kMaxRegistryStringValue || HasZeroByte(value) || HasZeroByte(name)) return false;
    BYTE buffer[MAX_PATH] = {};
    std::memcpy(buffer, value.data(), value.size());
    UniqueRegKey key;
    if (RegOpenKeyExA(rootKey_, currentPath_.c_str(), 0, KEY_WRITE, key.Put()) != ERROR_SUCCESS) return false;
    return RegSetValueExA(key.Get(), name.c_str(), 0, REG_SZ, buffer, static_cast<DWORD>(value.size() + 1)) ==
           ERROR_SUCCESS;
}

bool CRegistryKey::DeleteKey(const std::string& path) {
    if (path.empty() || HasZeroByte(path)) return false;
    // The deletion's own answer tells a missing key from a refused deletion; a separate open
    // first could fail for lack of rights and report a key that is still there as gone.
    const LONG result = RegDeleteKeyA(rootKey_, path.c_str());
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

void CRegistryKey::Reset() {
    currentPath_.clear();
    rootKey_ = HKEY_CURRENT_USER;
}

LONG CRegistryReader::Open(HKEY root, const std::string& path, REGSAM access) {
    if (HasZeroByte(path)) return ERROR_INVALID_PARAMETER;
    UniqueRegKey opened;
    const LONG result = RegOpenKeyExA(root, path.c_str(), 0, access, opened.Put());
    if (result != ERROR_SUCCESS) return result;
    const LONG closed = Close();
    key_.Reset(opened.Release());
    return closed;
}

LONG CRegistryReader::QueryValue(void* buffer, const std::string& name, DWORD& size) {
    if (!key_) return ERROR_INVALID_HANDLE;
    if (HasZeroByte(name)) return ERROR_INVALID_PARAMETER;
    return RegQueryValueExA(key_.Get(), name.c_str(), nullptr, nullptr, static_cast<BYTE*>(buffer), &size);
}

LONG CRegistryReader::Close() {
    if (!key_) return ERROR_SUCCESS;
    return RegCloseKey(key_.Release());
}

std::string ReadProgramFilesDir() {
    CRegistryReader reader;
    // Reading needs no more: all access is refused to a user without administrative rights.
    if (reader.Open(HKEY_LOCAL_MACHINE, kCurrentVersionKey, KEY_READ) != ERROR_SUCCESS) return std::string();
    char buffer[MAX_PATH] = {};
    // One byte less than the buffer: a value stored without its terminator still ends in zero.
    DWORD size = sizeof buffer - 1;
    if (reader.QueryValue(buffer, kProgramFilesValue, size) != ERROR_SUCCESS) return std::string();
    return buffer;
}

std::string ProposedInstallFolder(const std::string& programFiles, const std::string& productName) {
    if (programFiles.empty()) return std::string();
    // A value that already ends in "\" (a drive root) gets no second one.
    const std::string folder = mbcs::WithTrailingBackslash(programFiles) + productName;
    return FitsPathBuffer(folder) ? folder : std::string();
}
