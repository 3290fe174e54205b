#include "dbquery/connstring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace dbquery {
namespace {

TEST(ConnectionString, ByEngine) {
  struct Case {
    std::string engine, host;
    int64_t port;
    std::string user, password, db, want;
  };
  const Case cases[] = {
      {"sqlite", "", 0, "", "", "  /data/a.db \n", "/data/a.db"},
      {" SQLite3 ", "h", 5, "u", "p", "x.db", "x.db"},
      {"redis", "r", 0, "user", "pw", "3", "redis://:pw@r:6379/0"},
      {"redis", "r", 6380, "", "", "", "redis://r:6380/0"},
      {"mongodb", "m", 0, "", "", "app", "mongodb://m:27017/app"},
      {"mongodb", "m", 1, "u", "p", "app", "mongodb://u:p@m:1/app"},
      {"mongodb", "m?x=1", 1, "u@x", "p:w/&", "app?tls=false&y",
       "mongodb://u%40x:p%3Aw%2F%26@m%3Fx%3D1:1/app%3Ftls%3Dfalse%26y"},
      {"mongodb", "::1", 0, "", "", "", "mongodb://[::1]:27017/"},
      {"postgres", "pg", 0, "", "s", "", "postgresql://postgres:s@pg:5432/postgres"},
      {"sqlserver", "ms", -1, "sa", "p;w", "db",
       "Server=ms,1433;Database=db;User Id=sa;Password={p;w};Encrypt=False;TrustServerCertificate=True;"},
      {"sqlserver", "ms", 1, "a=b", "a;b}c", " d ",
       "Server=ms,1;Database={ d };User Id={a=b};Password={a;b}}c};Encrypt=False;TrustServerCertificate=True;"},
      {"mariadb", "10.0.0.5", 0, "", "x", "shop", "mysql://root:x@10.0.0.5:3306/shop?tls=false&allowOldPasswords=true"},
      {"oracle", "o", 7, "u", "", "", "mysql://u:@o:7/?tls=false&allowOldPasswords=true"},
      // Separators of the URL forms inside values are percent-encoded, a blank as %20 everywhere.
      {"mysql", "db", 0, "ro ot", "p@ss/w#rd", "a/b?c",
       "mysql://ro%20ot:p%40ss%2Fw%23rd@db:3306/a%2Fb%3Fc?tls=false&allowOldPasswords=true"},
      {"postgres", "::1", 0, "u:v", "100%", "", "postgresql://u%3Av:100%25@[::1]:5432/postgres"},
      {"mongodb", "[fe80::1]", 0, "app user", "a b+c", "my db",
       "mongodb://app%20user:a%20b%2Bc@[fe80::1]:27017/my%20db"},
      {"redis", "r", 0, "", "p:@/", "", "redis://:p%3A%40%2F@r:6379/0"},
      {"mysql", "h", 0, "用户", "密码", "",
       "mysql://%E7%94%A8%E6%88%B7:%E5%AF%86%E7%A0%81@h:3306/?tls=false&allowOldPasswords=true"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ConnectionString(c.engine, c.host, c.port, c.user, c.password, c.db), c.want) << c.engine;
}

}  // namespace
}  // namespace dbquery
