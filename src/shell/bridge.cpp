#include "shell/bridge.h"

#include <httplib.h>

#include <chrono>

#include "platform/random.h"
#include "shell/assets.h"
#include "shell/folders.h"

namespace shell {

using nlohmann::json;
using pellmor::Fail;

namespace {

constexpr const char* kCsp =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
    "connect-src 'self'; font-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
constexpr auto kDialogWait = std::chrono::minutes(10);
constexpr auto kStreamPing = std::chrono::seconds(15);

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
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
  return "openFile";
}

void SetSecurityHeaders(httplib::Response& res) {
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("Cache-Control", "no-store");
}

}  // namespace

Bridge::Bridge(Config config) : cfg_(std::move(config)) {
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
  for (size_t i = 0; i < token_.size(); ++i)
    diff |= static_cast<unsigned char>(token_[i] ^ (i < given.size() ? given[i] : 0));
  return diff == 0;
}

std::string Bridge::PageUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/#token=" + token_; }

pellmor::Status Bridge::Start() {
  server_ = std::make_unique<httplib::Server>();
  // A slow method or an open event stream holds one worker; keep plenty so others never wait.
  server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
  server_->set_payload_max_length(kMaxBodyBytes);
  // Headers and body go out in separate writes; without this a kept-alive connection waits on
  // the peer's delayed acknowledgement before the body leaves.
  server_->set_tcp_nodelay(true);
  server_->set_keep_alive_max_count(1000000);
  // Idle kept-alive connections are dropped after 2 s: the server waits that long for them when it stops.
  server_->set_keep_alive_timeout(2);
  Routes();
  if (cfg_.port > 0) {
    if (!server_->bind_to_port("127.0.0.1", cfg_.port))
      return Fail("bridge: cannot bind 127.0.0.1:" + std::to_string(cfg_.port));
    port_ = cfg_.port;
  } else {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return Fail("bridge: cannot bind 127.0.0.1");
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  return {};
}

void Bridge::Stop() {
  {
    std::lock_guard lock(subsMu_);
    for (auto& s : subs_) {
      std::lock_guard l(s->mu);
      s->closed = true;
      s->cv.notify_all();
    }
  }
  {
    std::lock_guard lock(dialogMu_);
    for (auto& [id, d] : dialogs_) d.answered = true;
    dialogCv_.notify_all();
  }
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

void Bridge::Routes() {
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    SetSecurityHeaders(res);
    if (!HostAllowed(req.get_header_value("Host"))) {
      res.status = 403;
      res.set_content("forbidden", "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server_->Post("/api/call", [this](const httplib::Request& req, httplib::Response& res) {
    if (!TokenMatches(req.get_header_value("X-Pellmor-Token"))) {
      res.status = 403;
      res.set_content("forbidden", "text/plain");
      return;
    }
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
      out = json{{"ok", false}, {"error", r.error}}.dump(-1, ' ', false, json::error_handler_t::replace);
    } else {
      // Written by hand so a large result is never copied into a second tree.
      out = R"({"ok":true,"result":)";
      out += r.resultText.empty() ? r.result.dump(-1, ' ', false, json::error_handler_t::replace) : r.resultText;
      out += '}';
    }
    res.set_content(std::move(out), "application/json");
  });

  server_->Get("/api/events", [this](const httplib::Request& req, httplib::Response& res) {
    if (!TokenMatches(req.get_param_value("token"))) {
      res.status = 403;
      res.set_content("forbidden", "text/plain");
      return;
    }
    auto sub = std::make_shared<Subscriber>();
    {
      std::lock_guard lock(subsMu_);
      subs_.push_back(sub);
    }
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, sub, lastPing = std::chrono::steady_clock::now(), first = true](size_t,
                                                                               httplib::DataSink& sink) mutable {
          if (first) {
            first = false;
            static const std::string hello = ": connected\n\n";
            if (!sink.write(hello.data(), hello.size())) return false;
            if (!streamSeen_.exchange(true) && cfg_.onFirstEventStream) cfg_.onFirstEventStream();
          }
          std::deque<std::string> frames;
          {
            std::unique_lock lock(sub->mu);
            sub->cv.wait_for(lock, std::chrono::seconds(1), [&] { return sub->closed || !sub->frames.empty(); });
            if (sub->closed) return false;
            frames.swap(sub->frames);
          }
          for (const auto& f : frames)
            if (!sink.write(f.data(), f.size())) return false;
          auto now = std::chrono::steady_clock::now();
          if (frames.empty() && now - lastPing >= kStreamPing) {
            lastPing = now;
            static const std::string ping = ": ping\n\n";
            if (!sink.write(ping.data(), ping.size())) return false;
          }
          return true;
        },
        [this, sub](bool) {
          std::lock_guard lock(subsMu_);
          subs_.remove(sub);
        });
  });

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

  cfg_.registry->BindRaw("ShellAnswerDialog", [this](const json& args) { return AnswerDialog(args); });
  cfg_.registry->BindRaw("ShellListFolder", [](const json& args) { return ListFolderCall(args); });
}

void Bridge::Emit(const std::string& event, const json& args) {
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
    id = nextDialog_++;
    dialogs_[id] = {};
  }
  json fl = json::array();
  for (const auto& f : filters) fl.push_back({{"displayName", f.displayName}, {"pattern", f.pattern}});
  Emit("shell:dialog",
       json::array({json{
           {"id", id}, {"kind", KindName(kind)}, {"title", title}, {"defaultName", defaultName}, {"filters", fl}}}));
  std::unique_lock lock(dialogMu_);
  dialogCv_.wait_for(lock, kDialogWait, [&] { return dialogs_[id].answered; });
  std::vector<std::string> paths = std::move(dialogs_[id].paths);
  dialogs_.erase(id);
  return paths;
}

CallResult Bridge::AnswerDialog(const json& args) {
  if (!args.is_array() || args.size() != 2 || !args[0].is_number_integer())
    return {false, nullptr, "ShellAnswerDialog: expected (id, path)", {}};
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
  dialogCv_.notify_all();
  return {true, nullptr, {}, {}};
}

}  // namespace shell
