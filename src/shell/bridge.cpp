/*
 * Serves the embedded page, its calls and its event stream over HTTP on the local machine. Start
 * builds the httplib server, its routes and two worker pools, then the front, which passes each
 * connection to Dispatch; a pool worker runs httplib on it, and Admit judges the request before a
 * route does. Emit queues frames on each subscriber, and the worker behind that stream writes them
 * out. Dialog sends its question as such an event and blocks until the page answers through an
 * ordinary call. Stop has to wake those waiting streams and dialogs before it shuts the pools
 * down.
 */
#include "shell/bridge.h"

#include <httplib.h>

#include <chrono>
#include <limits>

#include "common/json_text.h"
#include "platform/http_front.h"
#include "platform/random.h"
#include "platform/worker_pool.h"
#include "shell/assets.h"
#include "shell/folders.h"

namespace shell {

using nlohmann::json;
using pellmor::Fail;

namespace {

constexpr const char* kCsp =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
    "connect-src 'self'; font-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
// A dialog left unanswered this long returns no paths, just as a cancelled one does.
constexpr auto kDialogWait = std::chrono::minutes(10);
constexpr auto kStreamPing = std::chrono::seconds(15);
constexpr auto kIoTimeout = std::chrono::seconds(5);
// Calls and asset requests share these workers, and a call occupies its worker until the registry
// has answered.
constexpr size_t kCallWorkers = 32;

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The byte must be unsigned: 0xAF gives the indexes 10 and 15, while a negative char would index
  // before the table.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

const char* KindName(DialogKind k) {
  switch (k) {
    case DialogKind::OpenFile:
      return "openFile";
    case DialogKind::OpenFiles:
      return "openFiles";
    case DialogKind::OpenFolder:
      return "openFolder";
    case DialogKind::SaveFile:
      return "saveFile";
  }
  // Reached only by a value outside the four kinds, since every case returns.
  return "openFile";
}

// httplib's request handling over a connection whose head the front has already read.
class ConnectionStream final : public httplib::Stream {
 public:
  // Only a reference is kept, so the connection must outlive the stream; the job queued by
  // Dispatch owns it until Serve returns.
  explicit ConnectionStream(platform::HttpConnection& conn) : conn_(conn) {}
  bool is_readable() const override { return conn_.WaitReadable(kIoTimeout); }
  bool is_writable() const override { return conn_.WaitWritable(kIoTimeout); }
  ssize_t read(char* ptr, size_t size) override { return conn_.Read(ptr, size, kIoTimeout); }
  ssize_t write(const char* ptr, size_t size) override { return conn_.Write(ptr, size, kIoTimeout); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = conn_.PeerPort();
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = conn_.LocalPort();
  }
  socket_t socket() const override { return conn_.Fd(); }

 private:
  platform::HttpConnection& conn_;
};

void SetSecurityHeaders(httplib::Response& res) {
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("Cache-Control", "no-store");
}

}  // namespace

// One request per connection: every request passes the front's head limits.
class Bridge::Http final : public httplib::Server {
 public:
  // httplib ends streamed answers once its listening socket is gone. The front owns the real one,
  // so this only marks the server open or shut; the mark is no descriptor that could be in use.
  void MarkOpen(bool open) { svr_sock_ = open ? std::numeric_limits<socket_t>::max() : INVALID_SOCKET; }

