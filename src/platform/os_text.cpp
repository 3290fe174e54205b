/*
 * Turns errno values and program names into the texts shown to the user. StartErrorText is the
 * entry for failed starts: it sends a missing program through MissingProgramText to the package
 * table and other errors to ErrnoText. All functions are stateless and return new strings.
 */
#include "platform/os_text.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

namespace platform {

std::string ErrnoText(int err) {
  switch (err) {
    case ENOENT:
      return "文件或文件夹不存在";
    case EACCES:
    case EPERM:
      return "没有权限";
    case ENOTDIR:
      return "路径中有一段不是文件夹";
    case EISDIR:
      return "这是文件夹，不是文件";
    case EEXIST:
      return "已存在同名文件";
    case ENOSPC:
      return "磁盘空间不足";
    case EDQUOT:
      return "超出磁盘配额";
    case EROFS:
      return "所在文件系统只读";
    case ENAMETOOLONG:
      return "路径过长";
    case ELOOP:
      return "符号链接层数过多";
    case EMFILE:
    case ENFILE:
      return "打开的文件过多";
    case ENOEXEC:
      return "不是可执行的程序";
    case ETXTBSY:
      return "程序文件正被写入";
    case ENOMEM:
      return "内存不足";
    case EIO:
      return "读写出错（输入/输出错误）";
    case ECONNREFUSED:
      return "连接被拒绝";
    case ETIMEDOUT:
      return "连接超时";
    case EHOSTUNREACH:
    case ENETUNREACH:
      return "网络不可达";
    default:
      // Values without a wording of their own get the C library's text, whose language follows the
      // locale.
      return std::strerror(err);
  }
}

std::string PathError(std::string_view what, std::string_view path, int err) {
  return fmt::format("{} {}：{}", what, path, ErrnoText(err));
}

std::string PackageOf(std::string_view program) {
  // Debian's names; a program found under another name is listed by that name.
  static constexpr std::pair<std::string_view, std::string_view> kPackages[] = {
      {"xfreerdp", "freerdp2-x11"},
      {"xdg-open", "xdg-utils"},
      {"gio", "libglib2.0-bin"},
      {"wine", "wine"},
      {"ssh", "openssh-client"},
      {"sftp", "openssh-client"},
      {"telnet", "telnet"},
      {"rlogin", "rsh-client"},
      {"picocom", "picocom"},
      {"minicom", "minicom"},
      {"xterm", "xterm"},
      {"x-terminal-emulator", "xterm"},
      {"gnome-terminal", "gnome-terminal"},
      {"konsole", "konsole"},
      {"xfce4-terminal", "xfce4-terminal"},
      {"gnome-calculator", "gnome-calculator"},
      {"mysql", "default-mysql-client"},
      {"psql", "postgresql-client"},
      {"redis-cli", "redis-tools"},
      {"sqlite3", "sqlite3"},
      {"xdotool", "xdotool"},
  };
  // Only the part after the last slash is looked up, so "/usr/bin/ssh" is found as "ssh". The
  // match is exact: a name with a version suffix is not found.
  const auto slash = program.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? program : program.substr(slash + 1);
  for (const auto& [name, package] : kPackages)
    if (name == base) return std::string(package);
  return {};
}

std::string MissingProgramText(std::string_view program) {
  const std::string package = PackageOf(program);
  // An empty package name means the program is not in the table, so no install hint is added.
  if (package.empty()) return fmt::format("未找到程序 {}", program);
  return fmt::format("未找到程序 {}（请安装软件包 {}）", program, package);
}

std::string StartErrorText(std::string_view program, int err) {
  // ENOENT is taken to mean that the program is missing, which allows naming its package instead
  // of the general file text.
  if (err == ENOENT) return MissingProgramText(program);
  return fmt::format("无法启动 {}：{}", program, ErrnoText(err));
}

}  // namespace platform
