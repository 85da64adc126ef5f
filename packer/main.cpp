// zavo-pack: the packer's command line. Builds a setup executable from a stub, a product folder
// and a package description; see usage below.
#include "packer/file_system.h"
#include "packer/packer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <io.h>
// Maps the POSIX names onto the Windows C runtime's underscore names, so the terminal check that
// chooses the progress style compiles unchanged on both platforms.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {

// Printed to stdout for --help, and after the message on stderr for an unknown argument or a
// missing required option.
const char kUsage[] =
    "usage: zavo-pack --stub FILE --description FILE --output FILE [options]\n"
    "\n"
    "Appends a package to a setup stub: the product folder as one archive record, the plain\n"
    "records, the unpacking module and, last, the package description (an INI file with a\n"
    "[Strings] section; [install_size] Size is set from what the package holds).\n"
    "\n"
    "  --stub FILE            the setup program (setup.exe) the package is appended to\n"
    "  --output FILE          the setup executable to write (written whole or not at all)\n"
    "  --description FILE     the package description, in code page 936; the last record\n"
    "  --product DIR          product folder; its tree is compressed into the archive record\n"
    "  --module FILE          the unpacking module, recorded as ZURIZU.dll (needed with --product)\n"
    "  --restart FILE         the restart program that finishes an uninstall, recorded as\n"
    "                         ZAVOInstallRestart.exe (build/win/bin has it)\n"
    "  --record FILE          a file recorded as it is under its bare name (repeatable)\n"
    "  --archive-name NAME    record name of the archive (default PACKAGE_ZIP; must end in _ZIP)\n"
    "  --compression METHOD   lzma (default, smallest), deflate (fastest to unpack) or store\n"
    "  --no-x86-filter        leave the machine code of x86 programs and libraries (PE, ELF) as it\n"
    "                         is instead of taking its branch and address operands apart\n"
    "  --dictionary MIB       LZMA dictionary size in MiB (1..64; default 32); each block uses at\n"
    "                         most its own size, and so does the module's memory. The packer needs\n"
    "                         about 11 times it per thread (64 gains a little on products with\n"
    "                         blocks above 32 MiB of one kind)\n"
    "  --block-size MIB       unpacked size of one independently decoded block (default: about\n"
    "                         half the product, 8..64 MiB; each kind of file has blocks of its own)\n"
    "  --threads N            compression threads (default 2)\n"
    "  --no-install-size      leave the description's [install_size] as it is\n"
    "  --no-verify            do not unpack the archive (read back from the output) to check it\n"
    "                         before the output is complete (the check costs a few percent)\n"
    "  --time SECONDS         Unix time used for every record and entry time; without it,\n"
    "                         SOURCE_DATE_EPOCH when set, else each file's last-write time\n"
    "  --quiet                no progress on stderr\n"
    "  --help                 this text\n";

// Seconds since 1970 as a FILETIME (100 ns since 1601).
std::uint64_t UnixToFileTime(unsigned long long seconds) { return (seconds + 11644473600ULL) * 10000000ULL; }

// Takes only plain decimal digits: a null or empty text fails (so an unset SOURCE_DATE_EPOCH is
// ignored), and so does any trailing character ("12x") or a leading '-', which strtoull would
// otherwise turn into a huge value ("-1" would become 18446744073709551615).
bool ParseNumber(const char* text, unsigned long long& value) {
    if (!text || !*text) return false;
    char* end = nullptr;
    value = std::strtoull(text, &end, 10);
    return *end == '\0' && text[0] != '-';
}

