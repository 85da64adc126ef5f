// The wizard's pages as a user sees them: their captions, in install order, and the controls the
// tests read and type into.
#pragma once

namespace e2e {

inline constexpr char kWelcomePage[] = "欢迎安装...";
inline constexpr char kAgreementPage[] = "安装协议";
inline constexpr char kLocationPage[] = "选择安装位置...";
inline constexpr char kProgramFolderPage[] = "选择程序文件夹...";
inline constexpr char kSummaryPage[] = "开始拷贝文件...";
inline constexpr char kFinishPage[] = "安装完成";
inline constexpr char kUninstallPage[] = "程序卸载";

// The edit of the location page (install folder) and of the program folder page share an id.
inline constexpr int kFolderEdit = 1005;
inline constexpr int kRestartNow = 1004;
inline constexpr int kRestartLater = 1005;

}  // namespace e2e