  void Serve(platform::HttpConnection& conn) {
    ConnectionStream stream(conn);
    bool closed = false;
    // Compressing for a peer on the same machine only costs time: brotli takes seconds on a
    // list of a few megabytes.
    process_request(stream, true, closed, [](httplib::Request& req) { req.headers.erase("Accept-Encoding"); });
  }
};

Bridge::Bridge(Config config) : cfg_(std::move(config)) {
  // A generated token is 64 hex characters from 32 random bytes; a configured one is used exactly
  // as given.
  token_ = cfg_.token.empty() ? Hex(platform::SecureRandomBytes(32)) : cfg_.token;
}

Bridge::~Bridge() { Stop(); }

bool Bridge::HostAllowed(const std::string& host) const {
  std::string p = std::to_string(port_);
  return host == "127.0.0.1:" + p || host == "localhost:" + p;
}

bool Bridge::TokenMatches(const std::string& given) const {
  // Constant time in the token's length, so timing tells nothing about a prefix.
  unsigned char diff = given.size() == token_.size() ? 0 : 1;
  // A short guess is padded with zeros and a long one is cut off, but the differing length has
  // already set diff, and OR can never clear it.
  for (size_t i = 0; i < token_.size(); ++i)
    diff |= static_cast<unsigned char>(token_[i] ^ (i < given.size() ? given[i] : 0));
  return diff == 0;
}

// The token sits in the fragment, which browsers do not send to the server, so the page has to
// read it from its own address. The port is known only after Start.
std::string Bridge::PageUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/#token=" + token_; }

pellmor::Status Bridge::Start() {
  server_ = std::make_unique<Http>();
  server_->set_payload_max_length(kMaxBodyBytes);
  server_->MarkOpen(true);
  // Routes and pools must exist before the front starts, because its callback can use them at
  // once.
  Routes();
  calls_ = std::make_unique<platform::WorkerPool>(kCallWorkers);
  // Room beyond the kept streams, so a new stream always gets a worker to push the oldest out.
  streams_ = std::make_unique<platform::WorkerPool>(kMaxEventStreams + 4);
  front_ = std::make_unique<platform::HttpFront>(
      platform::HttpFrontLimits{}, [this](std::unique_ptr<platform::HttpConnection> c) { Dispatch(std::move(c)); });
  auto port = front_->Start(cfg_.port);
  // Port 0 lets the system choose a free port; this second try is made only when a fixed port
  // failed and the configuration allows another.
  if (!port && cfg_.port != 0 && cfg_.anyPortIfTaken) port = front_->Start(0);
  if (!port) return tl::unexpected(port.error());
  port_ = *port;
  return {};
}

// The order matters: first no new connections, then every waiter is woken, and only then are the
// pools shut down, whose jobs may be blocked on those waits. A second call, as from the
// destructor, finds the pools already gone.
void Bridge::Stop() {
  if (front_) front_->Stop();
  stopping_ = true;
  if (server_) server_->MarkOpen(false);
  {
    // Where both locks are held, the list's lock is taken before a subscriber's own; Emit and the
    // event route do the same, and the reverse order could deadlock.
    std::lock_guard lock(subsMu_);
    for (auto& s : subs_) {
      std::lock_guard l(s->mu);
      s->closed = true;
      s->cv.notify_all();
    }
  }
  {
    std::lock_guard lock(dialogMu_);
    // Set under the lock that Dialog checks it with, so a dialog either sees the stop or is
    // already in the map and is answered here with no paths.
    stopped_ = true;
    for (auto& [id, d] : dialogs_) d.answered = true;
    dialogCv_.notify_all();
  }
  for (auto* pool : {&calls_, &streams_}) {
    if (*pool) (*pool)->Shutdown();
    pool->reset();
  }
}

void Bridge::Dispatch(std::unique_ptr<platform::HttpConnection> conn) {
  // This only picks the pool, so that long-lived streams never use up the call workers; httplib
  // still matches the route itself.
  bool stream = conn->Buffered().rfind("GET /api/events", 0) == 0;
  std::shared_ptr<platform::HttpConnection> c = std::move(conn);
  (stream ? streams_ : calls_)->Enqueue([this, c] {
    // Jobs still queued when Stop begins drop their connection unserved.
    if (!stopping_) server_->Serve(*c);
  });
}

// Everything the head alone can refuse is refused before any body is read.
bool Bridge::Admit(const httplib::Request& req, httplib::Response& res) const {
  auto refuse = [&res](int status, const char* text) {
    res.status = status;
    res.set_content(text, "text/plain");
    return false;
  };
  if (!HostAllowed(req.get_header_value("Host"))) return refuse(403, "forbidden");
  bool call = req.path == "/api/call";
  if (call && !TokenMatches(req.get_header_value("X-Pellmor-Token"))) return refuse(403, "forbidden");
  // The page never compresses or chunks what it sends: such a body could grow without bound.
  if (req.has_header("Content-Encoding")) return refuse(415, "content encoding not accepted");
  // Without a declared length the body's size could not be judged from the head.
  if (req.has_header("Transfer-Encoding")) return refuse(411, "length required");
  if (call) {
    if (req.method != "POST") return refuse(405, "method not allowed");
    if (!req.has_header("Content-Length")) return refuse(411, "length required");
  } else if (req.method != "GET" && req.method != "HEAD") {
    return refuse(405, "method not allowed");
  }
  return true;
}

void Bridge::Routes() {
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    SetSecurityHeaders(res);
    // Handled sends the refusal Admit has filled in; Unhandled lets httplib go on to the routes.
    return Admit(req, res) ? httplib::Server::HandlerResponse::Unhandled : httplib::Server::HandlerResponse::Handled;
  });
  // A client waiting for "100 Continue" learns of a refusal before it sends the body.
  server_->set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
    SetSecurityHeaders(res);
    return Admit(req, res) ? 100 : res.status;
  });

  server_->Post("/api/call", [this](const httplib::Request& req, httplib::Response& res) {
    // Checked on the raw text before a tree is built, since code that walks nested JSON
    // recursively needs stack for each level.
    if (!pellmor::JsonNestingWithin(req.body, kMaxJsonDepth)) {
      res.status = 400;
      res.set_content(R"({"ok":false,"error":"malformed request: nested too deeply"})", "application/json");
      return;
    }
    // With exceptions off, bad JSON comes back as a discarded value instead of a throw.
    json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("method") || !body["method"].is_string()) {
      res.status = 400;
      res.set_content(R"({"ok":false,"error":"malformed request"})", "application/json");
      return;
    }
    json args = body.value("args", json::array());
    CallResult r = cfg_.registry->Call(body["method"].get<std::string>(), args);
    std::string out;
    if (!r.ok) {
      // A failed call is still an HTTP 200, and the page tells it by "ok". Invalid UTF-8 is
      // replaced, where dump would otherwise throw.
      out = json{{"ok", false}, {"error", r.error}}.dump(-1, ' ', false, json::error_handler_t::replace);
    } else {
      // Written by hand so a large result is never copied into a second tree; a result already
      // written as text gets the envelope around it in its own buffer, which its growth left
      // room in, so several megabytes are not copied into fresh pages once more.
      constexpr std::string_view head = R"({"ok":true,"result":)";
      out = r.resultText.empty() ? r.result.dump(-1, ' ', false, json::error_handler_t::replace)
                                 : std::move(r.resultText);
      // A result of 3 becomes {"ok":true,"result":3}. Ready-made text goes in unchecked, so it
      // must already be one complete JSON value.
      out.insert(0, head);
      out += '}';
    }
    res.set_content(std::move(out), "application/json");
  });

  server_->Get("/api/events", [this](const httplib::Request& req, httplib::Response& res) {
    // The token comes as a query parameter because a browser's EventSource cannot set request
    // headers.
    if (!TokenMatches(req.get_param_value("token"))) {
      res.status = 403;
      res.set_content("forbidden", "text/plain");
      return;
    }
    // Shared by the list, the content provider and the release callback, so it stays valid for a
    // stream already pushed off the list.
    auto sub = std::make_shared<Subscriber>();
    {
      std::lock_guard lock(subsMu_);
      subs_.push_back(sub);
      while (subs_.size() > kMaxEventStreams) {
        auto oldest = subs_.front();
        subs_.pop_front();
        std::lock_guard l(oldest->mu);
        oldest->closed = true;
        oldest->cv.notify_all();
      }
    }
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, sub, lastPing = std::chrono::steady_clock::now(), first = true](size_t,
                                                                               httplib::DataSink& sink) mutable {
          // httplib calls this again and again until it returns false. The subscriber is already
          // listed, so events emitted by the two hooks reach this stream too.
          if (first) {
            first = false;
            static const std::string hello = ": connected\n\n";
            if (!sink.write(hello.data(), hello.size())) return false;
            if (cfg_.onEventStream) cfg_.onEventStream();
            // The exchange lets exactly one stream see false, even when several connect at once.
            if (!streamSeen_.exchange(true) && cfg_.onFirstEventStream) cfg_.onFirstEventStream();
          }
          std::deque<std::string> frames;
          {
            std::unique_lock lock(sub->mu);
            // The one-second limit makes an idle stream return regularly, so that pings fall due
            // and httplib notices the server being marked shut.
            sub->cv.wait_for(lock, std::chrono::seconds(1), [&] { return sub->closed || !sub->frames.empty(); });
            if (sub->closed) return false;
            // Taking the whole queue lets the writes run without the lock, so a slow client never
            // holds up Emit.
            frames.swap(sub->frames);
          }
          for (const auto& f : frames)
            if (!sink.write(f.data(), f.size())) return false;
          auto now = std::chrono::steady_clock::now();
          // A ping goes out only on a round without frames; its write also reveals a client that
          // has gone away.
          if (frames.empty() && now - lastPing >= kStreamPing) {
            lastPing = now;
            static const std::string ping = ": ping\n\n";
            if (!sink.write(ping.data(), ping.size())) return false;
          }
          return true;
        },
        [this, sub](bool) {
          std::lock_guard lock(subsMu_);
          // Finds nothing if the stream was already pushed out as the oldest, which is harmless.
          subs_.remove(sub);
        });
  });

  // httplib tries routes in the order they were added, so this catch-all must come after
  // /api/events.
  server_->Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    std::string path = req.path;
    if (cfg_.assetHook) path = cfg_.assetHook(path);
    if (path.empty() || path == "/") path = "/index.html";
    const Asset* a = FindAsset(path);
    if (!a) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    res.set_header("Content-Security-Policy", kCsp);
    res.set_content(std::string(a->data), std::string(MimeTypeFor(path)));
  });

  // Bound as registry methods, these arrive through /api/call and its token check. The first
  // captures this, so it must not be called once the bridge is gone.
  cfg_.registry->BindRaw("ShellAnswerDialog", [this](const json& args) { return AnswerDialog(args); });
  cfg_.registry->BindRaw("ShellListFolder", [](const json& args) { return ListFolderCall(args); });
}

