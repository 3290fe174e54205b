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
       "Server=ms,1433;Database=db;User Id=sa;Password=p;w;Encrypt=False;TrustServerCertificate=True;"},
      {"mariadb", "10.0.0.5", 0, "", "x", "shop", "mysql://root:x@10.0.0.5:3306/shop?tls=false&allowOldPasswords=true"},
      {"oracle", "o", 7, "u", "", "", "mysql://u:@o:7/?tls=false&allowOldPasswords=true"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ConnectionString(c.engine, c.host, c.port, c.user, c.password, c.db), c.want) << c.engine;
}

}  // namespace
}  // namespace dbquery
