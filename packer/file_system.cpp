#include "packer/file_system.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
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

// The registered temporary files, readable from a signal handler: a slot's path is complete
// before its state says kReady, and the handler touches nothing but ready slots.
constexpr int kTemporarySlots = 4;
constexpr std::size_t kTemporaryPathBytes = 4096;
enum SlotState : int { kFree, kTaking, kReady };
struct TemporarySlot {
    std::atomic<int> state{kFree};
    char path[kTemporaryPathBytes];
};
TemporarySlot gTemporaryFiles[kTemporarySlots];
static_assert(std::atomic<int>::is_always_lock_free, "the interrupt handler reads the slots");

// Tests only (see AtomicOutputFile): announce the pause through `marker` and wait for its removal.
void HoldForTest(const char* marker) {
    if (std::FILE* f = std::fopen(marker, "wb")) {
        std::fputs("holding before the rename\n", f);
        std::fclose(f);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        if (std::FILE* f = std::fopen(marker, "rb")) {
            std::fclose(f);
        } else {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

#ifdef _WIN32
// English on purpose: the rest of the packer's messages are, and FormatMessage would answer in
// the system's language and code page.
std::string WindowsReason(DWORD code) {
    switch (code) {
        case ERROR_ACCESS_DENIED: return "permission denied";
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return "it is in use by another program";
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return "it does not exist";
        case ERROR_CANT_RESOLVE_FILENAME: return "it is a link that loops back on itself";
        case ERROR_FILENAME_EXCED_RANGE: return "the path is too long";
        default: return "Windows error " + std::to_string(code);
    }
}
#else
const char* KindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "neither a file nor a folder";
}

void FillInfo(const struct stat& st, FileInfo& info) {
    info.isDirectory = S_ISDIR(st.st_mode);
    info.size = info.isDirectory ? 0 : static_cast<std::uint64_t>(st.st_size);
    info.lastWrite = ToFileTime(st.st_mtim);
    // Only the read-only bit has a POSIX counterpart; hidden and system do not exist here.
    info.attributes = (st.st_mode & S_IWUSR) ? 0 : kAttrReadOnly;
    if (!info.isDirectory) info.attributes |= kAttrArchive;
}

std::string ReadLinkText(const std::string& path) {
    std::string target(PATH_MAX, '\0');
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return "?";
    target.resize(static_cast<std::size_t>(n));
    return target;
}

std::string RealPath(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return std::string();
    std::string result(real);
    std::free(real);
    return result;
}

// What a symbolic link in the product folder is, for the message that refuses it.
std::string DescribeLink(const std::string& root, const std::string& link) {
    const std::string text = "it is a symbolic link to \"" + ReadLinkText(link) + "\"";
    struct stat target;
    if (stat(link.c_str(), &target) != 0) {
        if (errno == ELOOP) return text + " that loops back on itself";
        if (errno == ENOENT || errno == ENOTDIR) return text + ", which does not exist";
        return text + ", which cannot be examined (" + std::strerror(errno) + ")";
    }
    const std::string real = RealPath(link);
    std::string rootReal = RealPath(root);
    if (!rootReal.empty() && rootReal.back() != '/') rootReal += '/';
    const bool inside = !real.empty() && !rootReal.empty() &&
                        ((real + "/").compare(0, rootReal.size(), rootReal) == 0);
    return text + (inside ? ", inside the product folder" : ", outside the product folder");
}
#endif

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

bool GetProductEntryInfo(const std::string& root, const std::string& path, FileInfo& info, std::string& error) {
    (void)root;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
        error = "cannot examine \"" + path + "\": " + WindowsReason(GetLastError());
        return false;
    }
    // The attributes are the entry's own: a link or junction shows the reparse bit and is not
    // followed here.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        error = "cannot pack \"" + path +
                "\": it is a symbolic link, junction or other reparse point; the packer packs only plain files and "
                "folders (put a copy there instead)";
        return false;
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) {
        error = "cannot pack \"" + path + "\": it is a device, not a file or folder";
        return false;
    }
    return GetFileInfo(path, info);
}

