// CFileFind: enumerates the entries of one folder search, with the framework's semantics the file
// services rely on. FindNextFile advances first and then reports whether more remain: FALSE means
// the entry it just loaded is the final one, and the caller must still process it. "." and ".."
// come back like any other entry.
#pragma once

#include <windows.h>

#include <string>

#include "framework/handles.h"

class CFileFind {
public:
    CFileFind() = default;
    CFileFind(const CFileFind&) = delete;
    CFileFind& operator=(const CFileFind&) = delete;
    virtual ~CFileFind() = default;

    // Opens a search for `pattern` (e.g. "C:\dir\*.*"). False when nothing matches; no entry is
    // current until the first FindNextFile.
    BOOL FindFile(const std::string& pattern);
    // Makes the next entry current; returns whether another entry follows it.
    BOOL FindNextFile();
    void Close();

    std::string GetFileName() const;   // name of the current entry
    std::string GetFilePath() const;   // folder of the search + name
    BOOL IsDots() const;
    BOOL IsDirectory() const;
    DWORD GetAttributes() const;

private:
    UniqueFindHandle handle_;
    std::string root_;           // folder of the pattern, ending in "\"
    WIN32_FIND_DATAA next_{};    // entry the platform returned ahead of the current one
    WIN32_FIND_DATAA current_{};
    bool hasNext_ = false;
    bool hasCurrent_ = false;
};
