// Extraction of the payload appended to the setup program into a fresh staging folder.
#include <windows.h>

#include <algorithm>

#include "engine/private_folder.h"
#include "engine/system_tools.h"
#include "framework/app.h"
#include "format/payload_scan.h"
#include "format/setup_messages.h"
#include "framework/handles.h"
#include "framework/mbcs.h"
#include "payload/package_integrity.h"
#include "payload/package_settings.h"
#include "payload/unpack_stop.h"

namespace {

// A 32-bit process cannot hold a package of gigabytes whole; a few megabytes per read keep the
// disk busy with few calls.
constexpr DWORD kWindowSize = kPayloadWindowSize;
// The most one WriteFile is asked to write (its count is 32 bits; a record's content in memory
// may be larger).
constexpr std::size_t kMaxWrite = 64u << 20;

// Record names are in the system code page; the scanner's name rules must walk them the way
// the platform's own path code will.
bool IsSystemLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }

FILETIME ToFileTime(std::uint64_t value) {
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(value);
    time.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return time;
}

// Progress reports go only to a dialog that is there.
void SetSteps(IExtractProgress* sink, int count) {
    if (sink) sink->SetSteps(count);
}
void Advance(IExtractProgress* sink) {
    if (sink) sink->Advance(1);
}

// Writes the records the scan finds into the staging folder, one file per record, its content
// appended piece by piece as the scan hands it on. A record whose file cannot be made or written
// to the end is removed again and counted as not written, so no later step takes a cut file for
// the whole one.
class StagingWriter : public payload::RecordHandler {
public:
    StagingWriter(PackageSettings& settings, const std::string& folder, std::vector<std::string>* archives,
                  IExtractProgress* progress)
        : settings_(settings), folder_(folder), archives_(archives), progress_(progress) {}
    ~StagingWriter() override { Abandon(); }
    StagingWriter(const StagingWriter&) = delete;
    StagingWriter& operator=(const StagingWriter&) = delete;

    void BeginRecord(const payload::FileTimes& times, const std::string& name) override {
        Abandon();
        written_ = false;
        // Without a folder the name alone would be taken relative to the current directory.
        if (!mbcs::EndsWithBackslash(folder_)) return;
        path_ = folder_ + name;
        if (!FitsPathBuffer(path_)) return;
        file_.Reset(CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        // A record that cannot be made is passed over, but a full disk will not take the
        // records after it either.
        if (!file_ && messages::IsDiskFull(GetLastError())) writeError_ = GetLastError();
        times_ = times;
    }

    void RecordContent(const unsigned char* data, std::size_t size) override {
        while (file_ && size > 0) {
            const DWORD chunk = static_cast<DWORD>(size < kMaxWrite ? size : kMaxWrite);
            DWORD done = 0;
            // A disk that fills up takes part of a write first; the next one then says why.
            const bool wrote = WriteFile(file_.Get(), data, chunk, &done, nullptr) != FALSE;
            if (!wrote || done == 0) {
                writeError_ = !wrote && GetLastError() != 0 ? GetLastError() : ERROR_WRITE_FAULT;
                Abandon();
                return;
            }
            data += done;
            size -= done;
        }
    }

    void EndRecord() override {
        if (!file_) return;
        const FILETIME creation = ToFileTime(times_.creation);
        const FILETIME lastAccess = ToFileTime(times_.lastAccess);
        const FILETIME lastWrite = ToFileTime(times_.lastWrite);
        SetFileTime(file_.Get(), &creation, &lastAccess, &lastWrite);
        file_.Reset();
        written_ = true;
        if (archives_ && mbcs::EndsWithNoCase(path_, payload::kArchiveSuffix)) archives_->push_back(path_);
        settings_.descriptionPath = path_;
    }

    // Between records no file of the staging folder is open: Cancel may end the worker inside
    // this progress call.
    void MarkerPassed() override { Advance(progress_); }

    // Removes the record being written, if any (a read failure or a stop cut it short).
    void Abandon() {
        if (!file_) return;
        file_.Reset();
        DeleteFileA(path_.c_str());
    }

    // Whether the last record begun was written whole.
    bool Written() const { return written_; }
    // The platform's error of a record that could not be written to its end (or not be made on a
    // full disk): the package cannot be whole then. 0 while none failed so.
    DWORD WriteError() const { return writeError_; }

private:
    PackageSettings& settings_;
    const std::string& folder_;
    std::vector<std::string>* archives_;
    IExtractProgress* progress_;
    UniqueKernelHandle file_;
    std::string path_;
    payload::FileTimes times_;
    bool written_ = false;
    DWORD writeError_ = 0;
};

// The read window: committed pages of its own, handed back whole when it goes, so that the
// unpacking that follows does not find them still counted against the process.
class Window {
public:
    Window() : data_(static_cast<unsigned char*>(VirtualAlloc(nullptr, kWindowSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE))) {}
    ~Window() {
        if (data_) VirtualFree(data_, 0, MEM_RELEASE);
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    unsigned char* Data() const { return data_; }

private:
    unsigned char* data_;
};

}  // namespace

bool ReadWholeFile(const std::string& path, unsigned char*& block, unsigned char*& end) {
    block = nullptr;
    end = nullptr;
    UniqueKernelHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD high = 0;
    const DWORD size = GetFileSize(file.Get(), &high);
    if ((size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) || high != 0) return false;

    auto* memory = static_cast<unsigned char*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size));
    if (!memory) return true;  // nothing could be read: block stays null
    DWORD read = 0;
    // A short read would leave zero bytes at the tail that the scan would take for content.
    if (!ReadFile(file.Get(), memory, size, &read, nullptr) || read == 0 || read != size) {
        GlobalFree(static_cast<HGLOBAL>(memory));
        return true;
    }
    block = memory;
    end = memory + size;
    return true;
}

