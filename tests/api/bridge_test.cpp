// The bridge against clients that are not the page: what it refuses before reading a body, how
// deep it lets arguments nest, that nothing else connected holds up a call, and where the token
// and the bridge file go.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>

#include "api/harness.h"

namespace apitest {
namespace {

using namespace std::chrono_literals;

// A plain TCP connection, for requests no well-behaved client sends.
class Raw {
 public:
  explicit Raw(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
    timeval tv{2, 0};
    if (fd_ >= 0) ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  }
  ~Raw() {
    if (fd_ >= 0) ::close(fd_);
  }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;

  bool Connected() const { return fd_ >= 0; }
  // False once the peer stops taking bytes (closed, or full for two seconds).
  bool Send(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // Reads until `until` holds on what arrived, the peer closes, or the time is up.
  std::string Read(std::chrono::milliseconds limit, const std::function<bool(const std::string&)>& until) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!until(got_) && !closed_) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      got_.append(buf, static_cast<size_t>(n));
    }
    return got_;
  }
  // The status code of the answer, 0 when no status line came in time.
  int Status(std::chrono::milliseconds limit = 5s) {
    std::string got = Read(limit, [](const std::string& s) { return s.find("\r\n") != std::string::npos; });
    if (got.rfind("HTTP/1.1 ", 0) != 0 || got.size() < 12) return 0;
    return std::atoi(got.c_str() + 9);
  }
  bool ClosedWithin(std::chrono::milliseconds limit) {
    Read(limit, [](const std::string&) { return false; });
    return closed_;
  }

 private:
  int fd_ = -1;
  std::string got_;
  bool closed_ = false;
};

std::string HostLine(const Process& p) { return "Host: 127.0.0.1:" + std::to_string(p.Port()) + "\r\n"; }

std::string CallRequest(const Process& p, const std::string& body) {
  return "POST /api/call HTTP/1.1\r\n" + HostLine(p) + "X-Pellmor-Token: " + p.Token() +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The process's peak resident memory, in KiB.
long long PeakKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6);
  return -1;
}

std::chrono::milliseconds TimeOfCall(Process& p) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(p.Ok("GetVersion"), buildVersion);
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

TEST(Bridge, RefusesFromTheHeadBeforeAnyBodyIsRead) {
  Sandbox box;
  Process p(box);
  std::string host = HostLine(p), token = "X-Pellmor-Token: " + p.Token() + "\r\n";
  std::string manyLines;
  for (int i = 0; i < 20000; ++i) manyLines += "X-Line-" + std::to_string(i) + ": x\r\n";
  const std::string call = "POST /api/call HTTP/1.1\r\n" + host;
  struct Case {
    const char* name;
    std::string head;
    int status;
  };
  const std::vector<Case> cases = {
      {"gzip body without token", call + "Content-Encoding: gzip\r\nContent-Length: 1048576\r\n\r\n", 403},
      {"chunked 100 MB without token", call + "Transfer-Encoding: chunked\r\n\r\n", 403},
      {"no length without token", call + "\r\n", 403},
      {"20,000 header lines", call + token + manyLines + "Content-Length: 2\r\n\r\n", 431},
      {"gzip body with token", call + token + "Content-Encoding: gzip\r\nContent-Length: 1048576\r\n\r\n", 415},
      {"chunked with token", call + token + "Transfer-Encoding: chunked\r\n\r\n", 411},
      {"no length with token", call + token + "\r\n", 411},
      {"body to a page path", "POST /index.html HTTP/1.1\r\n" + host + "Content-Length: 1048576\r\n\r\n", 405},
  };
  long long peakBefore = PeakKb(p.Pid());
  const std::string junk(1u << 20, 'x');
  for (const auto& c : cases) {
    Raw r(p.Port());
    ASSERT_TRUE(r.Connected()) << c.name;
    (void)r.Send(c.head);
    // Answered while the body has not even been sent.
    EXPECT_EQ(r.Status(), c.status) << c.name;
    // Whatever the client sends afterwards is never taken in.
    for (int i = 0; i < 16 && r.Send(junk); ++i) {
    }
  }
  EXPECT_LT(PeakKb(p.Pid()) - peakBefore, 100 * 1024);
  EXPECT_EQ(p.Ok("GetVersion"), buildVersion);
}

