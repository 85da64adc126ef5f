// Extraction of the payload appended to the setup program into a fresh staging folder.
#include <windows.h>

#include "engine/system_tools.h"
#include "format/payload_scan.h"
#include "framework/handles.h"
#include "framework/mbcs.h"
#include "payload/package_settings.h"

namespace {

// Record names are in the system code page; the scanner's name rules must walk them the way
// the platform's own path code will.
bool IsSystemLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }

FILETIME ToFileTime(std::uint64_t value) {
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(value);
    time.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return time;
}

// Owns the block ReadWholeFile hands out (a GMEM_FIXED block: its address is its handle).
class ImageBlock {
public:
    ImageBlock() = default;
    ~ImageBlock() { Free(); }
    ImageBlock(const ImageBlock&) = delete;
    ImageBlock& operator=(const ImageBlock&) = delete;
    void Free() {
        if (begin) GlobalFree(static_cast<HGLOBAL>(begin));
        begin = end = nullptr;
    }
    unsigned char* begin = nullptr;
    unsigned char* end = nullptr;
};

// Progress reports go only to a dialog that is there.
void SetSteps(IExtractProgress* sink, int count) {
    if (sink) sink->SetSteps(count);
}
void Advance(IExtractProgress* sink) {
    if (sink) sink->Advance(1);
}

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
    // Without a folder the name alone would be taken relative to the current directory.
    if (!mbcs::EndsWithBackslash(folder)) return false;
    payload::RecordView record;
    if (payload::ParseRecord(start, end, record, IsSystemLeadByte) != payload::RecordStatus::kOk) return false;
    const std::string path = folder + record.name;
    if (!FitsPathBuffer(path)) return false;

    UniqueKernelHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    // One write straight from the memory image. A failed or short write (a full disk) would leave
    // a cut file that later steps take for the whole one: remove it and count the record as not
    // written.
    const auto size = static_cast<DWORD>(record.contentEnd - record.content);
    DWORD written = 0;
    if (!WriteFile(file.Get(), record.content, size, &written, nullptr) || written != size) {
        file.Reset();
        DeleteFileA(path.c_str());
        return false;
    }
    const FILETIME creation = ToFileTime(record.times.creation);
    const FILETIME lastAccess = ToFileTime(record.times.lastAccess);
    const FILETIME lastWrite = ToFileTime(record.times.lastWrite);
    SetFileTime(file.Get(), &creation, &lastAccess, &lastWrite);
    file.Reset();

    if (archives && mbcs::EndsWithNoCase(path, payload::kArchiveSuffix)) archives->push_back(path);
    descriptionPath = path;
    return true;
}

void PackageSettings::WritePayloadRecords(const unsigned char* begin, const unsigned char* end,
                                          std::vector<std::string>& archives) {
    // Progress is reported only between records, with no file open: Cancel may end the worker
    // inside a progress call, and must find nothing held but the memory image.
    payload::MarkerScanner scanner(begin, end);
    const unsigned char* record = nullptr;  // header of the record being read; none before the first marker
    while (const unsigned char* marker = scanner.Next()) {
        WritePayloadRecord(record, marker, stagingFolder, &archives);
        // One step per marker, also for the first one, which closes no record.
        Advance(progressSink);
        record = marker + payload::kMarkerSize;
    }
    WritePayloadRecord(record, end, stagingFolder, &archives);
}

int PackageSettings::ExtractPayload() {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    // A cut path would name another file; read nothing then.
    const bool fits = length > 0 && length < sizeof path;
    return ExtractPayloadFrom(fits ? std::string(path, length) : std::string());
}

int PackageSettings::ExtractPayloadFrom(const std::string& imagePath) {
    CSystemTools tools;
    char temp[MAX_PATH] = {};
    const DWORD tempLength = GetTempPathA(sizeof temp, temp);
    if (tempLength == 0 || tempLength >= sizeof temp) return 0;
    const std::string unique = tools.MakeUniqueName();
    if (unique.empty()) return 0;
    const std::string folder = mbcs::WithTrailingBackslash(std::string(temp, tempLength)) + unique + "_zavo\\";
    // The folder must be this run's own: one that already stood there is neither used nor,
    // through stagingFolder, removed at exit.
    if (!FitsPathBuffer(folder) || !CreateDirectoryA(folder.c_str(), nullptr)) return 0;
    stagingFolder = folder;
    if (!tools.FileExists(stagingFolder)) return 0;

    ImageBlock image;
    if (imagePath.empty() || !ReadWholeFile(imagePath, image.begin, image.end) || image.begin == nullptr) {
        return 0;
    }
    SetSteps(progressSink, 2);
    std::vector<std::string> archives;
    WritePayloadRecords(image.begin, image.end, archives);

    const int result = UnpackArchives(archives);
    Advance(progressSink);
    image.Free();
    Advance(progressSink);
    // Lets the user see the progress bar full before the dialog closes.
    Sleep(500);
    return result;
}
