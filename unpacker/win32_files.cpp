#include "unpacker/win32_files.h"

#include "framework/mbcs.h"

#include <memory>
#include <vector>

namespace unpacker {

namespace {

struct OpenFile {
    HANDLE handle;
    std::string path;
};

FILETIME ToFileTime(std::uint64_t t) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(t);
    ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
    return ft;
}

// The attribute bits an archive may set; anything else (compressed, encrypted, reparse point...)
// is not the archive's to ask for.
constexpr DWORD kSettableAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

constexpr DWORD kWaitSliceMs = 50;

struct ThreadStart {
    const std::function<void(int)>* body;
    int index;
};

DWORD WINAPI ThreadMain(LPVOID parameter) {
    const auto* start = static_cast<const ThreadStart*>(parameter);
    (*start->body)(start->index);
    return 0;
}

using FinalPathQuery = DWORD(WINAPI*)(HANDLE, LPSTR, DWORD, DWORD);

// GetFinalPathNameByHandleA came with Vista; looked up so that the module still loads on XP.
FinalPathQuery FinalPathFunction() {
    return reinterpret_cast<FinalPathQuery>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleA")));
}

// Where `handle` is open, as "\\?\C:\..." (a drive's root without its "\"); empty when it cannot
// be told.
std::string ArrivalOf(HANDLE handle) {
    const FinalPathQuery query = FinalPathFunction();
    if (!query) return std::string();
    char buffer[2 * MAX_PATH];
    const DWORD length = query(handle, buffer, sizeof buffer, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= sizeof buffer) return std::string();
    std::string path(buffer, length);
    // Only a root ends in "\"; ":" is never the second byte of a double-byte character.
    if (path.size() >= 2 && path[path.size() - 2] == ':' && path.back() == '\\') path.pop_back();
    return path;
}

// Where opening `path` arrives; `follow` decides whether a link at its end is followed. No access
// is asked for: the open only asks a question, and no sharing mode can refuse it.
std::string ArrivalOf(const std::string& path, bool follow) {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::string();
    std::string arrival = ArrivalOf(handle);
    CloseHandle(handle);
    return arrival;
}


}  // namespace

Win32Source::~Win32Source() { Close(); }

void Win32Source::Close() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
}

bool Win32Source::Open(const char* path) {
    file_ = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file_, &size)) return false;
    size_ = static_cast<std::uint64_t>(size.QuadPart);
    return true;
}

bool Win32Source::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) {
    auto* out = static_cast<char*>(buffer);
    while (size > 0) {
        // A synchronous handle read at an explicit offset: threads sharing the handle do not
        // disturb each other's position.
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const DWORD want = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD got = 0;
        if (!ReadFile(file_, out, want, &got, &at) || got == 0) return false;
        out += got;
        offset += got;
        size -= got;
    }
    return true;
}

Win32Sink::Win32Sink(std::string root) : root_(std::move(root)) {
    // The destination itself is taken as given, link or not; below it nothing may lead elsewhere.
    rootArrival_ = ArrivalOf(root_, true);
}

