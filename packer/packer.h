// The packer: turns a setup stub, a product folder and a package description into one setup
// executable (layout in format/payload_layout.h):
//
//   [ stub ][ archive records "<name>_ZIP" ][ plain records ][ ZURIZU.dll ][ description ]
//
// The product folder goes into one archive record (format/archive_format.h) that the unpacking
// module expands into the staging folder; plain records are copied as they are; the description
// comes last, with [install_size] Size set to what the staging folder will hold.
//
// Output is all or nothing: it is written under a temporary name and renamed into place only when
// every check passed and every byte was written, so a refusal or a failure leaves no output file
// (and an older file of the same name untouched). The product archive is compressed straight into
// that file, block by block, and one of those checks unpacks it from there with the unpacking
// module's own reader (packer/archive_check.h): memory stays bounded whatever the product's size
// (format/archive_writer.h says by what). A setup larger than kMaxSetupSize is refused, also
// halfway, as soon as the output reaches it.
//
// Identical input gives byte-identical output. The record and entry times are not taken from
// creation or last-access times (they differ between machines and change when the packer reads
// the files): all three times of a record or entry are the source file's last-write time, or
// PackOptions::fixedTime when set. A generated archive record carries the newest last-write time
// among its entries.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace packer {

// Record name of the restart program that finishes an uninstall after the uninstaller ended.
inline constexpr char kRestartProgramRecord[] = "ZAVOInstallRestart.exe";

enum class Compression { Lzma, Deflate, Store };

// The largest setup the packer writes: the setup program reads its own file with 32-bit offsets.
inline constexpr std::uint64_t kMaxSetupSize = 0xFFFFFFFFu;

// Called during long work: what is being done, and how far (done of total, in bytes).
using ProgressFn = std::function<void(const std::string& stage, std::uint64_t done, std::uint64_t total)>;
// One line about work that has ended and what it cost, e.g. "verified 12 files (3.1 MiB) in 0.2 s".
using NoteFn = std::function<void(const std::string& line)>;

struct PackOptions {
    std::string stubPath;         // the setup program the payload is appended to (required)
    std::string outputPath;       // the setup executable to write (required)
    std::string productFolder;    // optional: its whole tree goes into the archive record
    std::string descriptionPath;  // INI with a [Strings] section (required); the LAST record
    std::vector<std::string> plainRecords;  // files appended as records under their bare names
    std::string modulePath;       // ZURIZU.dll; required when productFolder is given
    std::string restartProgramPath;  // optional: the program that finishes an uninstall
    std::string archiveName = "PACKAGE_ZIP";  // record name of the product archive; ends in "_ZIP"
    Compression compression = Compression::Lzma;
    bool x86Filter = true;        // x86 branch-call filter on PE files (LZMA and deflate)
    int threads = 2;              // compression threads (independent blocks)
    std::uint32_t dictionarySize = 0;  // LZMA dictionary in bytes; 0 = default
    std::uint64_t blockSize = 0;  // target unpacked bytes of one block; 0 = automatic
    bool writeInstallSize = true; // set [install_size] Size in the description record
    std::optional<std::uint64_t> fixedTime;  // FILETIME for every record and entry
    bool verify = true;           // unpack the archive in memory and refuse to write one that fails
    bool checkPackFile = true;    // refuse a pack file whose items name programs the product lacks
    bool writeCheckBlock = true;  // the size and CRC32 of the package in front of its records
    ProgressFn progress;          // optional
    NoteFn note;                  // optional
    // The largest setup to write; tests lower it.
    std::uint64_t maxSetupSize = kMaxSetupSize;
    // Tests only: the archive is then built in memory and changed by this before it is written
    // and verified.
    std::function<void(std::string& archive)> alterArchive;
};

// Builds the setup executable. On failure returns false, error says why in one line, and no
// output file exists (a file already at outputPath is left as it was).
[[nodiscard]] bool Pack(const PackOptions& options, std::string& error);

// The longest bare record name (in CP936 bytes) and archive entry path the packer accepts: the
// staging folder the setup program writes into is the user's temporary folder plus 42 bytes, and
// every path below it must stay within the platform's 260-byte limit. kStagingFolderBudget is
// what the packer allows for that folder (Wine's is 61 bytes; a long Windows user name gives
// about 90).
inline constexpr std::size_t kStagingFolderBudget = 100;
inline constexpr std::size_t kMaxStagedPathBytes = 259 - kStagingFolderBudget;

// Checks that name is a bare CP936 file name the setup program can write into its staging folder
// (not empty, no "\" "/" ":" or other character Windows refuses, no device name, no trailing dot
// or blank, at most kMaxStagedPathBytes). False with a reason otherwise.
[[nodiscard]] bool CheckBareName(const std::string& name, std::string& reason);

// Checks the description and sets [install_size] Size=<installSize> in it (replacing a Size line
// that is there, adding the section when it is missing). The text must read as an INI file the
// platform's profile functions understand and hold a [Strings] section. False with a reason.
[[nodiscard]] bool CheckDescription(const std::string& text, std::string& reason);
std::string SetInstallSize(const std::string& text, std::uint64_t installSize);

// The first value of `key` in the first `section` of an INI text as the platform's profile
// functions would see it (names without regard to case, blanks around the value and one pair of
// quotes dropped). False when there is no such key.
bool ReadIniValue(const std::string& text, const std::string& section, const std::string& key, std::string& value);

// A package that offers several products carries a pack file (payload::kPackFileName) at the top
// of its product folder or as a plain record. Checks that every item it lists names a program
// inside the product folder, so that no row of the chooser starts nothing. True when there is
// no pack file.
[[nodiscard]] bool CheckPackFile(const std::string& productFolder, const std::vector<std::string>& plainRecords,
                                 std::string& error);

}  // namespace packer
