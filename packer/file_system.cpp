#include "packer/file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace packer {

namespace {

#ifndef _WIN32
// Seconds between 1601-01-01 and 1970-01-01, the two epochs of FILETIME and time_t.
constexpr std::uint64_t kEpochDifference = 11644473600ULL;

std::uint64_t ToFileTime(const struct timespec& ts) {
    if (ts.tv_sec < -static_cast<long long>(kEpochDifference)) return 0;
    return (static_cast<std::uint64_t>(ts.tv_sec + static_cast<long long>(kEpochDifference))) * 10000000ULL +
           static_cast<std::uint64_t>(ts.tv_nsec) / 100;
}
#endif

bool IsSeparator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

// On Windows a last byte 0x5C may be the trail byte of a double-byte character (乗 is 81 5C):
// only a scan from the start tells.
bool EndsWithSeparator(const std::string& path) {
    bool ends = false;
    for (std::size_t i = 0; i < path.size(); ++i) {
#ifdef _WIN32
        if (IsDBCSLeadByte(static_cast<BYTE>(path[i])) && i + 1 < path.size()) {
            ++i;
            ends = false;
            continue;
        }
#endif
        ends = IsSeparator(path[i]);
    }
    return ends;
}

}  // namespace

#ifdef _WIN32

bool GetFileInfo(const std::string& path, FileInfo& info) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
    info.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info.size = info.isDirectory ? 0 : (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    info.lastWrite = (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                     data.ftLastWriteTime.dwLowDateTime;
    info.attributes = data.dwFileAttributes & (kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive);
    return true;
}

bool ListFolder(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(JoinPath(path, "*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        if (std::strcmp(data.cFileName, ".") != 0 && std::strcmp(data.cFileName, "..") != 0)
            names.emplace_back(data.cFileName);
    } while (FindNextFileA(find, &data));
    const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(find);
    if (!complete) {
        names.clear();
        return false;
    }
    std::sort(names.begin(), names.end());
    return true;
}

bool NameToCp936(const std::string& nativeName, std::string& cp936Name) {
    cp936Name = nativeName;
    return true;
}

#else

bool GetFileInfo(const std::string& path, FileInfo& info) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    info.isDirectory = S_ISDIR(st.st_mode);
    info.size = info.isDirectory ? 0 : static_cast<std::uint64_t>(st.st_size);
    info.lastWrite = ToFileTime(st.st_mtim);
    // Only the read-only bit has a POSIX counterpart; hidden and system do not exist here.
    info.attributes = (st.st_mode & S_IWUSR) ? 0 : kAttrReadOnly;
    if (!info.isDirectory) info.attributes |= kAttrArchive;
    return true;
}

bool ListFolder(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    DIR* dir = opendir(path.c_str());
    if (!dir) return false;
    errno = 0;
    while (struct dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    const bool complete = errno == 0;
    closedir(dir);
    if (!complete) {
        names.clear();
        return false;
    }
    std::sort(names.begin(), names.end());
    return true;
}

bool NameToCp936(const std::string& nativeName, std::string& cp936Name) {
    cp936Name.clear();
    if (std::all_of(nativeName.begin(), nativeName.end(), [](char c) { return (c & 0x80) == 0; })) {
        cp936Name = nativeName;
        return true;
    }
    iconv_t cd = iconv_open("CP936", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string in = nativeName;
    std::string out(in.size() * 2 + 4, '\0');
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    const std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1) || inLeft != 0) return false;
    out.resize(out.size() - outLeft);
    cp936Name = out;
    return true;
}

#endif

bool ReadWholeFile(const std::string& path, std::string& content) {
    content.clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::string data;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok) return false;
    content.swap(data);
    return true;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (EndsWithSeparator(folder)) return folder + name;
#ifdef _WIN32
    return folder + "\\" + name;
#else
    return folder + "/" + name;
#endif
}

std::string BaseName(const std::string& path) {
    // Walked from the start, character by character: in code page 936 the second byte of a
    // character may be 0x5C and is then no separator.
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
#ifdef _WIN32
        if (IsDBCSLeadByte(static_cast<BYTE>(path[i])) && i + 1 < path.size()) {
            ++i;
            continue;
        }
#endif
        if (IsSeparator(path[i])) start = i + 1;
    }
    return path.substr(start);
}

AtomicOutputFile::~AtomicOutputFile() { Discard(); }

void AtomicOutputFile::Discard() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!tempPath_.empty()) {
        RemoveFileQuietly(tempPath_);
        tempPath_.clear();
    }
}

bool AtomicOutputFile::Open(const std::string& finalPath, std::string& error) {
    Discard();
    finalPath_ = finalPath;
#ifdef _WIN32
    const unsigned long pid = GetCurrentProcessId();
#else
    const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
    tempPath_ = finalPath + ".partial-" + std::to_string(pid);
    file_ = std::fopen(tempPath_.c_str(), "wb");
    if (!file_) {
        error = "cannot create the output file \"" + tempPath_ + "\": " + std::strerror(errno);
        tempPath_.clear();
        return false;
    }
    written_ = 0;
    failed_ = false;
    return true;
}

bool AtomicOutputFile::Write(const void* data, std::size_t size) {
    if (!file_ || failed_) return false;
    if (size && std::fwrite(data, 1, size, file_) != size) failed_ = true;
    written_ += size;
    return !failed_;
}

bool AtomicOutputFile::Commit(std::string& error) {
    if (!file_) {
        error = "output file is not open";
        return false;
    }
    const bool flushed = std::fflush(file_) == 0;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (failed_ || !flushed || !closed) {
        error = "cannot write the output file \"" + tempPath_ + "\" (disk full?)";
        Discard();
        return false;
    }
#ifdef _WIN32
    const bool moved = MoveFileExA(tempPath_.c_str(), finalPath_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    const bool moved = std::rename(tempPath_.c_str(), finalPath_.c_str()) == 0;
#endif
    if (!moved) {
        error = "cannot move the finished output into place as \"" + finalPath_ + "\"";
        Discard();
        return false;
    }
    tempPath_.clear();
    return true;
}

void RemoveFileQuietly(const std::string& path) {
#ifdef _WIN32
    DeleteFileA(path.c_str());
#else
    unlink(path.c_str());
#endif
}

}  // namespace packer
