#include "dbquery/errors.h"

#include "common/text.h"
#include "dbquery/encoding.h"
#include "dbquery/types.h"
#include "platform/text_decode.h"

namespace dbquery {

namespace {

bool has(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

}  // namespace

bool isFreeTDSPreloginErr(std::string_view text) {
  const std::string lower = pellmor::ToLowerAscii(text);
  return has(lower, "unexpected eof from the server") && has(lower, "adaptive server connection failed");
}

std::optional<std::string> knownSQLStateMsg(std::string_view text) {
  const std::string lower = pellmor::ToLowerAscii(text);
  if (has(text, "protocol 41") || has(lower, "required protocol 41"))
    return "对端为旧版 MySQL（协议 <4.1）。请将「版本」选为 4.0，并安装 MySQL ODBC 3.51 Driver";
  if (has(lower, "prelogin") || has(lower, "invalid buffer") || isFreeTDSPreloginErr(text))
    return "对端可能是 SQL Server 2000/2005。请将「版本」选为 2000 后重试";
  if (has(lower, "im002") || has(lower, "data source name not found") || has(text, "没有发现数据源名称") ||
      (has(lower, "architecture mismatch") && has(lower, "odbc")))
    return "未找到可用的 ODBC 驱动（或位数不匹配）。MySQL 4.0 需 64 位「MySQL ODBC 3.51 Driver」；SQL Server 2000 需 "
           "64 "
           "位「SQL Server」";
  // MariaDB Connector/C and libpq name a refused or unreachable port in their own words.
  if (has(lower, "10061") || has(lower, "actively refused") || has(lower, "can't connect to mysql") ||
      has(text, "无法连接") || has(lower, "can't connect to server") || has(lower, "connection refused"))
    return "无法连接主机：请检查 IP、端口，以及目标服务是否已启动";
  if (has(text, "不存在或访问被拒绝") || has(lower, "server does not exist") || has(lower, "connectionopen"))
    return "无法连接 SQL Server：请检查主机、端口与防火墙；确认实例已启动";
  if (has(lower, "access denied") || has(lower, "login failed") || has(text, "登录失败"))
    return "认证失败：请检查用户名与密码";
  // A change refused by a read-only session (PostgreSQL, and MySQL's error 1792).
  if (has(text, "25006")) return kReadOnlyRefused;
  if (has(text, "28P01")) return "密码认证失败：用户名或密码错误 (SQLSTATE 28P01)";
  if (has(text, "28000")) return "认证失败：请检查用户名与密码 (SQLSTATE 28000)";
  if (has(text, "3D000")) return "数据库不存在 (SQLSTATE 3D000)";
  if (has(text, "40P01")) return "检测到死锁 (SQLSTATE 40P01)";
  if (has(text, "42P01")) return "关系（表）不存在 (SQLSTATE 42P01)";
  if (has(text, "42703")) return "字段不存在 (SQLSTATE 42703)";
  if (has(text, "53500") || has(text, "53300")) return "连接数过多 (SQLSTATE 53300)";
  if (has(text, "57P01")) return "管理员关闭了数据库连接 (SQLSTATE 57P01)";
  if (has(text, "08001") || has(text, "08006")) return "无法连接到数据库服务器：请检查主机、端口与网络";
  return std::nullopt;
}

std::string fixErrMsg(std::string_view raw) {
  const std::string text = pellmor::Trim(raw);
  if (text.empty()) return text;
  if (auto known = knownSQLStateMsg(text)) return *known;
  if (!platform::IsValidUTF8(text)) {
    if (auto gbk = tryGBK(text)) return *gbk;
  }
  if (needsEncodingFix(text)) return pellmor::Trim(dropInvalidAndCollapse(text));
  return text;
}

bool containsAnyAscii(std::string_view lower, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (lower.find(w) != std::string::npos) return true;
  return false;
}

}  // namespace dbquery
