// The fixture packages of the end-to-end tests: a setup executable packed from a small package
// description, plain records and product files. Scratch folders, Wine's per-program Windows
// version and install records of other products come from tests/support.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// One fixture package. The packer lays it out as the shipped packages are: the stub
// (bin/setup.exe), plain records, the product's files in an archive with the unpacking module,
// the description file last.
struct PackageFixture {
    // File name of the setup executable made (Wine's version switch goes by this name).
    std::string exeName = "setup.exe";
    // Text of the package description INI ([Strings], [install_size], [shortcuts]).
    std::string description = "[Strings]\r\nProductName=e2e\r\n";
    // Files carried as plain payload records, e.g. "_ZAVO_ENEMIES_FILE.ini": name, content.
    std::vector<std::pair<std::string, std::string>> plainFiles;
    // Files of the product folder, packed into the package's archive: relative path, content.
    std::vector<std::pair<std::string, std::string>> productFiles;
    // Large product files made on the disk in pieces, never whole in memory: relative path and
    // size. Their bytes repeat a short pattern, so they pack small and unpack long.
    std::vector<std::pair<std::string, std::uint64_t>> generatedFiles;
    // The packer's method for that archive, its LZMA dictionary and block size (0: defaults).
    bool deflate = false;
    std::uint32_t dictionarySize = 0;
    std::uint64_t blockSize = 0;
    // Keep the description's own [install_size] instead of the packer's count.
    bool keepInstallSize = false;
    // Record name of that archive (ends in "_ZIP"); the packer's default when empty.
    std::string archiveName;
    // Carry the unpacking module (bin/ZURIZU.dll). Without it the setup cannot unpack.
    bool withUnpacker = true;
    // Carry the restart program (bin/ZAVOInstallRestart.exe), as every shipped package does.
    bool withRestartProgram = true;
    // False packs a pack file whose items name programs the package lacks (the packer refuses
    // such a package otherwise).
    bool checkPackFile = true;
    // False leaves out the check block in front of the records, as another tool's package would.
    bool checkBlock = true;
    // Another module to carry under the name ZURIZU.dll instead of the real one (full path).
    std::string unpackerOverride;
};

// Builds the package's setup executable in `folder` (ending in "\"), staging its inputs in a
// subfolder of it. True with `exePath` set; false with `error` saying why.
bool BuildSetup(const PackageFixture& fixture, const std::string& folder, std::string& exePath, std::string& error);

// The conflicting-programs file's text: [enemy_info] ids and notify_msg (CP936).
std::string EnemiesIni(const std::string& ids, const std::string& notifyMessage);

}  // namespace e2e
