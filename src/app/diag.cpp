#include "app/diag.h"

#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/cache_folder.h"
#include "platform/files.h"
#include "platform/process.h"

namespace app::diag {

namespace {

struct State {
  std::mutex mu;
  std::condition_variable cv;
  std::condition_variable drained;
  std::condition_variable namedCv;
  std::deque<std::string> queue;
  std::string path;
  bool named = false;  // path is set
  size_t dropped = 0;
  bool writing = false;
  bool noFile = false;  // the log could not be opened: nothing is queued or waited for
};

State& S() {
  static State* s = new State();  // lives for the process; the writer thread may outlive main
  return *s;
}

std::once_flag g_open;
std::atomic<bool> g_webviewBad{false};

std::string Timestamp() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return fmt::format("{}.{:03d}", buf, static_cast<int>(ms));
}

void Enqueue(std::string line) {
  State& s = S();
  {
    std::lock_guard lock(s.mu);
    if (s.noFile || s.queue.size() >= kQueueCapacity) {
      ++s.dropped;
      return;
    }
    s.queue.push_back(std::move(line));
  }
  s.cv.notify_one();
}

// The writer names the file itself: the default name hashes the program's folder, and the first
// hash sets up the crypto library, which the rest of the start need not wait for. Lines logged
// before the file is open wait in the queue.
void Writer(std::function<std::string()> where, std::string opened) {
  State& s = S();
  std::string path = where();
  {
    std::lock_guard lock(s.mu);
    s.path = path;
    s.named = true;
  }
  s.namedCv.notify_all();
  FILE* f = std::fopen(path.c_str(), "a");
  if (!f) {
    // Lines are dropped from now on, and a flush has nothing to wait for.
    std::lock_guard lock(s.mu);
    s.noFile = true;
    s.writing = false;
    s.dropped += s.queue.size() + 1;  // and the opening line
    s.queue.clear();
    s.drained.notify_all();
    return;
  }
  std::string head =
      fmt::format("{} ==== diag open pid={} {} {} ====\n", opened, platform::ProcessId(), "gcc " __VERSION__, path);
  std::fwrite(head.data(), 1, head.size(), f);
  std::fflush(f);
  for (;;) {
    std::string line;
    {
      std::unique_lock lock(s.mu);
      s.writing = false;
      if (s.queue.empty()) s.drained.notify_all();
      s.cv.wait(lock, [&] { return !s.queue.empty(); });
      line = std::move(s.queue.front());
      s.queue.pop_front();
      s.writing = true;
    }
    std::fwrite(line.data(), 1, line.size(), f);
    std::fflush(f);
  }
}

void Start(std::function<std::string()> where) {
  {
    // Until the writer has taken its first line, a flush waits for it.
    std::lock_guard lock(S().mu);
    S().writing = true;
  }
  std::thread(Writer, std::move(where), Timestamp()).detach();
}

std::string DefaultPath() {
  return platform::JoinPath(platform::SnapshotDir(), "diag-" + platform::InstanceKey() + ".log");
}

}  // namespace

void Open() {
  std::call_once(g_open, [] { Start(DefaultPath); });
}

void OpenAt(const std::string& path) {
  std::call_once(g_open, [&] { Start([path] { return path; }); });
}

void Log(std::string_view message) {
  Open();
  Enqueue(fmt::format("{} {}\n", Timestamp(), message));
}

size_t Dropped() {
  std::lock_guard lock(S().mu);
  return S().dropped;
}

void Flush() {
  State& s = S();
  std::unique_lock lock(s.mu);
  s.drained.wait_for(lock, std::chrono::seconds(5), [&] { return s.queue.empty() && !s.writing; });
}

std::string Path() {
  Open();
  std::unique_lock lock(S().mu);
  S().namedCv.wait(lock, [] { return S().named; });
  return S().path;
}

void Boot(bool launcherMode) {
  Open();
  (void)platform::RemoveFile(platform::JoinPath(platform::ExeDir(), "Pellmor.diag.txt"));
  Logf("boot pid={} mode={} exe={}", platform::ProcessId(), launcherMode ? "launcher" : "main", platform::ExePath());
}

std::atomic<bool>& WebviewBad() { return g_webviewBad; }

bool LimitedCall(const std::string& name, std::chrono::milliseconds limit, std::function<void()> fn) {
  auto done = std::make_shared<std::promise<void>>();
  auto fut = done->get_future();
  std::thread([fn = std::move(fn), done] {
    fn();
    done->set_value();
  }).detach();
  if (fut.wait_for(limit) == std::future_status::ready) return true;
  auto ms = limit.count();
  Logf("TIMEOUT {} after {} (webviewBad=1)", name,
       ms % 1000 == 0 ? fmt::format("{}s", ms / 1000) : fmt::format("{}ms", ms));
  g_webviewBad = true;
  return false;
}

}  // namespace app::diag
