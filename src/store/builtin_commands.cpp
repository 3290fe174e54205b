/*
 * Holds a fixed table of example commands, sorted into groups by platform or topic, and hands it
 * out as a read-only view. Nothing is run or stored here; the caller walks the entries in table
 * order.
 */
#include "store/builtin_commands.h"

#include <array>

namespace store {

namespace {

// The array size comes from the header, so an added row needs kBuiltinCommandCount raised with it
// or the table no longer compiles; a removed row without a lower count would leave an entry with
// empty texts at the end. Within a text, "\n" separates command lines, while "\\G" yields a
// literal backslash and G for the MySQL client.
constexpr std::array<SeedCmd, kBuiltinCommandCount> kSeeds{{
    {"Linux", "系统信息", "uname -a\ncat /etc/os-release"},
    {"Linux", "磁盘空间", "df -h"},
    {"Linux", "内存占用", "free -h"},
    {"Linux", "进程与负载", "top -bn1 | head -n 20\nuptime"},
    {"Linux", "监听端口", "ss -lntp"},
    {"Linux", "查文件", "find /path -name '*.log' 2>/dev/null | head"},
    {"Linux", "看日志尾部", "tail -n 200 /var/log/syslog"},
    {"Linux", "网络地址", "ip -br a\nip route"},
    {"Windows", "本机网络", "ipconfig /all"},
    {"Windows", "进程列表", "tasklist"},
    {"Windows", "监听端口", "netstat -ano"},
    {"Windows", "系统信息", "systeminfo"},
    {"Windows", "DNS 刷新", "ipconfig /flushdns"},
    {"Windows", "路由表", "route print"},
    {"Windows", "服务列表", "sc query type= service state= all | more"},
    {"Windows", "PowerShell 进程", "Get-Process | Sort-Object CPU -Descending | Select-Object -First 20"},
    {"SQL", "库与表", "SHOW DATABASES;\nSHOW TABLES;"},
    {"SQL", "表结构", "DESCRIBE your_table;\nSHOW CREATE TABLE your_table\\G"},
    {"SQL", "分页查询", "SELECT * FROM your_table ORDER BY id DESC LIMIT 100;"},
    {"SQL", "当前连接", "SHOW PROCESSLIST;"},
    {"SQL", "执行计划", "EXPLAIN SELECT * FROM your_table WHERE id = 1;"},
    {"SQL", "表大小",
     "SELECT table_schema, table_name,\n"
     "  ROUND(data_length / 1024 / 1024, 2) AS data_mb,\n"
     "  ROUND(index_length / 1024 / 1024, 2) AS index_mb\n"
     "FROM information_schema.tables\n"
     "WHERE table_schema = DATABASE()\n"
     "ORDER BY data_length DESC\n"
     "LIMIT 20;"},
    {"SQL", "当前库", "SELECT DATABASE();\nSELECT VERSION();"},
    {"网络", "连通性", "ping -n 4 1.1.1.1"},
    {"网络", "DNS 解析", "nslookup example.com"},
    {"网络", "路由追踪", "tracert 1.1.1.1"},
    {"网络", "HTTP 探测", "curl -I https://example.com"},
    {"Docker", "容器列表", "docker ps -a"},
    {"Docker", "镜像列表", "docker images"},
    {"Docker", "看日志", "docker logs -f --tail 200 container_name"},
    {"Docker", "进容器", "docker exec -it container_name /bin/bash"},
    {"Docker", "资源占用", "docker stats --no-stream"},
}};

}  // namespace

// The span and the texts it leads to live in static storage, so callers may keep them for as long
// as the program runs.
std::span<const SeedCmd> builtinCommandSeeds() { return kSeeds; }

}  // namespace store
