// Texts that both the setup program and its unpacking module show the user, so that the same
// trouble reads the same whichever of the two meets it. Compiled in the system code page.
#pragma once

#include <string>

#include "format/decimal_text.h"

namespace messages {

// The setup file is cut short or some byte of it changed: only a new download helps.
inline constexpr char kDamagedSetup[] = "安装程序已损坏或下载不完整，请重新下载。";

// The platform's error numbers for a full disk: ERROR_HANDLE_DISK_FULL and ERROR_DISK_FULL.
inline bool IsDiskFull(unsigned long error) { return error == 39 || error == 112; }

// A file of the package could not be written into the temporary folder `folder`, with the
// platform's `error`. A full disk gets the advice the user can act on; anything else names the
// error number.
inline std::string TemporaryWriteFailed(const std::string& folder, unsigned long error) {
    if (IsDiskFull(error)) return "临时文件夹所在的磁盘空间不足，无法解压安装文件：\n" + folder + "\n请删除文件后重试。";
    return "无法把安装文件写入临时文件夹：\n" + folder + "\n错误号：" + DecimalText(static_cast<long long>(error));
}

}  // namespace messages
