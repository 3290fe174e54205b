#pragma once
// The loopback bridge: POST /api/call for method calls, GET /api/events for server-sent events,
// and the embedded pages for every other path. Guarded by a per-launch token and a Host check,
// both checked before any body is read.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "common/expected.h"
#include "shell/registry.h"
#include "shell/shell.h"

namespace httplib {
class Request;
class Response;
}  // namespace httplib

namespace platform {
class HttpFront;
class HttpConnection;
class WorkerPool;
}  // namespace platform

namespace shell {

inline constexpr size_t kMaxBodyBytes = 64u << 20;
// No method takes more than a handful of levels; parsed values are copied recursively.
inline constexpr size_t kMaxJsonDepth = 256;
// Open event streams kept at once (a reloaded page leaves its old one behind); the oldest goes first.
inline constexpr size_t kMaxEventStreams = 8;

class Bridge {
 public:
  struct Config {
    Registry* registry = nullptr;
    std::function<std::string(const std::string&)> assetHook;
    std::function<void()> onFirstEventStream;  // the page is up: the DOM-ready hook
    std::string token;                         // empty: 32 random bytes, hex
    int port = 0;                              // 0: any free port
    std::function<void()> onEventStream;       // every page that connects, the first included
    bool anyPortIfTaken = false;               // a port another program holds: any free one instead
  };

  explicit Bridge(Config config);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Binds 127.0.0.1 and starts serving on its own threads.
  [[nodiscard]] pellmor::Status Start();
  void Stop();

  [[nodiscard]] int Port() const { return port_; }
  [[nodiscard]] const std::string& Token() const { return token_; }
  // The page's address with the token in the fragment (never sent over the wire by a browser).
  [[nodiscard]] std::string PageUrl() const;

  void Emit(const std::string& event, const nlohmann::json& args);

  // Dialog protocol without a native dialog: emits "shell:dialog" and waits for the page's
  // ShellAnswerDialog(id, path) for up to ten minutes (then counts as cancelled). The page shows
  // one dialog at a time: a new dialog cancels the one still waiting. Once stopped, every dialog
  // counts as cancelled at once.
  [[nodiscard]] pellmor::Expected<std::vector<std::string>> Dialog(DialogKind kind, const std::string& title,
                                                                   const std::string& defaultName,
                                                                   const std::vector<DialogFilter>& filters);

 private:
  struct Subscriber {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::string> frames;
    bool closed = false;
  };
  struct PendingDialog {
    bool answered = false;
    std::vector<std::string> paths;
  };

  class Http;

  void Routes();
  void Dispatch(std::unique_ptr<platform::HttpConnection> conn);
  bool Admit(const httplib::Request& req, httplib::Response& res) const;
  bool HostAllowed(const std::string& host) const;
  bool TokenMatches(const std::string& given) const;
  CallResult AnswerDialog(const nlohmann::json& args);

  Config cfg_;
  std::string token_;
  std::atomic<int> port_{0};
  std::unique_ptr<Http> server_;
  // Calls and event streams have their own workers: a stream lives as long as the page. Workers
  // start with the first requests, so an idle process holds only those it has needed.
  std::unique_ptr<platform::WorkerPool> calls_;
  std::unique_ptr<platform::WorkerPool> streams_;
  std::unique_ptr<platform::HttpFront> front_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> streamSeen_{false};

  std::mutex subsMu_;
  std::list<std::shared_ptr<Subscriber>> subs_;

  std::mutex dialogMu_;
  std::condition_variable dialogCv_;
  std::map<int64_t, PendingDialog> dialogs_;
  int64_t nextDialog_ = 1;
  bool stopped_ = false;  // guarded by dialogMu_
};

}  // namespace shell