TEST(Bridge, DeeplyNestedArgumentsAreRefusedAndTheProcessLives) {
  Sandbox box;
  Process p(box);
  std::string deep = R"({"method":"GetVersion","args":)" + std::string(1000000, '[') + std::string(1000000, ']') + "}";
  auto res = p.Http().Post("/api/call", {{"X-Pellmor-Token", p.Token()}}, deep, "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);

  // Brackets inside strings (escaped quotes included) do not count, and moderate nesting passes.
  std::string fine = R"({"method":"GetVersion","args":[],"pad":"\"[[)" + std::string(5000, '[') + R"(","deep":)" +
                     std::string(200, '[') + std::string(200, ']') + "}";
  res = p.Http().Post("/api/call", {{"X-Pellmor-Token", p.Token()}}, fine, "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(p.Ok("GetVersion"), buildVersion);
}

TEST(Bridge, AnswersAreNeverCompressed) {
  Sandbox box;
  Process p(box);
  for (const char* path : {"/", "/api/call"}) {
    auto res = std::string(path) == "/"
                   ? p.Http().Get(path, {{"Accept-Encoding", "gzip, deflate, br"}})
                   : p.Http().Post(path, {{"X-Pellmor-Token", p.Token()}, {"Accept-Encoding", "gzip, deflate, br"}},
                                   R"({"method":"GetVersion","args":[]})", "application/json");
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_FALSE(res->has_header("Content-Encoding")) << path;
  }
}

TEST(Bridge, NothingElseConnectedHoldsUpACall) {
  Sandbox box;
  Process p(box);
  {
    std::vector<std::unique_ptr<Raw>> halfOpen;
    for (int i = 0; i < 40; ++i) {
      halfOpen.push_back(std::make_unique<Raw>(p.Port()));
      (void)halfOpen.back()->Send("POST /api/call HTTP/1.1\r\n" + HostLine(p));
    }
    EXPECT_LT(TimeOfCall(p), 1000ms) << "with 40 half-open connections";
  }
  {
    std::vector<std::unique_ptr<Raw>> streams;
    for (int i = 0; i < 40; ++i) {
      streams.push_back(std::make_unique<Raw>(p.Port()));
      (void)streams.back()->Send("GET /api/events?token=" + p.Token() + " HTTP/1.1\r\n" + HostLine(p) + "\r\n");
    }
    EXPECT_LT(TimeOfCall(p), 1000ms) << "with 40 open event streams";
    EXPECT_TRUE(streams.front()->ClosedWithin(5s)) << "the oldest stream makes way";
    EXPECT_FALSE(streams.back()->ClosedWithin(300ms)) << "the newest stream stays";
  }
  // Many calls at once: every one is taken and answered.
  const std::string request = CallRequest(p, R"({"method":"GetVersion","args":[]})");
  std::vector<std::unique_ptr<Raw>> calls;
  for (int i = 0; i < 500; ++i) {
    calls.push_back(std::make_unique<Raw>(p.Port()));
    (void)calls.back()->Send(request);
  }
  int answered = 0;
  for (auto& c : calls) answered += c->Status(20s) == 200 ? 1 : 0;
  EXPECT_EQ(answered, 500);
}

TEST(Bridge, NewDialogCancelsTheOneStillWaiting) {
  Sandbox box;
  Process p(box);
  std::mutex mu;
  std::vector<int64_t> ids;
  httplib::Client sse("127.0.0.1", p.Port());
  sse.set_read_timeout(30, 0);
  std::thread reader([&] {
    std::string pending;
    sse.Get(("/api/events?token=" + p.Token()).c_str(), [&](const char* data, size_t n) {
      pending.append(data, n);
      for (size_t end; (end = pending.find("\n\n")) != std::string::npos; pending.erase(0, end + 2)) {
        std::string frame = pending.substr(0, end);
        if (frame.rfind("event: shell:dialog\ndata: ", 0) != 0) continue;
        std::lock_guard lock(mu);
        ids.push_back(json::parse(frame.substr(frame.find("data: ") + 6))[0]["id"].get<int64_t>());
      }
      return true;
    });
  });
  auto dialogsSeen = [&](size_t n) {
    for (int i = 0; i < 250; ++i) {
      {
        std::lock_guard lock(mu);
        if (ids.size() >= n) return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  };
  auto importInBackground = [&p](std::string& answer) {
    return std::thread([&p, &answer] {
      httplib::Client c("127.0.0.1", p.Port());
      c.set_read_timeout(30, 0);
      auto r = c.Post("/api/call", {{"X-Pellmor-Token", p.Token()}}, R"({"method":"ImportBookmarksFile","args":[]})",
                      "application/json");
      answer = r ? r->body : "no answer";
    });
  };
  // Failures below only EXPECT: the threads must be joined (the calls give up after 30 s).
  std::string first, second;
  std::this_thread::sleep_for(200ms);  // the stream is up
  std::thread a = importInBackground(first);
  EXPECT_TRUE(dialogsSeen(1));
  std::thread b = importInBackground(second);
  bool both = dialogsSeen(2);
  EXPECT_TRUE(both);
  a.join();
  EXPECT_EQ(json::parse(first, nullptr, false).value("result", json()), "")
      << "the first dialog counts as cancelled: " << first;
  if (both) {
    EXPECT_EQ(p.Err("ShellAnswerDialog", json::array({ids[0], nullptr})), "ShellAnswerDialog: no such dialog");
    EXPECT_TRUE(p.Ok("ShellAnswerDialog", json::array({ids[1], nullptr})).is_null());
  }
  b.join();
  EXPECT_EQ(json::parse(second, nullptr, false).value("result", json()), "") << second;
  sse.stop();
  reader.join();
}

TEST(Bridge, BrowserModeHandsTheTokenOverInAPrivateFile) {
  Sandbox box;
  // A fake desktop opener on the search path records what it was given.
  fs::path bin = box.Dir() / "bin", seen = box.Dir() / "seen";
  fs::create_directories(bin);
  fs::create_directories(seen);
  {
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (seen / "args").string() << "'\nenv > '"
           << (seen / "env").string() << "'\ncp \"$1\" '" << (seen / "page.tmp").string() << "' && mv '"
           << (seen / "page.tmp").string() << "' '" << (seen / "page").string() << "'\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  Process p(box, {}, "",
            {{"PELLMOR_SHELL", "browser"}, {"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}});
  for (int i = 0; i < 500 && !fs::exists(seen / "page"); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(fs::exists(seen / "page")) << "the opener was not started";

  std::string args = ReadAll(seen / "args"), env = ReadAll(seen / "env");
  EXPECT_EQ(args.find(p.Token()), std::string::npos) << args;
  EXPECT_EQ(env.find(p.Token()), std::string::npos);
  fs::path handed(args.substr(0, args.find('\n')));
  EXPECT_EQ(handed.parent_path(), box.Dir() / "run") << "the page is in the runtime folder";
  struct stat st {};
  ASSERT_EQ(::stat(handed.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The page sends the browser on to the program, token and all.
  std::string html = ReadAll(seen / "page");
  auto at = html.find("url=");
  ASSERT_NE(at, std::string::npos) << html;
  std::string url = html.substr(at + 4, html.find('"', at) - at - 4);
  std::string prefix = "http://127.0.0.1:" + std::to_string(p.Port()) + "/#token=";
  ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
  std::string token = url.substr(prefix.size());
  httplib::Client c("127.0.0.1", p.Port());
  auto res =
      c.Post("/api/call", {{"X-Pellmor-Token", token}}, R"({"method":"GetVersion","args":[]})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);

  // Once the page has connected the file goes.
  Raw stream(p.Port());
  (void)stream.Send("GET /api/events?token=" + token + " HTTP/1.1\r\n" + HostLine(p) + "\r\n");
  for (int i = 0; i < 250 && fs::exists(handed); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(fs::exists(handed));
}

// A closed browser tab is no dead end: showing the window, and so a second start, opens the page
// again through the private file; while one waits for its page no second one is opened.
TEST(Bridge, BrowserModeOpensThePageAgainWhenShown) {
  Sandbox box;
  fs::path bin = box.Dir() / "bin", seen = box.Dir() / "seen";
  fs::create_directories(bin);
  fs::create_directories(seen);
  {
    // Each start of the opener copies what it was handed to seen/<n>.
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\nn=0\nwhile [ -e '" << seen.string() << "/'$n ]; do n=$((n + 1)); done\ncp \"$1\" '"
           << (seen / "tmp").string() << "' && mv '" << (seen / "tmp").string() << "' '" << seen.string() << "/'$n\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  Process p(box, {}, "",
            {{"PELLMOR_SHELL", "browser"}, {"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}});
  auto opened = [&](int n) {
    for (int i = 0; i < 500 && !fs::exists(seen / std::to_string(n)); ++i) std::this_thread::sleep_for(20ms);
    return fs::exists(seen / std::to_string(n));
  };
  // A page connects: the file waiting for it goes.
  std::vector<std::unique_ptr<Raw>> pages;
  auto connect = [&] {
    pages.push_back(std::make_unique<Raw>(p.Port()));
    (void)pages.back()->Send("GET /api/events?token=" + p.Token() + " HTTP/1.1\r\n" + HostLine(p) + "\r\n");
    auto waiting = [&] {
      for (auto& e : fs::directory_iterator(box.Dir() / "run"))
        if (e.path().filename().string().rfind("Pellmor_Open_", 0) == 0) return true;
      return false;
    };
    for (int i = 0; i < 250 && waiting(); ++i) std::this_thread::sleep_for(20ms);
    ASSERT_FALSE(waiting());
  };
  ASSERT_TRUE(opened(0));
  connect();

  EXPECT_TRUE(p.Ok("ShowWindow").is_null());
  ASSERT_TRUE(opened(1)) << "showing the window opened no page";
  EXPECT_NE(ReadAll(seen / "1").find("/#token=" + p.Token()), std::string::npos);
  // ShowWindow shows the window three times over, then waits for the page's answer (none comes
  // here); the page opens once.
  for (int i = 0; i < 500 && box.DiagLog().find("recover ReloadApp done") == std::string::npos; ++i)
    std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(fs::exists(seen / "2"));
  connect();

  EXPECT_EQ(RunToEnd(box), 0);
  EXPECT_TRUE(opened(2)) << "a second start opened no page";
  EXPECT_EQ(p.Quit(), 0);
}

TEST(Bridge, SecondMainProcessLeavesTheFirstOnesBridgeFile) {
  Sandbox box;
  Process first(box);
  fs::path file;
  for (auto& e : fs::directory_iterator(box.CacheDir()))
    if (e.path().filename().string().rfind("bridge-", 0) == 0) file = e.path();
  ASSERT_FALSE(file.empty());
  // Another runtime folder: the single-instance lock does not see the first process.
  fs::create_directories(box.Dir() / "run2");
  fs::permissions(box.Dir() / "run2", fs::perms::owner_all);
  {
    Process second(box, {}, "second-token-0123456789", {{"XDG_RUNTIME_DIR", (box.Dir() / "run2").string()}});
    EXPECT_EQ(second.Ok("GetVersion"), buildVersion);
    EXPECT_EQ(json::parse(ReadAll(file))["pid"], first.Pid()) << "a live process's file is not overwritten";
    EXPECT_EQ(second.Quit(), 0);
  }
  ASSERT_TRUE(fs::exists(file)) << "the second process removed the first one's file";
  EXPECT_EQ(json::parse(ReadAll(file))["token"], first.Token());
  EXPECT_EQ(first.Quit(), 0);
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace apitest
