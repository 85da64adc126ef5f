// Registry access of the setup program: CRegistryKey creates the uninstall entry, writes its
// string values and deletes it again; CRegistryReader holds one key open for reading. Neither
// shows a message: a failure is only ever their result. Paths and values are code page 936 bytes.
#pragma once

#include <windows.h>

#include <string>

#include "framework/handles.h"

// Longest string value SetStringValue writes, in bytes without the terminating zero.
inline constexpr std::size_t kMaxRegistryStringValue = 254;

// Remembers a root and the path of a "current" key; every operation opens what it needs by path
// and closes it before returning, so no key stays open between calls and nothing is flushed.
class CRegistryKey {
public:
    CRegistryKey() = default;
    ~CRegistryKey() { Reset(); }

    // Accepts HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE and HKEY_USERS only; any
    // other handle (HKEY_PERFORMANCE_DATA, an opened key, null) is refused and the root stays.
    [[nodiscard]] bool SetRootKey(HKEY root);
    // True when `path` names a key under `root` (null: this object's root). A key the user may
    // not open still exists: an access-denied answer counts as existing.
    [[nodiscard]] bool KeyExists(const std::string& path, HKEY root = nullptr) const;
    // Creates `path` under the root, or opens it when it exists, and makes it the current key.
    // On failure the current key stays what it was.
    [[nodiscard]] bool CreateKey(const std::string& path);
    // Makes `path` the current key: created when `create` is true, otherwise it must exist. An
    // empty `path` just clears the current key, without asking the registry. On failure the
    // current key stays what it was.
    [[nodiscard]] bool SetKey(const std::string& path, bool create);
    // Writes `value` as REG_SZ (terminating zero counted) under `name` into the current key.
    // Values longer than kMaxRegistryStringValue bytes are refused before the key is opened.
    [[nodiscard]] bool SetStringValue(const std::string& name, const std::string& value);
    // Deletes the one key `path`; whether a key with subkeys goes is up to the platform.
    // A key that is not there counts as deleted; an empty path, which would name the root
    // itself, is refused.
    [[nodiscard]] bool DeleteKey(const std::string& path);
    // Back to the start state: root HKEY_CURRENT_USER, no current key.
    void Reset();

    HKEY RootKey() const { return rootKey_; }
    const std::string& CurrentPath() const { return currentPath_; }

private:
    HKEY rootKey_ = HKEY_CURRENT_USER;
    std::string currentPath_;
};

// One key open for reading at a time. Results are the platform's error codes (ERROR_SUCCESS = 0).
class CRegistryReader {
public:
    CRegistryReader() = default;
    virtual ~CRegistryReader() { Close(); }
    CRegistryReader(const CRegistryReader&) = delete;
    CRegistryReader& operator=(const CRegistryReader&) = delete;

    // Opens `path` under `root` with `access`. On failure the error is returned and the key
    // open before stays open; on success that key is closed and the result is that close's
    // (ERROR_SUCCESS when nothing was open).
    LONG Open(HKEY root, const std::string& path, REGSAM access);
    // Reads value `name` of the open key into `buffer`; `size` is the buffer's size on entry and
    // the value's size on return, as RegQueryValueExA has it (the type is not reported, and a
    // string is terminated only if it was stored so or room is left). ERROR_INVALID_HANDLE when
    // no key is open.
    LONG QueryValue(void* buffer, const std::string& name, DWORD& size);
    // Closes the open key; ERROR_SUCCESS when nothing was open.
    LONG Close();

private:
    UniqueRegKey key_;
};

// "ProgramFilesDir" of HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion, opened with read access
// only; empty when the key or value cannot be read.
std::string ReadProgramFilesDir();

// The install folder the location page proposes: `productName` below `programFiles`. Empty when
// `programFiles` is empty or the result would not fit a 260-byte path buffer.
std::string ProposedInstallFolder(const std::string& programFiles, const std::string& productName);