void Bridge::Emit(const std::string& event, const json& args) {
  // Listeners always get an argument array: 5 is sent as [5]. The compact dump escapes newlines,
  // so one data line holds the payload; the event name is written raw and must contain none.
  json payload = args.is_array() ? args : json::array({args});
  std::string frame =
      "event: " + event + "\ndata: " + payload.dump(-1, ' ', false, json::error_handler_t::replace) + "\n\n";
  std::lock_guard lock(subsMu_);
  for (auto& s : subs_) {
    std::lock_guard l(s->mu);
    s->frames.push_back(frame);
    s->cv.notify_one();
  }
}

pellmor::Expected<std::vector<std::string>> Bridge::Dialog(DialogKind kind, const std::string& title,
                                                           const std::string& defaultName,
                                                           const std::vector<DialogFilter>& filters) {
  int64_t id;
  {
    std::lock_guard lock(dialogMu_);
    if (stopped_) return std::vector<std::string>{};
    // Only one dialog is open at a time: a new one ends those still waiting, which return no
    // paths.
    for (auto& [waiting, d] : dialogs_) d.answered = true;
    dialogCv_.notify_all();
    id = nextDialog_++;
    // Registered before the event is sent, so even an immediate answer finds its entry.
    dialogs_[id] = {};
  }
  json fl = json::array();
  for (const auto& f : filters) fl.push_back({{"displayName", f.displayName}, {"pattern", f.pattern}});
  Emit("shell:dialog",
       json::array({json{
           {"id", id}, {"kind", KindName(kind)}, {"title", title}, {"defaultName", defaultName}, {"filters", fl}}}));
  std::unique_lock lock(dialogMu_);
  // The lock was free during Emit, so the answer may already be there; the condition is tested
  // before sleeping. Only this thread erases the entry, and a later answer gets "no such dialog".
  dialogCv_.wait_for(lock, kDialogWait, [&] { return dialogs_[id].answered; });
  std::vector<std::string> paths = std::move(dialogs_[id].paths);
  dialogs_.erase(id);
  return paths;
}