bool ListFolder(const std::string& path, std::vector<std::string>& names, std::string* error) {
    names.clear();
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(JoinPath(path, "*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) return true;
        if (error) *error = "cannot list the folder \"" + path + "\": " + WindowsReason(code);
        return false;
    }
    do {
        if (std::strcmp(data.cFileName, ".") != 0 && std::strcmp(data.cFileName, "..") != 0)
            names.emplace_back(data.cFileName);
    } while (FindNextFileA(find, &data));
    const DWORD code = GetLastError();
    FindClose(find);
    if (code != ERROR_NO_MORE_FILES) {
        names.clear();
        if (error) *error = "cannot list the folder \"" + path + "\": " + WindowsReason(code);
        return false;
    }
    std::sort(names.begin(), names.end());
    return true;
}

InputFile::~InputFile() { Close(); }

void InputFile::Close() {
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}

bool InputFile::Open(const std::string& path, bool followLinks, std::string& error) {
    Close();
    path_ = path;
    const DWORD flags = FILE_FLAG_SEQUENTIAL_SCAN | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = "cannot read \"" + path + "\": " + WindowsReason(GetLastError());
        return false;
    }
    handle_ = h;
    BY_HANDLE_FILE_INFORMATION about;
    const char* refusal = nullptr;
    if (GetFileType(h) != FILE_TYPE_DISK) refusal = "it is a device or pipe, not a file";
    else if (!GetFileInformationByHandle(h, &about)) refusal = "it cannot be examined";
    else if (about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) refusal = "it is a folder, not a file";
    else if (!followLinks && (about.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        refusal = "it is a symbolic link or other reparse point";
    if (refusal) {
        Close();
        error = "cannot read \"" + path + "\": " + refusal;
        return false;
    }
    return true;
}

bool InputFile::Read(void* buffer, std::size_t size, std::size_t& got, std::string& error) {
    got = 0;
    DWORD n = 0;
    const DWORD ask = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    if (!handle_ || !ReadFile(static_cast<HANDLE>(handle_), buffer, ask, &n, nullptr)) {
        error = "cannot read \"" + path_ + "\": " + WindowsReason(GetLastError());
        return false;
    }
    got = n;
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
    FillInfo(st, info);
    return true;
}

bool GetProductEntryInfo(const std::string& root, const std::string& path, FileInfo& info, std::string& error) {
    // lstat: the entry itself, never what a link points to, and nothing is opened.
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        error = "cannot examine \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        error = "cannot pack \"" + path + "\": " + DescribeLink(root, path) +
                "; the packer packs only plain files and folders (put a copy there instead)";
        return false;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        error = "cannot pack \"" + path + "\": it is " + KindOf(st.st_mode) + ", not a file or folder";
        return false;
    }
    FillInfo(st, info);
    return true;
}

bool ListFolder(const std::string& path, std::vector<std::string>& names, std::string* error) {
    names.clear();
    DIR* dir = opendir(path.c_str());
    if (!dir) {
        if (error) *error = "cannot list the folder \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    errno = 0;
    while (struct dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    const int readError = errno;
    closedir(dir);
    if (readError != 0) {
        names.clear();
        if (error) *error = "cannot list the folder \"" + path + "\": " + std::strerror(readError);
        return false;
    }
    std::sort(names.begin(), names.end());
    return true;
}

InputFile::~InputFile() { Close(); }

void InputFile::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

bool InputFile::Open(const std::string& path, bool followLinks, std::string& error) {
    Close();
    path_ = path;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer that never comes.
    // The type is then checked on the descriptor itself, so a swap after a check by name is
    // caught too.
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    const int fd = open(path.c_str(), flags);
    if (fd < 0) {
        const int code = errno;
        error = "cannot read \"" + path + "\": " +
                (code == ELOOP && !followLinks ? std::string("it is a symbolic link") : std::string(std::strerror(code)));
        return false;
    }
    fd_ = fd;
    struct stat st;
    std::string refusal;
    if (fstat(fd, &st) != 0) refusal = std::string("it cannot be examined (") + std::strerror(errno) + ")";
    else if (!S_ISREG(st.st_mode)) refusal = std::string("it is ") + KindOf(st.st_mode) + ", not a file";
    if (!refusal.empty()) {
        Close();
        error = "cannot read \"" + path + "\": " + refusal;
        return false;
    }
    // A regular file: blocking reads from here on.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return true;
}

bool InputFile::Read(void* buffer, std::size_t size, std::size_t& got, std::string& error) {
    got = 0;
    if (fd_ < 0) {
        error = "cannot read \"" + path_ + "\": it is not open";
        return false;
    }
    for (;;) {
        const ssize_t n = read(fd_, buffer, size);
        if (n >= 0) {
            got = static_cast<std::size_t>(n);
            return true;
        }
        if (errno != EINTR) break;
    }
    error = "cannot read \"" + path_ + "\": " + std::strerror(errno);
    return false;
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
    std::string error;
    return ReadWholeFile(path, false, content, error);
}

bool ReadWholeFile(const std::string& path, bool followLinks, std::string& content, std::string& error) {
    content.clear();
    InputFile file;
    if (!file.Open(path, followLinks, error)) return false;
    std::string data;
    char buffer[65536];
    for (;;) {
        std::size_t got = 0;
        if (!file.Read(buffer, sizeof buffer, got, error)) return false;
        if (got == 0) break;
        data.append(buffer, got);
    }
    content.swap(data);
    return true;
}

bool ReadFileHead(const std::string& path, std::size_t limit, std::string& head, std::string& error) {
    head.clear();
    InputFile file;
    if (!file.Open(path, false, error)) return false;
    std::string data(limit, '\0');
    std::size_t filled = 0;
    while (filled < limit) {
        std::size_t got = 0;
        if (!file.Read(&data[filled], limit - filled, got, error)) return false;
        if (got == 0) break;
        filled += got;
    }
    data.resize(filled);
    head.swap(data);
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
        ForgetTemporaryFile(tempPath_);
        tempPath_.clear();
    }
}

namespace {

// Creates (or truncates) the temporary output file. Not through a link someone left at that
// name; on Windows shared for deletion, so that the interrupt handler, which runs on a thread
// of its own there, can remove it while it is still open.
std::FILE* CreateTemporary(const std::string& path) {
#ifdef _WIN32
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_RDWR);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    std::FILE* f = _fdopen(fd, "w+b");  // read back too: the packer verifies what it wrote
    if (!f) _close(fd);
    return f;
#else
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, "w+b");  // read back too: the packer verifies what it wrote
    if (!f) close(fd);
    return f;
#endif
}

}  // namespace