// On a terminal it redraws one line with '\r' whenever the whole percent changes. Otherwise it
// prints a line at the start of each stage and whenever the percent enters another quarter: the
// sequence 0, 10, 25, 60, 100 prints 0, 25, 60 and 100 (10 / 25 equals 0 / 25).
class ProgressPrinter {
public:
    explicit ProgressPrinter(bool terminal) : terminal_(terminal) {}
    void operator()(const std::string& stage, std::uint64_t done, std::uint64_t total) {
        // A stage with a total of 0 counts as complete, and this also avoids dividing by zero.
        const int percent = total ? static_cast<int>(done * 100 / total) : 100;
        // A new stage ends the unfinished terminal line first and resets percent_, so the first
        // report of every stage is printed.
        if (stage != stage_) {
            Finish();
            stage_ = stage;
            percent_ = -1;
        }
        if (percent == percent_) return;
        // Bytes too, done and left: a percent of a large product can take minutes to move.
        const double mib = 1048576.0;
        // The bytes left stay at 0 when done passes total, instead of wrapping around the unsigned
        // subtraction.
        const double doneMiB = done / mib, leftMiB = (total > done ? total - done : 0) / mib;
        if (terminal_) {
            std::fprintf(stderr, "\r%s: %3d%% (%.1f MiB done, %.1f MiB left)  ", stage.c_str(), percent, doneMiB, leftMiB);
            // Marks a line still waiting for its newline, which Finish then supplies before other
            // text is printed.
            open_ = true;
        } else if (percent_ < 0 || percent / 25 != percent_ / 25) {
            std::fprintf(stderr, "%s: %d%% (%.1f MiB done, %.1f MiB left)\n", stage.c_str(), percent, doneMiB, leftMiB);
        }
        percent_ = percent;
        std::fflush(stderr);
    }
    // Called before each note and after Pack returns, so notes and the final error message start
    // on a line of their own.
    void Finish() {
        if (open_) std::fputc('\n', stderr);
        open_ = false;
    }

private:
    bool terminal_;
    bool open_ = false;
    std::string stage_;
    int percent_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
    packer::PackOptions options;
    bool quiet = false;
    bool timeGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves i past the value it returns. An option at the end with no value ends the process
        // here with exit code 2.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "zavo-pack: %s needs a value\n", name);
                std::exit(2);
            }
            return argv[++i];
        };
        unsigned long long n = 0;
        // --help ends the run at once: the required options are not checked and later arguments
        // are not read.
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--stub") options.stubPath = value("--stub");
        else if (arg == "--output") options.outputPath = value("--output");
        else if (arg == "--description") options.descriptionPath = value("--description");
        else if (arg == "--product") options.productFolder = value("--product");
        else if (arg == "--module") options.modulePath = value("--module");
        else if (arg == "--restart") options.restartProgramPath = value("--restart");
        else if (arg == "--record") options.plainRecords.push_back(value("--record"));
        else if (arg == "--archive-name") options.archiveName = value("--archive-name");
        else if (arg == "--compression") {
            // Matching is exact and case-sensitive, so "LZMA" is rejected as an unknown method.
            const std::string m = value("--compression");
            if (m == "lzma") options.compression = packer::Compression::Lzma;
            else if (m == "deflate") options.compression = packer::Compression::Deflate;
            else if (m == "store") options.compression = packer::Compression::Store;
            else {
                std::fprintf(stderr, "zavo-pack: unknown compression \"%s\" (lzma, deflate or store)\n", m.c_str());
                return 2;
            }
        } else if (arg == "--no-x86-filter") options.x86Filter = false;
        else if (arg == "--dictionary") {
            if (!ParseNumber(value("--dictionary"), n) || n < 1 || n > 64) {
                std::fprintf(stderr, "zavo-pack: --dictionary takes 1 to 64 (MiB)\n");
                return 2;
            }
            // Converts MiB to bytes with a 20-bit shift; the maximum, 64 << 20 = 67108864, fits in
            // 32 bits.
            options.dictionarySize = static_cast<std::uint32_t>(n << 20);
        } else if (arg == "--block-size") {
            if (!ParseNumber(value("--block-size"), n) || n < 1 || n > 4096) {
                std::fprintf(stderr, "zavo-pack: --block-size takes 1 to 4096 (MiB)\n");
                return 2;
            }
            // 8 MiB gives 8 << 20 = 8388608 bytes. The upper limit of 4096 MiB is 4294967296
            // bytes, one more than 32 bits can hold.
            options.blockSize = n << 20;
        } else if (arg == "--threads") {
            if (!ParseNumber(value("--threads"), n) || n < 1 || n > 64) {
                std::fprintf(stderr, "zavo-pack: --threads takes 1 to 64\n");
                return 2;
            }
            options.threads = static_cast<int>(n);
        } else if (arg == "--no-install-size") options.writeInstallSize = false;
        else if (arg == "--no-verify") options.verify = false;
        else if (arg == "--time") {
            // Any value ParseNumber accepts is taken; 0 becomes the FILETIME 116444736000000000,
            // the start of 1970.
            if (!ParseNumber(value("--time"), n)) {
                std::fprintf(stderr, "zavo-pack: --time takes seconds since 1970\n");
                return 2;
            }
            options.fixedTime = UnixToFileTime(n);
            timeGiven = true;
        } else if (arg == "--quiet") quiet = true;
        else {
            std::fprintf(stderr, "zavo-pack: unknown argument \"%s\"\n\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    // Checked only after all arguments are read, so option order does not matter. A repeated
    // single-value option keeps its last value, while --record adds to a list.
    if (options.stubPath.empty() || options.outputPath.empty() || options.descriptionPath.empty()) {
        std::fprintf(stderr, "zavo-pack: --stub, --description and --output are required\n\n%s", kUsage);
        return 2;
    }
    // An explicit --time takes precedence over SOURCE_DATE_EPOCH. An unset or malformed variable
    // is ignored, and fixedTime then keeps whatever value PackOptions starts with.
    if (!timeGiven) {
        unsigned long long epoch = 0;
        if (ParseNumber(std::getenv("SOURCE_DATE_EPOCH"), epoch)) options.fixedTime = UnixToFileTime(epoch);
    }
    // The printer is built even with --quiet, because Finish is called unconditionally after Pack.
    // It is harmless there, since nothing ever opens a line.
    ProgressPrinter printer(isatty(fileno(stderr)) != 0);
    if (!quiet) {
        // Both callbacks capture the printer by reference; it lives until main returns, so it
        // outlives Pack.
        options.progress = [&printer](const std::string& s, std::uint64_t d, std::uint64_t t) { printer(s, d, t); };
        options.note = [&printer](const std::string& line) {
            printer.Finish();
            std::fprintf(stderr, "%s\n", line.c_str());
        };
    }

    // Ctrl+C or a kill while the output is written must not leave its temporary file behind.
    packer::RemoveTemporaryFilesOnInterrupt();
    // Pack fills error with one line only when it returns false; it is printed below with the
    // tool's prefix.
    std::string error;
    const bool ok = packer::Pack(options, error);
    printer.Finish();
    // Exit code 1 is a packing failure, 2 a command-line error, and 0 success.
    if (!ok) {
        std::fprintf(stderr, "zavo-pack: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
