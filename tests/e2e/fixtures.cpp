/*
 * Turns a PackageFixture into a setup executable on disk. BuildSetup writes the description, the
 * plain records, the product files and the large generated files into a package_input subfolder,
 * and copies the unpacking module there. It then fills packer::PackOptions from the fixture's
 * fields and calls packer::Pack. The helpers create nested folders, write big patterned files a
 * megabyte at a time, and treat a folder that already exists as success, so a scratch folder can
 * be built into again. EnemiesIni formats the conflicting-programs INI text that tests pass as a
 * plain record.
 */
#include "tests/e2e/fixtures.h"

#include <windows.h>

#include "packer/packer.h"
#include "tests/support/files.h"

namespace e2e {

using testsupport::ProgramFolder;
using testsupport::WriteFileBytes;

namespace {

// Creates every folder of `relative` (entries separated by "/" or "\") below `root`.
bool WriteBelow(const std::string& root, const std::string& relative, const std::string& content) {
    // Example: root "C:\p\" and relative "a/b\c.txt" create C:\p\a and C:\p\a\b, then write
    // C:\p\a\b\c.txt. root must end in a separator. The result of CreateDirectoryA is ignored, so
    // existing folders pass, and any real failure surfaces in WriteFileBytes.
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

// A file of `size` bytes of a repeating pattern, written a megabyte at a time.
bool WriteGenerated(const std::string& path, std::uint64_t size) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::string piece(1 << 20, '\0');
    // Each byte takes the character at i % 15 of the 15-byte pattern.
    for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = "zavo generated "[i % 15];
    bool ok = true;
    for (std::uint64_t left = size; ok && left > 0;) {
        // Full pieces until the rest is smaller: 1.5 MiB is written as 1 MiB, then 0.5 MiB. A size
        // of 0 writes nothing and leaves an empty file.
        const DWORD n = static_cast<DWORD>(left < piece.size() ? left : piece.size());
        DWORD written = 0;
        ok = WriteFile(file, piece.data(), n, &written, nullptr) && written == n;
        left -= n;
    }
    CloseHandle(file);
    return ok;
}

bool MakeFolder(const std::string& path, std::string& error) {
    // GetLastError is read only when creation failed, so an existing folder counts as made.
    if (CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return true;
    error = "cannot create " + path;
    return false;
}

}  // namespace

bool BuildSetup(const PackageFixture& fixture, const std::string& folder, std::string& exePath, std::string& error) {
    // Inputs go into a subfolder so the setup's own folder holds nothing but the executable.
    const std::string inputs = folder + "package_input\\";
    const std::string plain = inputs + "plain\\";
    const std::string module = inputs + "module\\";
    // The checks short-circuit, so error names the first folder that failed.
    if (!MakeFolder(inputs, error) || !MakeFolder(plain, error) || !MakeFolder(module, error)) return false;

    packer::PackOptions options;
    options.stubPath = ProgramFolder() + "setup.exe";
    options.outputPath = folder + fixture.exeName;
    // A fixed time keeps the fixture independent of the clock; the records' times are not
    // what these tests look at.
    options.fixedTime = 0x01D0000000000000ull;

    // Inverted: the packer writes its own [install_size] unless the fixture keeps the
    // description's.
    options.writeInstallSize = !fixture.keepInstallSize;
    options.checkPackFile = fixture.checkPackFile;
    options.writeCheckBlock = fixture.checkBlock;
    options.descriptionPath = inputs + "package.ini";
    if (!WriteFileBytes(options.descriptionPath, fixture.description)) {
        error = "cannot write " + options.descriptionPath;
        return false;
    }
    for (const auto& [name, content] : fixture.plainFiles) {
        const std::string path = plain + name;
        if (!WriteFileBytes(path, content)) {
            error = "cannot write " + path;
            return false;
        }
        options.plainRecords.push_back(path);
    }
    // The archive options are set only when there are product files. Without them the packer gets
    // no product folder.
    if (!fixture.productFiles.empty() || !fixture.generatedFiles.empty()) {
        const std::string product = inputs + "product\\";
        if (!MakeFolder(product, error)) return false;
        for (const auto& [relative, content] : fixture.productFiles) {
            if (!WriteBelow(product, relative, content)) {
                error = "cannot write " + product + relative;
                return false;
            }
        }
        for (const auto& [relative, size] : fixture.generatedFiles) {
            // WriteBelow with empty content creates the folders and an empty file, which
            // WriteGenerated then replaces through CREATE_ALWAYS.
            if (!WriteBelow(product, relative, "") || !WriteGenerated(product + relative, size)) {
                error = "cannot write " + product + relative;
                return false;
            }
        }
        if (fixture.deflate) options.compression = packer::Compression::Deflate;
        options.dictionarySize = fixture.dictionarySize;
        options.blockSize = fixture.blockSize;
        options.productFolder = product;
        if (!fixture.archiveName.empty()) options.archiveName = fixture.archiveName;
    }
    if (fixture.withUnpacker) {
        // An override changes only where the module is copied from; its record is still named
        // ZURIZU.dll.
        const std::string source = fixture.unpackerOverride.empty() ? ProgramFolder() + "ZURIZU.dll" : fixture.unpackerOverride;
        options.modulePath = module + "ZURIZU.dll";
        if (!CopyFileA(source.c_str(), options.modulePath.c_str(), FALSE)) {
            error = "cannot copy the unpacking module " + source;
            return false;
        }
    }
    if (fixture.withRestartProgram) options.restartProgramPath = ProgramFolder() + packer::kRestartProgramRecord;
    if (!packer::Pack(options, error)) {
        error = "packing failed: " + error;
        return false;
    }
    // exePath is written only on success; every failure returns before reaching this line.
    exePath = options.outputPath;
    return true;
}

// Values go in as given, with CRLF line ends: ("1,2", "msg") gives
// "[enemy_info]\r\nids=1,2\r\nnotify_msg=msg\r\n".
std::string EnemiesIni(const std::string& ids, const std::string& notifyMessage) {
    return "[enemy_info]\r\nids=" + ids + "\r\nnotify_msg=" + notifyMessage + "\r\n";
}

}  // namespace e2e
