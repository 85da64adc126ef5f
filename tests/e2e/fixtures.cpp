#include "tests/e2e/fixtures.h"

#include <cstdio>

#include "packer/packer.h"
#include "tests/e2e/driver.h"

namespace e2e {

std::string ProgramFolder() {
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    const std::size_t slash = folder.find_last_of('\\');
    return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

std::string SystemFolder() {
    char path[MAX_PATH + 1] = {};
    const UINT length = GetSystemDirectoryA(path, MAX_PATH);
    std::string folder(path, length <= MAX_PATH ? length : 0);
    while (!folder.empty() && folder.back() == '\\') folder.pop_back();
    return folder;
}

bool WriteFileBytes(const std::string& path, const std::string& content) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = content.empty() ||
                    (WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
                     written == content.size());
    return CloseHandle(file) && ok;
}

bool ReadFileBytes(const std::string& path, std::string& content) {
    content.clear();
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    char buffer[4096];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &read, nullptr)) {
            ok = false;
            break;
        }
        if (read == 0) break;
        content.append(buffer, read);
    }
    CloseHandle(file);
    return ok;
}

bool RemoveTree(const std::string& folder) {
    std::string root = folder;
    while (!root.empty() && root.back() == '\\') root.pop_back();
    if (root.empty()) return false;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((root + "\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = data.cFileName;
            if (name == "." || name == "..") continue;
            const std::string path = root + "\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(path.c_str());
            }
        } while (FindNextFileA(find, &data));
        FindClose(find);
    }
    RemoveDirectoryA(root.c_str());
    return !PathExists(root);
}

// --- ScratchFolder --------------------------------------------------------------------------

ScratchFolder::ScratchFolder() {
    // Process id plus a per-process counter: unique among the tests of one run, which may be
    // different processes of the same prefix; a leftover of an aborted run is simply skipped.
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "e2e_%lu_%u\\", GetCurrentProcessId(), ++counter);
        const std::string candidate = TempFolder() + name;
        if (CreateDirectoryA(candidate.c_str(), nullptr)) path_ = candidate;
    }
}

ScratchFolder::~ScratchFolder() {
    if (!path_.empty()) RemoveTree(path_);
}

// --- WineVersionOverride --------------------------------------------------------------------

WineVersionOverride::WineVersionOverride(const std::string& exeName, const std::string& version)
    : keyPath_("Software\\Wine\\AppDefaults\\" + exeName) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, keyPath_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    applied_ = RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                              static_cast<DWORD>(version.size() + 1)) == ERROR_SUCCESS;
    RegCloseKey(key);
}

WineVersionOverride::~WineVersionOverride() { RegDeleteKeyA(HKEY_CURRENT_USER, keyPath_.c_str()); }

// --- InstallRecordFile ----------------------------------------------------------------------

InstallRecordFile::InstallRecordFile(const std::string& productId, const std::string& setupDirectory,
                                     const std::string& productName) {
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
    SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
    written_ = WriteFileBytes(path_, text) && SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_HIDDEN);
}

InstallRecordFile::~InstallRecordFile() {
    SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path_.c_str());
}

// --- packages -------------------------------------------------------------------------------

namespace {

// Creates every folder of `relative` (entries separated by "/" or "\") below `root`.
bool WriteBelow(const std::string& root, const std::string& relative, const std::string& content) {
    std::string path = root;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = relative.find_first_of("/\\", start);
        if (slash == std::string::npos) break;
        path += relative.substr(start, slash - start);
        CreateDirectoryA(path.c_str(), nullptr);
        path += "\\";
        start = slash + 1;
    }
    return WriteFileBytes(path + relative.substr(start), content);
}

bool MakeFolder(const std::string& path, std::string& error) {
    if (CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return true;
    error = "cannot create " + path;
    return false;
}

}  // namespace

bool BuildSetup(const PackageSpec& spec, const std::string& folder, std::string& exePath, std::string& error) {
    // Inputs go into a subfolder so the setup's own folder holds nothing but the executable.
    const std::string inputs = folder + "package_input\\";
    const std::string plain = inputs + "plain\\";
    const std::string module = inputs + "module\\";
    if (!MakeFolder(inputs, error) || !MakeFolder(plain, error) || !MakeFolder(module, error)) return false;

    packer::PackOptions options;
    options.stubPath = ProgramFolder() + "setup.exe";
    options.outputPath = folder + spec.exeName;
    // A fixed time keeps the fixture independent of the clock; the records' times are not
    // what these tests look at.
    options.fixedTime = 0x01D0000000000000ull;

    options.descriptionPath = inputs + "package.ini";
    if (!WriteFileBytes(options.descriptionPath, spec.description)) {
        error = "cannot write " + options.descriptionPath;
        return false;
    }
    for (const auto& [name, content] : spec.plainFiles) {
        const std::string path = plain + name;
        if (!WriteFileBytes(path, content)) {
            error = "cannot write " + path;
            return false;
        }
        options.plainRecords.push_back(path);
    }
    if (!spec.productFiles.empty()) {
        const std::string product = inputs + "product\\";
        if (!MakeFolder(product, error)) return false;
        for (const auto& [relative, content] : spec.productFiles) {
            if (!WriteBelow(product, relative, content)) {
                error = "cannot write " + product + relative;
                return false;
            }
        }
        options.productFolder = product;
        if (!spec.archiveName.empty()) options.archiveName = spec.archiveName;
    }
    if (spec.withUnpacker) {
        const std::string source = spec.unpackerOverride.empty() ? ProgramFolder() + "ZURIZU.dll" : spec.unpackerOverride;
        options.modulePath = module + "ZURIZU.dll";
        if (!CopyFileA(source.c_str(), options.modulePath.c_str(), FALSE)) {
            error = "cannot copy the unpacking module " + source;
            return false;
        }
    }
    if (!packer::Pack(options, error)) {
        error = "packing failed: " + error;
        return false;
    }
    exePath = options.outputPath;
    return true;
}

std::string EnemiesIni(const std::string& ids, const std::string& notifyMessage) {
    return "[enemy_info]\r\nids=" + ids + "\r\nnotify_msg=" + notifyMessage + "\r\n";
}

}  // namespace e2e
