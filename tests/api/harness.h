#pragma once
// Runs the real binary in headless mode from its own temporary folder and talks to it over the
// bridge, as the page does.
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "build_version.h"

namespace apitest {

namespace fs = std::filesystem;
using nlohmann::json;

// The answer of a data method while the program is locked.
constexpr char kLocked[] = "请先输入程序密码解锁";

inline std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes bytes to a file, making its folder first.
inline void WriteFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// The settings the page saves, with some fields changed.
inline json SettingsWith(json changes) {
  json s{{"xshellPath", ""},          {"masterPassword", ""},      {"theme", "light"},     {"appPassword", ""},
         {"clearAppPassword", false}, {"lockMinimizeTray", false}, {"lockIdleMinutes", 0}, {"rdpLaunchMode", "legacy"}};
  s.update(changes);
  return s;
}

// The process exists and has not ended (a zombie that nobody reaped yet counts as ended).
inline bool Running(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t paren = stat.rfind(')');
  return paren == std::string::npos || stat.compare(paren, 4, ") Z ") != 0;
}

// A folder holding a copy of the binary with its modules beside it, its store and its XDG folders.
class Sandbox {
 public:
  Sandbox() {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("pellmor-api-" + std::to_string(rd()) + std::to_string(::getpid()));
    fs::create_directories(dir_ / "cache");
    fs::create_directories(dir_ / "run");
    fs::create_directories(dir_ / "data");
    // The runtime folder must be private, as a session's own is.
    fs::permissions(dir_ / "run", fs::perms::owner_all);
    fs::copy_file(PELLMOR_BINARY, Exe());
    for (auto& e : fs::directory_iterator(fs::path(PELLMOR_BINARY).parent_path())) {
      std::string name = e.path().filename().string();
      if (name.rfind("pellmor-", 0) == 0 && e.path().extension() == ".so") fs::copy_file(e.path(), dir_ / name);
    }
  }
  ~Sandbox() {
    StopStartedPrograms();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  fs::path Dir() const { return dir_; }
  fs::path Exe() const { return dir_ / "pellmor"; }
  fs::path Store() const { return dir_ / "Pellmor.db"; }
  fs::path CacheDir() const { return dir_ / "cache" / "Pellmor"; }
  // $XDG_DATA_HOME of the sandbox's processes.
  fs::path DataHome() const { return dir_ / "data"; }
  // The diagnostic log(s) of this sandbox, concatenated.
  std::string DiagLog() const {
    std::string all;
    if (!fs::exists(CacheDir())) return all;
    for (auto& e : fs::directory_iterator(CacheDir())) {
      if (e.path().filename().string().rfind("diag-", 0) != 0) continue;
      std::ifstream in(e.path());
      std::stringstream ss;
      ss << in.rdbuf();
      all += ss.str();
    }
    return all;
  }

 private:
  // Ends what the program started by itself and what outlives the test's own processes (a
  // launcher started alone brings up a main process in the tray): each names itself in a bridge
  // file of the cache folder.
  void StopStartedPrograms() const {
    std::error_code ec;
    if (!fs::exists(CacheDir(), ec)) return;
    for (auto& e : fs::directory_iterator(CacheDir(), ec)) {
      std::string name = e.path().filename().string();
      if (name.rfind("bridge-", 0) != 0) continue;
      std::ifstream in(e.path());
      auto j = nlohmann::json::parse(in, nullptr, false);
      if (!j.is_object() || !j.contains("pid") || !j["pid"].is_number_integer()) continue;
      pid_t pid = j["pid"].get<pid_t>();
      if (pid <= 0 || ::kill(pid, SIGTERM) != 0) continue;
      for (int i = 0; i < 250 && Running(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (Running(pid)) ::kill(pid, SIGKILL);
    }
  }

  fs::path dir_;
};

namespace detail {
// In a forked child: work from the sandbox and keep the cache and runtime folders inside it. Ends
// the child when the folder cannot be entered.
inline void EnterSandbox(const Sandbox& box) {
  if (::chdir(box.Dir().c_str()) != 0) _exit(127);
  std::string cache = (box.Dir() / "cache").string(), run = (box.Dir() / "run").string();
  std::string data = box.DataHome().string();
  ::setenv("PELLMOR_SHELL", "headless", 1);
  ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
}
// In a forked child: becomes the sandbox's copy of the binary.
[[noreturn]] inline void ExecBinary(const Sandbox& box, std::vector<std::string>& extraArgs) {
  std::string exe = box.Exe().string();
  std::vector<char*> argv{exe.data()};
  for (auto& a : extraArgs) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(exe.c_str(), argv.data());
  _exit(127);
}
}  // namespace detail

// One running process of the binary.
class Process {
 public:
  // Starts the binary and waits for its PELLMOR_URL line. `env` is set last (it may replace the
  // sandbox's own variables).
  explicit Process(const Sandbox& box, std::vector<std::string> extraArgs = {}, std::string token = "",
                   std::vector<std::pair<std::string, std::string>> env = {})
      : token_(token.empty() ? "test-token-0123456789abcdef" : std::move(token)) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      detail::EnterSandbox(box);
      ::setenv("PELLMOR_TOKEN", token_.c_str(), 1);
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      for (auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
      detail::ExecBinary(box, extraArgs);
    }
    ::close(out[1]);
    out_ = ::fdopen(out[0], "r");
    char line[512];
    while (std::fgets(line, sizeof line, out_)) {
      std::string s(line);
      if (s.rfind("PELLMOR_URL=", 0) == 0) {
        std::string url = s.substr(12);
        auto hostEnd = url.find('/', 7);
        base_ = url.substr(0, hostEnd);
        port_ = std::stoi(base_.substr(base_.rfind(':') + 1));
        break;
      }
    }
    if (port_ == 0) throw std::runtime_error("binary did not print PELLMOR_URL");
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    client_->set_read_timeout(60, 0);
    // As the page does: wait until the store is open before the first real call.
    for (int i = 0; i < 500; ++i) {
      json r = Call("IsDBReady");
      if (r.value("result", false)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
  }
  ~Process() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGTERM);
      Wait();
    }
    if (out_) std::fclose(out_);
  }

  int Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  const std::string& Token() const { return token_; }
  httplib::Client& Http() { return *client_; }

  // Arguments written in place ({a, b}) are always the list of arguments, also when the one
  // argument is itself a JSON value: a braced {value} alone would be copied, not wrapped, by clang.
  json Call(const std::string& method, std::initializer_list<json> args) {
    return Call(method, json(json::array_t(args)));
  }
  json Ok(const std::string& method, std::initializer_list<json> args) { return Ok(method, json(json::array_t(args))); }
  std::string Err(const std::string& method, std::initializer_list<json> args) {
    return Err(method, json(json::array_t(args)));
  }

  // Calls a method; answers the bridge's JSON ({"ok":..., "result"|"error":...}).
  json Call(const std::string& method, json args = json::array()) {
    json body{{"method", method}, {"args", std::move(args)}};
    auto res = client_->Post("/api/call", {{"X-Pellmor-Token", token_}}, body.dump(), "application/json");
    if (!res) throw std::runtime_error("bridge call failed: " + method);
    if (res->status != 200) return json{{"ok", false}, {"status", res->status}, {"error", res->body}};
    return json::parse(res->body);
  }
  // The result of a call that must succeed.
  json Ok(const std::string& method, json args = json::array()) {
    json r = Call(method, std::move(args));
    EXPECT_TRUE(r.value("ok", false)) << method << ": " << r.dump();
    return r.contains("result") ? r["result"] : json();
  }
  // The error text of a call that must fail.
  std::string Err(const std::string& method, json args = json::array()) {
    json r = Call(method, std::move(args));
    EXPECT_FALSE(r.value("ok", true)) << method << " unexpectedly succeeded: " << r.dump();
    return r.value("error", "");
  }

  // Waits for the process to end; its exit status (-1 on a signal).
  int Wait(std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    exited_ = true;
    return -2;
  }

  // Ends the process through QuitApp and waits for it.
  int Quit() {
    Call("QuitApp");
    return Wait();
  }

 private:
  std::string token_;
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  std::string base_;
  int port_ = 0;
  bool exited_ = false;
  std::unique_ptr<httplib::Client> client_;
};

// The bridge answers before start-up has opened the store; the page waits for it the same way.
inline void waitForStore(Process& p) {
  for (int i = 0; i < 200 && !p.Call("IsDBReady").value("result", false); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_EQ(p.Call("IsDBReady").value("result", false), true);
}

// The events the process pushes to its page, parsed one by one.
class EventStream {
 public:
  explicit EventStream(Process& p) : sse_("127.0.0.1", p.Port()) {
    sse_.set_read_timeout(60, 0);
    reader_ = std::thread([this, token = p.Token()] {
      sse_.Get(("/api/events?token=" + token).c_str(), [this](const char* data, size_t n) {
        std::lock_guard lock(mu_);
        text_.append(data, n);
        cv_.notify_all();
        return !stop_.load();
      });
    });
    // The stream greets every subscriber; only then is an event sure to reach us.
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return text_.find(": connected") != std::string::npos; });
  }
  ~EventStream() {
    stop_ = true;
    sse_.stop();
    reader_.join();
  }

