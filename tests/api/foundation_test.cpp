// The binary started in an empty folder: its store, its bridge's guards and its lifecycle.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <atomic>

#include "api/harness.h"
#include "store/sqlite.h"

namespace apitest {
namespace {

// A short fingerprint of a file, so a failing comparison prints two numbers, not the file.
size_t Fingerprint(const fs::path& p) { return std::hash<std::string>{}(ReadAll(p)); }

// Sends only a request's head over a plain socket and answers the status code of the reply (0 when
// the connection ends without one). The body is never sent, so a server that refuses by the
// announced length must answer while the client still listens.
int StatusOfHeadOnly(int port, const std::string& head) {
  // SOCK_CLOEXEC keeps the descriptor out of programs that the test run executes meanwhile; a copy
  // held there would keep the connection open after the close below.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Ten seconds per receive: a server that waits for the body instead of answering makes recv
  // fail, and the result is 0 rather than a test that hangs.
  timeval wait{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::string reply;
  // MSG_NOSIGNAL turns a connection closed by the server into a failed send; otherwise SIGPIPE
  // would end the whole test run. A partial send counts as failure and leaves the reply empty.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size())) {
    char buf[512];
    // The status line may arrive in pieces, so reading goes on until its line end; 0 (closed) or
    // -1 (error, timeout) from recv ends it too.
    ssize_t n;
    while (reply.find("\r\n") == std::string::npos && (n = ::recv(fd, buf, sizeof buf, 0)) > 0) reply.append(buf, n);
  }
  ::close(fd);
  // "HTTP/1.1 " takes 9 characters and the code the next 3, hence at least 12: "HTTP/1.1 413 ..."
  // gives "413" at offset 9.
  if (reply.rfind("HTTP/1.1 ", 0) != 0 || reply.size() < 12) return 0;
  return std::atoi(reply.substr(9, 3).c_str());
}

// Collects one result column as text, in the order of the query. A statement that cannot be
// prepared is recorded as a test failure and gives an empty list; a failing step ends the rows
// just as the last row does.
std::vector<std::string> Column(store::sqlite::Connection& c, const std::string& sql, int col) {
  std::vector<std::string> out;
  auto st = c.Prepare(sql);
  EXPECT_TRUE(st.has_value());
  while (st && st->Step().value_or(false)) out.push_back(st->Text(col));
  return out;
}

// The process lives in an inner block and quits there, so that the second half looks at the store
// file on disk through its own connection, with no other user of the file.
TEST(Foundation, FreshFolderGetsCompleteStoreAndAnswersQueries) {
  Sandbox box;
  {
    Process p(box);
    EXPECT_EQ(p.Ok("GetVersion"), buildVersion);
    EXPECT_EQ(p.Ok("IsDBReady"), true);
    EXPECT_TRUE(p.Ok("PingDB").is_null());
    EXPECT_EQ(p.Ok("GetDbPath"), fs::canonical(box.Store()).string());
    EXPECT_EQ(p.Ok("AppMode"), "main");
    std::string label = p.Ok("GetDbSizeLabel");
    EXPECT_NE(label.find(" KB"), std::string::npos) << label;
    EXPECT_EQ(p.Ok("GetTheme"), "light");

    struct stat st {};
    ASSERT_EQ(::stat(box.Store().c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions: read and write
    // for the owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the store holds secrets";
    EXPECT_EQ(p.Quit(), 0);
  }
  EXPECT_FALSE(fs::exists(box.Dir() / "Pellmor.db-wal"));
  EXPECT_FALSE(fs::exists(box.Dir() / "Pellmor.db-journal"));

  auto c = store::sqlite::Connection::Open(box.Store().string());
  ASSERT_TRUE(c.has_value());
  // SQLite records WAL mode in the file itself, so a new connection reporting "delete" shows that
  // the store was not left in WAL mode.
  EXPECT_EQ(*store::sqlite::QueryText(*c, "PRAGMA journal_mode"), "delete");
  EXPECT_EQ(*store::sqlite::QueryInt(*c, "PRAGMA user_version"), 2);
  auto tables =
      Column(*c, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name", 0);
  EXPECT_EQ(tables, (std::vector<std::string>{"bookmarks", "connections", "databases", "favorites", "feature_groups",
                                              "gallery_images", "launcher_groups", "launcher_items", "launcher_prefs",
                                              "notes", "settings", "web_passwords"}));
  // The name pattern leaves out the indexes SQLite creates by itself for UNIQUE and PRIMARY KEY
  // constraints (sqlite_autoindex_...). Sorting makes the comparison independent of the order of
  // creation.
  auto indexes = Column(*c, "SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%' ORDER BY name", 0);
  EXPECT_EQ(indexes, (std::vector<std::string>{
                         "idx_bm_group_title", "idx_conn_group_sort", "idx_db_group_name", "idx_fav_group_name",
                         "idx_feature_groups_kind", "idx_gallery_group_updated", "idx_launcher_groups_sort",
                         "idx_launcher_items_group_sort", "idx_note_group_name", "idx_pwd_group_title"}));
  // table_info gives one row per column of the table, with the name in field 1, so the size of the
  // list is the number of columns.
  EXPECT_EQ(Column(*c, "PRAGMA table_info(connections)", 1).size(), 24u);
  auto noteCols = Column(*c, "PRAGMA table_info(notes)", 1);
  EXPECT_NE(std::find(noteCols.begin(), noteCols.end(), "color"), noteCols.end());
}

TEST(Foundation, GuardsAnswerWithStatusCodesAndTexts) {
  Sandbox box;
  Process p(box);
  // A fresh store gets its default launcher group from the start-up pass, which runs on after the
  // bridge answers.
  for (int i = 0; i < 500 && box.DiagLog().find("startup done") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Taken after the wait, since a write by the start-up pass would otherwise look like one caused
  // by the bad requests below.
  size_t before = Fingerprint(box.Store());
  auto& http = p.Http();
  const std::string call = R"({"method":"GetVersion","args":[]})";

  struct Case {
    const char* name;
    httplib::Headers headers;
    std::string body;
    int status;
  };
  // Each row breaks one thing only. The 403 rows send a valid body, so the refusal comes from the
  // token or the host; the 400 rows send the right token, so it comes from the body. The prefix
  // row catches a comparison that stops at the end of the shorter string.
  std::vector<Case> cases = {
      {"no token", {}, call, 403},
      {"wrong token", {{"X-Pellmor-Token", "nope"}}, call, 403},
      {"token prefix", {{"X-Pellmor-Token", p.Token().substr(0, 5)}}, call, 403},
      {"foreign host", {{"X-Pellmor-Token", p.Token()}, {"Host", "evil.example:80"}}, call, 403},
      {"host without port", {{"X-Pellmor-Token", p.Token()}, {"Host", "127.0.0.1"}}, call, 403},
      {"malformed json", {{"X-Pellmor-Token", p.Token()}}, "{\"method\":", 400},
      {"method missing", {{"X-Pellmor-Token", p.Token()}}, "{\"args\":[]}", 400},
      {"not an object", {{"X-Pellmor-Token", p.Token()}}, "[1,2]", 400},
  };
  for (const auto& c : cases) {
    auto res = http.Post("/api/call", c.headers, c.body, "application/json");
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, c.status) << c.name;
    EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin")) << c.name;
  }

  // Answers with ok=false and a text that says what is wrong.
  EXPECT_EQ(p.Err("NoSuchMethod"), "unknown method: NoSuchMethod");
  EXPECT_EQ(p.Err("OpenExternalURL", json::array({5})), "OpenExternalURL: argument 1 must be string");
  EXPECT_EQ(p.Err("OpenExternalURL"), "OpenExternalURL: expected 1 argument(s), got 0");
  EXPECT_EQ(p.Err("GetVersion", json::array({1})), "GetVersion: expected 0 argument(s), got 1");
  // Number and type of the arguments are right here, so the call gets past the checks above and
  // the text comes from the method's own test for a blank link.
  EXPECT_EQ(p.Err("OpenExternalURL", json::array({"   "})), "空链接");
  // The arguments are an object instead of an array. The default of true makes a reply without
  // "ok" fail the check as well.
  json r = p.Call("GetVersion", json::object());
  EXPECT_FALSE(r.value("ok", true));

  // A body above the limit is refused before it is read: the answer comes to the head alone.
  const std::string host = "127.0.0.1:" + std::to_string(p.Port());
  // Token and host are valid, so only the announced length, 65 × 1048576 = 68157440 bytes, is left
  // as a reason to refuse.
  EXPECT_EQ(StatusOfHeadOnly(p.Port(), "POST /api/call HTTP/1.1\r\nHost: " + host + "\r\nX-Pellmor-Token: " +
                                           p.Token() + "\r\nContent-Type: application/json\r\nContent-Length: " +
                                           std::to_string(65u << 20) + "\r\n\r\n"),
            413);

  // Events need the token too.
  auto ev = http.Get("/api/events?token=wrong");
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->status, 403);

  EXPECT_EQ(p.Ok("GetVersion"), buildVersion) << "still alive";
  EXPECT_EQ(Fingerprint(box.Store()), before) << "bad requests must not touch the store";
  EXPECT_EQ(p.Quit(), 0);
}

TEST(Foundation, PagesCarryStrictCspAndLauncherModeRewritesRoot) {
  Sandbox box;
  std::string index, launcherPage, asset, assetPath;
  {
    Process p(box);
    auto res = p.Http().Get("/");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << "front end must be embedded";
    EXPECT_NE(res->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
    index = res->body;
    launcherPage = p.Http().Get("/launcher.html")->body;
    auto pos = index.find("/assets/");
    ASSERT_NE(pos, std::string::npos);
    // Cuts the path from "/assets/" up to the closing quote of the attribute, so the test does not
    // depend on the name of the asset.
    assetPath = index.substr(pos, index.find('"', pos) - pos);
    asset = p.Http().Get(assetPath)->body;
    EXPECT_EQ(p.Http().Get("/no-such-file")->status, 404);
    EXPECT_EQ(p.Quit(), 0);
  }
  // Were both pages equal, the comparisons below would pass even without the rewrite of the root.
  ASSERT_NE(index, launcherPage);
  // The flag is in capitals on purpose, as is one of the paths below: both are matched regardless
  // of case.
  Process l(box, {"--LAUNCHER"});
  EXPECT_EQ(l.Ok("AppMode"), "launcher");
  for (const char* path : {"/", "/INDEX.HTML", "/index.html"}) {
    auto res = l.Http().Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->body, launcherPage) << path;
  }
  auto a = l.Http().Get(assetPath);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->body, asset) << "assets pass through unchanged";
}

TEST(Foundation, SecondMainProcessShowsTheFirstAndExits) {
  Sandbox box;
  Process p(box);
  // Watch the event stream for the show request.
  std::atomic<bool> sawShow{false};
  httplib::Client sse("127.0.0.1", p.Port());
  sse.set_read_timeout(10, 0);
  std::thread reader([&] {
    // Get blocks for as long as the stream is open, hence the thread; returning false from the
    // callback cancels the request once the event has been seen.
    sse.Get(("/api/events?token=" + p.Token()).c_str(), [&](const char* data, size_t n) {
      if (std::string(data, n).find("event: app:show-window") != std::string::npos) sawShow = true;
      return !sawShow.load();
    });
  });
  // Gives the reader time to subscribe before the second process asks for the window.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(RunToEnd(box), 0);
  for (int i = 0; i < 100 && !sawShow; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(sawShow.load());
  // Stop comes before join: it closes the connection, so the reader's Get returns even when the
  // event did not arrive.
  sse.stop();
  reader.join();

  // The bridge file is private and names this process.
  fs::path bridgeFile;
  for (auto& e : fs::directory_iterator(box.CacheDir()))
    if (e.path().filename().string().rfind("bridge-", 0) == 0) bridgeFile = e.path();
  ASSERT_FALSE(bridgeFile.empty());
  EXPECT_NE(bridgeFile.filename().string().find("-main.json"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(bridgeFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  json info = json::parse(ReadAll(bridgeFile));
  EXPECT_EQ(info["token"], p.Token());
  EXPECT_EQ(info["url"], "http://127.0.0.1:" + std::to_string(p.Port()));

  EXPECT_EQ(p.Quit(), 0);
  EXPECT_FALSE(fs::exists(bridgeFile));
  std::string log = box.DiagLog();
  EXPECT_NE(log.find("showMain event → ShowWindow"), std::string::npos) << log;
  EXPECT_NE(log.find("QuitApp"), std::string::npos);
  EXPECT_EQ(log.find(p.Token()), std::string::npos) << "the token never reaches the log";
}

// All 50 calls share one connection. The read timeout of 5 s turns a call that gets no reply into
// a failure naming its number.
TEST(Foundation, KeptAliveConnectionAnswersEveryCall) {
  Sandbox box;
  Process p(box);
  httplib::Client c("127.0.0.1", p.Port());
  c.set_keep_alive(true);
  c.set_read_timeout(5, 0);
  for (int i = 0; i < 50; ++i) {
    auto res = c.Post("/api/call", {{"X-Pellmor-Token", p.Token()}}, R"({"method":"GetVersion","args":[]})",
                      "application/json");
    ASSERT_TRUE(res) << "call " << i << " got no answer on the kept-alive connection";
    EXPECT_EQ(res->status, 200);
  }
  c.stop();
  EXPECT_EQ(p.Quit(), 0);
}

TEST(Foundation, SlowCallsDoNotBlockOthers) {
  Sandbox box;
  Process p(box);
  // An open event stream holds a worker for as long as the page lives; calls go on regardless.
  std::vector<std::unique_ptr<httplib::Client>> streams;
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    streams.push_back(std::make_unique<httplib::Client>("127.0.0.1", p.Port()));
    // The thread gets the client's address, not a reference into the vector: growing the vector
    // moves the unique_ptrs, while the clients stay where they are.
    auto* c = streams.back().get();
    c->set_read_timeout(5, 0);
    readers.emplace_back(
        [c, &p] { c->Get(("/api/events?token=" + p.Token()).c_str(), [](const char*, size_t) { return true; }); });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(p.Ok("GetVersion"), buildVersion);
  // Stopping the clients ends their open requests, so the joins can finish. The threads use the
  // clients and the process, and a thread that is still joinable ends the program when destroyed,
  // so the joins must come before the end of the test.
  for (auto& s : streams) s->stop();
  EXPECT_EQ(p.Quit(), 0);
  for (auto& r : readers) r.join();
}

}  // namespace
}  // namespace apitest
