#pragma once
// Operating-system failures in the words the user reads: Chinese, and naming the Debian package
// that brings a missing program.
#include <string>
#include <string_view>

namespace platform {

// The reason behind an errno value ("文件或文件夹不存在", "没有权限", …); strerror for rare ones.
[[nodiscard]] std::string ErrnoText(int err);
// "<what> <path>：<reason>", e.g. "无法打开 /x/config：文件或文件夹不存在".
[[nodiscard]] std::string PathError(std::string_view what, std::string_view path, int err);
// The Debian package that provides a program, or "" when it is not one we know.
[[nodiscard]] std::string PackageOf(std::string_view program);
// "未找到程序 xfreerdp（请安装软件包 freerdp2-x11）", without the hint for an unknown program.
[[nodiscard]] std::string MissingProgramText(std::string_view program);
// Why a program could not be started: missing, or the errno's reason.
[[nodiscard]] std::string StartErrorText(std::string_view program, int err);

}  // namespace platform
