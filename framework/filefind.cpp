/*
 * Wraps the platform's folder search so that the entry it returns is kept one step ahead in next_
 * and becomes current_ only when FindNextFile is called. FindFile opens the search and stores the
 * pattern's folder in root_, which GetFilePath puts in front of the name. Close resets the handle,
 * both flags and root_. Until an entry is current, the accessors return an empty name or zero.
 */
#include "framework/filefind.h"

#include "framework/mbcs.h"

BOOL CFileFind::FindFile(const std::string& pattern) {
    Close();
    handle_.Reset(FindFirstFileA(pattern.c_str(), &next_));
    if (!handle_) return FALSE;
    hasNext_ = true;
    // The folder is cut after the last single-byte backslash, so a trail byte that equals '\\' is
    // never taken as a separator. "C:\dir\*.*" gives "C:\dir\", and a pattern without a backslash
    // gives an empty root.
    const std::size_t slash = mbcs::FindLastChar(pattern, '\\');
    root_ = slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
    return TRUE;
}

BOOL CFileFind::FindNextFile() {
    if (!handle_) return FALSE;
    // Once the platform has reported no more entries, hasNext_ is false, so later calls keep the
    // same current entry and return FALSE.
    if (hasNext_) {
        current_ = next_;
        hasCurrent_ = true;
    }
    // The platform's search runs one entry ahead: whether another entry follows is known only
    // by asking for it now.
    hasNext_ = ::FindNextFileA(handle_.Get(), &next_) != FALSE;
    return hasNext_ ? TRUE : FALSE;
}

void CFileFind::Close() {
    handle_.Reset();
    hasNext_ = hasCurrent_ = false;
    root_.clear();
}

std::string CFileFind::GetFileName() const { return hasCurrent_ ? current_.cFileName : ""; }

std::string CFileFind::GetFilePath() const { return root_ + GetFileName(); }

BOOL CFileFind::IsDots() const {
    if (!hasCurrent_ || !IsDirectory()) return FALSE;
    const std::string name = current_.cFileName;
    return (name == "." || name == "..") ? TRUE : FALSE;
}

BOOL CFileFind::IsDirectory() const {
    return hasCurrent_ && (current_.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? TRUE : FALSE;
}

DWORD CFileFind::GetAttributes() const { return hasCurrent_ ? current_.dwFileAttributes : 0; }