  // The payload array of the next event with that name, or nothing after the wait.
  std::optional<json> Next(const std::string& name, std::chrono::seconds wait = std::chrono::seconds(20)) {
    std::unique_lock lock(mu_);
    std::optional<json> found;
    cv_.wait_for(lock, wait, [&] {
      for (;;) {
        size_t end = text_.find("\n\n", pos_);
        if (end == std::string::npos) return false;
        std::string frame = text_.substr(pos_, end - pos_);
        pos_ = end + 2;
        if (frame.rfind("event: " + name + "\n", 0) != 0) continue;
        size_t data = frame.find("\ndata: ");
        if (data == std::string::npos) continue;
        found = json::parse(frame.substr(data + 7));
        return true;
      }
    });
    return found;
  }

 private:
  httplib::Client sse_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  std::string text_;
  size_t pos_ = 0;
};

// Runs the binary to completion (for a second instance); its exit status. Its stderr goes to
// `stderrTo` when given.
inline int RunToEnd(const Sandbox& box, std::vector<std::string> extraArgs = {}, const fs::path& stderrTo = {}) {
  pid_t pid = ::fork();
  if (pid == 0) {
    detail::EnterSandbox(box);
    int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    if (!stderrTo.empty()) ::dup2(::open(stderrTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    detail::ExecBinary(box, extraArgs);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A call that blocks in a dialog, made on its own connection and thread.
class PendingCall {
 public:
  PendingCall(Process& p, std::string method, std::initializer_list<json> args)
      : PendingCall(p, std::move(method), json(json::array_t(args))) {}
  PendingCall(Process& p, std::string method, json args = json::array()) {
    thread_ =
        std::thread([this, port = p.Port(), token = p.Token(), method = std::move(method), args = std::move(args)] {
          httplib::Client c("127.0.0.1", port);
          c.set_read_timeout(120, 0);
          json body{{"method", method}, {"args", args}};
          auto res = c.Post("/api/call", {{"X-Pellmor-Token", token}}, body.dump(), "application/json");
          answer_ = res && res->status == 200 ? json::parse(res->body) : json{{"ok", false}, {"error", "no answer"}};
        });
  }
  ~PendingCall() {
    if (thread_.joinable()) thread_.join();
  }
  json Answer() {
    thread_.join();
    return answer_;
  }

 private:
  std::thread thread_;
  json answer_;
};

}  // namespace apitest