CallResult Bridge::AnswerDialog(const json& args) {
  if (!args.is_array() || args.size() != 2 || !args[0].is_number_integer())
    return {false, nullptr, "ShellAnswerDialog: expected (id, path)", {}};
  // The argument is checked in full before the dialog is touched, so a malformed answer leaves it
  // waiting. Null, "" and [] all mean cancelled, and ["/a", ""] keeps only "/a".
  std::vector<std::string> paths;
  const json& p = args[1];
  if (p.is_string()) {
    if (!p.get<std::string>().empty()) paths.push_back(p.get<std::string>());
  } else if (p.is_array()) {
    for (const auto& e : p) {
      if (!e.is_string())
        return {false, nullptr, "ShellAnswerDialog: argument 2 must be string or array of strings", {}};
      if (!e.get<std::string>().empty()) paths.push_back(e.get<std::string>());
    }
  } else if (!p.is_null()) {
    return {false, nullptr, "ShellAnswerDialog: argument 2 must be string or array of strings", {}};
  }
  std::lock_guard lock(dialogMu_);
  auto it = dialogs_.find(args[0].get<int64_t>());
  if (it == dialogs_.end()) return {false, nullptr, "ShellAnswerDialog: no such dialog", {}};
  it->second.answered = true;
  it->second.paths = std::move(paths);
  // All dialogs share one condition variable, so everyone is woken and each checks its own entry.
  dialogCv_.notify_all();
  return {true, nullptr, {}, {}};
}

}  // namespace shell