bool PackageSettings::WritePayloadRecord(const unsigned char* start, const unsigned char* end,
                                         const std::string& folder, std::vector<std::string>* archives) {
    if (start == nullptr || end == start) return false;
    payload::RecordView record;
    if (payload::ParseRecord(start, end, record, IsSystemLeadByte) != payload::RecordStatus::kOk) return false;
    StagingWriter writer(*this, folder, archives, nullptr);
    writer.BeginRecord(record.times, record.name);
    writer.RecordContent(record.content, static_cast<std::size_t>(record.contentEnd - record.content));
    writer.EndRecord();
    return writer.Written();
}

void PackageSettings::WritePayloadRecords(const unsigned char* begin, const unsigned char* end,
                                          std::vector<std::string>& archives) {
    StagingWriter writer(*this, stagingFolder, &archives, progressSink);
    payload::RecordStream stream(writer, IsSystemLeadByte);
    stream.Feed(begin, static_cast<std::size_t>(end - begin));
    stream.Finish();
}

bool PackageSettings::WritePayloadFromFile(const std::string& imagePath, std::vector<std::string>& archives,
                                           std::uint64_t packageEnd, unsigned long* writeError) {
    if (writeError) *writeError = 0;
    if (imagePath.empty()) return false;
    UniqueKernelHandle file(CreateFileA(imagePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return false;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart <= 0) return false;
    Window window;
    if (!window.Data()) return false;
    SetSteps(progressSink, 2);

    StagingWriter writer(*this, stagingFolder, &archives, progressSink);
    payload::RecordStream stream(writer, IsSystemLeadByte);
    // Bytes behind a checked package (a signature's certificate table) are no part of its last record.
    const auto expected = std::min<std::uint64_t>(static_cast<std::uint64_t>(size.QuadPart), packageEnd);
    for (;;) {
        // A Cancel while a large record is written ends the work here rather than at the end of
        // the record; the cut record goes with the writer.
        if (UnpackStopRequested()) return false;
        const DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(kWindowSize, expected - stream.Position()));
        DWORD read = 0;
        if (want == 0) break;
        if (!ReadFile(file.Get(), window.Data(), want, &read, nullptr)) return false;
        if (read == 0) break;
        stream.Feed(window.Data(), read);
        if (writer.WriteError() != 0) {
            if (writeError) *writeError = writer.WriteError();
            return false;
        }
    }
    // Nobody can write the file while it is open for reading without write sharing; a different
    // length all the same means the bytes read are not the file that was measured.
    if (stream.Position() != expected) return false;
    stream.Finish();
    if (writer.WriteError() != 0) {
        if (writeError) *writeError = writer.WriteError();
        return false;
    }
    return true;
}

int PackageSettings::ExtractPayload() {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    // A cut path would name another file; read nothing then.
    const bool fits = length > 0 && length < sizeof path;
    return ExtractPayloadFrom(fits ? std::string(path, length) : std::string());
}

int PackageSettings::ExtractPayloadFrom(const std::string& imagePath) {
    // A damaged or incomplete download is told before anything is written.
    std::uint64_t packageEnd = 0;
    if (CheckPackageIntegrity(imagePath, packageEnd) == PackageIntegrity::Damaged) {
        AfxMessageBox(messages::kDamagedSetup, MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    CSystemTools tools;
    char temp[MAX_PATH] = {};
    const DWORD tempLength = GetTempPathA(sizeof temp, temp);
    if (tempLength == 0 || tempLength >= sizeof temp) return 0;
    const std::string unique = tools.MakeUniqueName();
    if (unique.empty()) return 0;
    const std::string folder = mbcs::WithTrailingBackslash(std::string(temp, tempLength)) + unique + "_zavo\\";
    // The folder must be this run's own: one that already stood there is neither used nor,
    // through stagingFolder, removed at exit. It is private to administrators and held until
    // exit (engine/private_folder.h): the user's own programs can neither swap the unpacking
    // module nor move the folder away while this elevated run uses it.
    if (!FitsPathBuffer(folder) || !CreateAndHoldPrivateFolder(folder)) return 0;
    stagingFolder = folder;
    if (!tools.FileExists(stagingFolder)) return 0;

    std::vector<std::string> archives;
    DWORD writeError = 0;
    if (!WritePayloadFromFile(imagePath, archives, packageEnd, &writeError)) {
        // Whatever was written goes with the staging folder at exit.
        if (writeError != 0 && !UnpackStopRequested())
            AfxMessageBox(messages::TemporaryWriteFailed(std::string(temp, tempLength), writeError),
                          MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }

    const int result = UnpackArchives(archives);
    Advance(progressSink);
    // The image was released when the records were written; the step stays for the display.
    Advance(progressSink);
    // Lets the user see the progress bar full before the dialog closes.
    Sleep(500);
    return result;
}
