/*
 * Builds the wizard's window-free texts: template filling, size strings, the capped agreement read
 * and the summary.
 */
#include "wizard/page_text.h"

#include "framework/mbcs.h"
#include "framework/stdiofile.h"
#include "format/decimal_text.h"

std::string FillTemplateText(const std::string& format, std::initializer_list<std::string> values) {
    // "%" (0x25) is never the trail byte of a double-byte character, so a byte scan finds it.
    std::string out;
    auto next = values.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A "%" at the very end, or followed by anything other than "%" or "s", is copied as it
        // is.
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
            // Values left over once the template has no more "%s" are dropped.
            if (format[i + 1] == 's' && next != values.end()) {
                out += *next++;
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

std::string FormatSize(std::uint64_t bytes) {
    if (bytes > 1024) {
        // Rounds up: 1025 bytes give 1 + 1 = 2 kb; exactly 1024 stays "1024 bytes" because the
        // test is >.
        const std::uint64_t kb = (bytes >> 10) + ((bytes & 0x3FF) ? 1 : 0);
        return DecimalText(static_cast<int>(static_cast<std::uint32_t>(kb))) + " kb";
    }
    return DecimalText(static_cast<int>(static_cast<std::uint32_t>(bytes))) + " bytes";
}

std::string ReadAgreementText(const std::string& path) {
    std::string text;
    CStdioFile file;
    if (!file.OpenForRead(path)) return text;
    std::string line;
    // Stops at kAgreementLines lines or at the end of the file, whichever comes first.
    for (int count = 0; count < kAgreementLines && file.ReadString(line); ++count) text += mbcs::TrimRight(line) + "\r\n";
    return text;
}

std::string FormatSummary(const std::string& installFolder, const std::string& programFolderName) {
    return "安装目录:\r\n " + installFolder + "\r\n\r\n程序文件夹:\r\n " + programFolderName;
}