bool AtomicOutputFile::Open(const std::string& finalPath, std::string& error) {
    Discard();
    // The rename at the end replaces whatever has that name: as root, "--output /dev/null"
    // would put a file in the place of the device. Only a regular file may be replaced.
#ifdef _WIN32
    const DWORD existing = GetFileAttributesA(finalPath.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))) {
        error = "the output \"" + finalPath + "\" is a folder or device, not a file it could replace";
        return false;
    }
#else
    struct stat existing;
    if (stat(finalPath.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        error = "the output \"" + finalPath + "\" is " + KindOf(existing.st_mode) + ", not a file it could replace";
        return false;
    }
#endif
    finalPath_ = finalPath;
#ifdef _WIN32
    const unsigned long pid = GetCurrentProcessId();
#else
    const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
    tempPath_ = finalPath + ".partial-" + std::to_string(pid);
    // Registered before it exists: an interrupt between the two steps finds nothing to remove,
    // never a file it does not know about.
    const bool registered = RegisterTemporaryFile(tempPath_);
    file_ = CreateTemporary(tempPath_);
    if (!file_) {
        error = "cannot create the output file \"" + tempPath_ + "\": " + std::strerror(errno);
        if (registered) ForgetTemporaryFile(tempPath_);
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

namespace {

bool SeekTo(std::FILE* f, std::uint64_t offset) {
#ifdef _WIN32
    return _fseeki64(f, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

}  // namespace

// Both leave the file positioned at its end again, where Write appends (and the C library wants
// a seek between reading and writing anyway).
bool AtomicOutputFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
    if (!file_ || failed_ || offset > written_ || size > written_ - offset) return false;
    if (!SeekTo(file_, offset) || (size && std::fwrite(data, 1, size, file_) != size)) failed_ = true;
    if (!SeekTo(file_, written_)) failed_ = true;
    return !failed_;
}

bool AtomicOutputFile::ReadAt(std::uint64_t offset, void* data, std::size_t size) {
    if (!file_ || failed_ || offset > written_ || size > written_ - offset) return false;
    const bool ok = std::fflush(file_) == 0 && SeekTo(file_, offset) && std::fread(data, 1, size, file_) == size;
    if (!SeekTo(file_, written_)) failed_ = true;
    return ok && !failed_;
}

bool AtomicOutputFile::Commit(std::string& error) {
    if (!file_) {
        error = "output file is not open";
        return false;
    }
    const bool flushed = std::fflush(file_) == 0;
    if (const char* marker = std::getenv("ZAVO_PACK_HOLD_BEFORE_RENAME")) HoldForTest(marker);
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
    ForgetTemporaryFile(tempPath_);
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

bool RegisterTemporaryFile(const std::string& path) {
    if (path.empty() || path.size() >= kTemporaryPathBytes) return false;
    for (TemporarySlot& slot : gTemporaryFiles) {
        int expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, kTaking)) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.state.store(kReady, std::memory_order_release);
        return true;
    }
    return false;
}

void ForgetTemporaryFile(const std::string& path) {
    for (TemporarySlot& slot : gTemporaryFiles) {
        if (slot.state.load(std::memory_order_acquire) == kReady && path == slot.path) {
            slot.state.store(kFree, std::memory_order_release);
            return;
        }
    }
}

namespace {

// Only async-signal-safe calls from here on (unlink, sigaction, raise).
void RemoveRegisteredFiles() {
    for (TemporarySlot& slot : gTemporaryFiles) {
        if (slot.state.load(std::memory_order_acquire) == kReady) RemoveFileQuietly(slot.path);
    }
}

#ifdef _WIN32
BOOL WINAPI OnConsoleEvent(DWORD) {
    RemoveRegisteredFiles();
    return FALSE;  // the default handler ends the process, as it would have without us
}
#else
extern "C" void OnInterruptSignal(int signal) {
    RemoveRegisteredFiles();
    // SA_RESETHAND has put the default action back: the signal, pending until this handler
    // returns, then ends the process the way the sender expects (status "killed by SIGINT").
    raise(signal);
}
#endif

}  // namespace

void RemoveTemporaryFilesOnInterrupt() {
#ifdef _WIN32
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous;
        if (sigaction(signal, nullptr, &previous) != 0) continue;
        // A signal the caller chose to ignore (nohup, a background job) stays ignored.
        if (previous.sa_handler == SIG_IGN) continue;
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = OnInterruptSignal;
        action.sa_flags = SA_RESETHAND | SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
#endif
}

}  // namespace packer
