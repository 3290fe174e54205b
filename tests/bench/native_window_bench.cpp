// Native window figures against their floor (a blank WebKitGTK page, blank_webview), measured the
// same way in one loop on a private X display: exec to first draw, and the total PSS of the
// process and all its children 5 s after the start.
// Usage: native_window_bench <path to pellmor> <path to blank_webview> [runs]
//
// First draw: the window's picture is read every 10 ms; the figure is the first moment it already
// looks as it does 10 s after the start (the page settled), so both sides count until their
// content is on screen, not just an empty frame. With PELLMOR_BENCH_FRAMES=<folder> each picture
// that differs from the one before is written there too (<side>-<run>-<ms>.ppm), to see what
// still changes on the way to the settled one. With PELLMOR_BENCH_STORE=<file> the program starts
// on a copy of that store instead of a fresh one.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "../api/desktop.h"
#include "binary.h"
#include "platform/x11_windows.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr auto kSettle = 10s;

struct Sample {
  double firstDrawMs = -1;
  double pssMb = 0;
};

pid_t Start(const std::string& exe, const fs::path& dir, bool pellmor) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (::chdir(dir.c_str()) != 0) _exit(127);
  ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
  ::setenv("PELLMOR_SHELL", "native", 1);
  // A desktop session has its accessibility bus already; here every start would launch one (and
  // leave its daemon behind).
  ::setenv("NO_AT_BRIDGE", "1", 1);
  int devnull = ::open("/dev/null", O_WRONLY);
  ::dup2(devnull, 1);
  ::dup2(devnull, 2);
  std::string path = pellmor ? (dir / "pellmor").string() : exe;
  char* argv[] = {path.data(), nullptr};
  ::execv(path.c_str(), argv);
  _exit(127);
}

// The hash of the window's picture; with ppm, also the picture itself as a binary PPM when its
// hash differs from previous.
size_t Picture(::Display* d, Window w, size_t previous = 0, std::string* ppm = nullptr) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return 0;
  XImage* img = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!img) return 0;
  size_t h = std::hash<std::string_view>{}(std::string_view(img->data, img->bytes_per_line * img->height));
  if (ppm && h != previous) {
    *ppm = "P6\n" + std::to_string(img->width) + " " + std::to_string(img->height) + "\n255\n";
    for (int y = 0; y < img->height; ++y)
      for (int x = 0; x < img->width; ++x) {
        unsigned long px = XGetPixel(img, x, y);
        ppm->push_back(static_cast<char>((px >> 16) & 0xff));
        ppm->push_back(static_cast<char>((px >> 8) & 0xff));
        ppm->push_back(static_cast<char>(px & 0xff));
      }
  }
  XDestroyImage(img);
  return h;
}

// Pss of the process and every descendant, in kB.
long TotalPssKb(pid_t root) {
  std::set<pid_t> tree{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (auto& e : fs::directory_iterator("/proc")) {
      pid_t pid = std::atoi(e.path().filename().c_str());
      if (pid <= 0 || tree.count(pid)) continue;
      std::ifstream stat(e.path() / "stat");
      std::string line;
      std::getline(stat, line);
      auto close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      char state;
      pid_t ppid = 0;
      rest >> state >> ppid;
      if (tree.count(ppid)) {
        tree.insert(pid);
        grew = true;
      }
    }
  }
  long total = 0;
  for (pid_t pid : tree) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("Pss:", 0) == 0) total += std::atol(line.c_str() + 4);
  }
  return total;
}

void KillTree(pid_t root) {
  ::kill(root, SIGTERM);
  int status = 0;
  for (int i = 0; i < 100 && ::waitpid(root, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(50ms);
  ::kill(root, SIGKILL);
  ::waitpid(root, &status, WNOHANG);
}

Sample Measure(const std::string& exe, bool pellmor, int run) {
  const char* framesDir = std::getenv("PELLMOR_BENCH_FRAMES");
  std::random_device rd;
  fs::path dir = fs::temp_directory_path() / ("pellmor-nbench-" + std::to_string(rd()));
  fs::create_directories(dir / "cache");
  fs::create_directories(dir / "run");
  fs::permissions(dir / "run", fs::perms::owner_all);
  if (pellmor) {
    bench::CopyProgram(exe, dir);
    if (const char* store = std::getenv("PELLMOR_BENCH_STORE")) fs::copy_file(store, dir / "Pellmor.db");
  }
  ::Display* d = XOpenDisplay(nullptr);
  auto desk = platform::X11Desktop::Open();
  auto t0 = Clock::now();
  pid_t pid = Start(exe, dir, pellmor);
  std::vector<std::pair<double, size_t>> frames;
  Window win = 0;
  bool pssTaken = false;
  Sample s;
  while (Clock::now() - t0 < kSettle) {
    if (!pssTaken && Clock::now() - t0 >= 5s) {
      s.pssMb = TotalPssKb(pid) / 1024.0;
      pssTaken = true;
    }
    if (!win)
      for (auto& w : desk->List())
        if (w.pid == pid && w.viewable) win = w.id;
    if (win) {
      double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      std::string ppm;
      size_t previous = frames.empty() ? 0 : frames.back().second;
      size_t h = Picture(d, win, previous, framesDir ? &ppm : nullptr);
      if (!ppm.empty())
        std::ofstream(fs::path(framesDir) / ((pellmor ? "pellmor-" : "blank-") + std::to_string(run) + "-" +
                                             std::to_string(static_cast<long>(ms)) + ".ppm"),
                      std::ios::binary)
            << ppm;
      frames.emplace_back(ms, h);
    }
    std::this_thread::sleep_for(10ms);
  }
  if (!frames.empty()) {
    size_t settled = frames.back().second;
    // The first frame of the final run of settled frames.
    for (size_t i = frames.size(); i-- > 0 && frames[i].second == settled;) s.firstDrawMs = frames[i].first;
  }
  KillTree(pid);
  XCloseDisplay(d);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return s;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <pellmor> <blank_webview> [runs]\n", argv[0]);
    return 2;
  }
  int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Both programs start in a folder of their own.
  const std::string exes[] = {fs::absolute(argv[1]).string(), fs::absolute(argv[2]).string()};
  apitest::Desktop desktop;
  if (!desktop.Ready()) {
    std::fprintf(stderr, "no Xvfb/openbox\n");
    return 1;
  }
  std::vector<double> drawP, drawB, pssP, pssB;
  for (int i = 0; i < runs; ++i) {
    for (bool pellmor : {true, false}) {
      Sample s = Measure(exes[pellmor ? 0 : 1], pellmor, i + 1);
      std::printf("%s run %d: first draw %.0f ms, PSS %.1f MB\n", pellmor ? "pellmor" : "blank  ", i + 1, s.firstDrawMs,
                  s.pssMb);
      (pellmor ? drawP : drawB).push_back(s.firstDrawMs);
      (pellmor ? pssP : pssB).push_back(s.pssMb);
    }
  }
  std::printf("median first draw: pellmor %.0f ms, blank %.0f ms (%.2fx)\n", Median(drawP), Median(drawB),
              Median(drawP) / Median(drawB));
  std::printf("median PSS at 5 s: pellmor %.1f MB, blank %.1f MB (%.2fx)\n", Median(pssP), Median(pssB),
              Median(pssP) / Median(pssB));
}