bool Win32Sink::LandsInPlace(const std::string& full, const std::string& path) const {
    const DWORD attributes = GetFileAttributesA(full.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    if (rootArrival_.empty() || !FinalPathFunction()) return true;
    return mbcs::EqualNoCase(ArrivalOf(full, false), rootArrival_ + "\\" + Full(path).substr(root_.size()));
}

std::size_t Win32Sink::MaxPathBytes() const {
    // Full paths must stay below MAX_PATH (260 bytes with the terminating zero).
    return root_.size() >= MAX_PATH - 1 ? 0 : MAX_PATH - 1 - root_.size();
}

std::string Win32Sink::Full(const std::string& path) const {
    std::string full = root_ + path;
    // Entry paths are split by "/", which is never a trail byte: a plain replacement is safe.
    for (std::size_t i = root_.size(); i < full.size(); ++i)
        if (full[i] == archive::kEntrySeparator) full[i] = '\\';
    return full;
}

// Folders come parents first, and a name made new lands where its folders lead: so only names
// that were there already need checking, and each folder checked here vouches for everything
// written below it later. That nothing is swapped in between is the destination's to ensure (the
// setup's staging folder is private to administrators).
bool Win32Sink::MakeFolder(const std::string& path, bool& created) {
    const std::string full = Full(path);
    created = CreateDirectoryA(full.c_str(), nullptr) != 0;
    if (created) return true;
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesA(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(error);
        return Failed();
    }
    return LandsInPlace(full, path);
}

archive::ExtractSink::File Win32Sink::OpenNewFile(const std::string& path) {
    const std::string full = Full(path);
    HANDLE h = CreateFileA(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return new (std::nothrow) OpenFile{h, full};
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
        Failed();
        return nullptr;
    }
    // A name that was there already: one that leads elsewhere would have the replacement
    // written over its target.
    if (!LandsInPlace(full, path)) return nullptr;
    h = CreateFileA(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
        // A read-only file of the same name from an earlier record: the later one replaces it.
        SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        h = CreateFileA(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (h == INVALID_HANDLE_VALUE) {
        Failed();
        return nullptr;
    }
    return new (std::nothrow) OpenFile{h, full};
}

bool Win32Sink::Write(File file, const void* data, std::size_t size) {
    auto* f = static_cast<OpenFile*>(file);
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD want = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(f->handle, p, want, &written, nullptr)) return Failed();
        if (written == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return Failed();
        }
        p += written;
        size -= written;
    }
    return true;
}

bool Win32Sink::FinishFile(File file, const archive::Entry& entry) {
    std::unique_ptr<OpenFile> f(static_cast<OpenFile*>(file));
    const FILETIME creation = ToFileTime(entry.creation);
    const FILETIME access = ToFileTime(entry.lastAccess);
    const FILETIME write = ToFileTime(entry.lastWrite);
    bool ok = SetFileTime(f->handle, &creation, &access, &write) != 0;
    ok = CloseHandle(f->handle) != 0 && ok;
    const DWORD attributes = entry.attributes & kSettableAttributes;
    if (attributes & ~FILE_ATTRIBUTE_ARCHIVE) ok = SetFileAttributesA(f->path.c_str(), attributes) != 0 && ok;
    return ok || Failed();
}

bool Win32Sink::Failed() {
    const DWORD error = GetLastError();
    InterlockedCompareExchange(&firstError_, static_cast<LONG>(error ? error : ERROR_WRITE_FAULT), 0);
    return false;
}

void Win32Sink::AbandonFile(File file) {
    std::unique_ptr<OpenFile> f(static_cast<OpenFile*>(file));
    CloseHandle(f->handle);
}

bool Win32Sink::FinishFolder(const archive::Entry& entry) {
    const std::string full = Full(entry.path);
    // A folder opens for its times only with backup semantics.
    HANDLE h = CreateFileA(full.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const FILETIME creation = ToFileTime(entry.creation);
    const FILETIME access = ToFileTime(entry.lastAccess);
    const FILETIME write = ToFileTime(entry.lastWrite);
    bool ok = SetFileTime(h, &creation, &access, &write) != 0;
    CloseHandle(h);
    const DWORD attributes = entry.attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    if (attributes) ok = SetFileAttributesA(full.c_str(), attributes | FILE_ATTRIBUTE_DIRECTORY) != 0 && ok;
    return ok;
}

void Win32Sink::RemoveFile(const std::string& path) {
    const std::string full = Full(path);
    SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(full.c_str());
}

void Win32Sink::RemoveFolder(const std::string& path) { RemoveDirectoryA(Full(path).c_str()); }

void RunOnThreads(int count, const std::function<void(int)>& body, const std::function<void()>& whileWaiting) {
    std::vector<ThreadStart> starts(count);
    std::vector<HANDLE> threads;
    for (int i = 0; i < count; ++i) {
        starts[i] = {&body, i};
        HANDLE h = CreateThread(nullptr, 0, ThreadMain, &starts[i], 0, nullptr);
        // Without a thread its share of the work still gets done: body i runs here instead.
        if (h) threads.push_back(h);
        else body(i);
    }
    // The calling thread only waits, so that it is free to hand on progress while the bodies run.
    while (!threads.empty()) {
        const DWORD result = WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, kWaitSliceMs);
        if (result == WAIT_TIMEOUT) {
            if (whileWaiting) whileWaiting();
            continue;
        }
        // The bodies use what the caller owns: never return before every one has ended.
        if (result == WAIT_FAILED)
            for (HANDLE h : threads) WaitForSingleObject(h, INFINITE);
        break;
    }
    for (HANDLE h : threads) CloseHandle(h);
}

std::string ExistingFolderWithSeparator(const std::string& path) {
    if (path.empty()) return std::string();
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::string();
    bool endsInSeparator = false;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (IsDBCSLeadByte(static_cast<BYTE>(path[i])) && i + 1 < path.size()) {
            ++i;
            endsInSeparator = false;
            continue;
        }
        endsInSeparator = path[i] == '\\' || path[i] == '/';
    }
    return endsInSeparator ? path : path + "\\";
}

}  // namespace unpacker
