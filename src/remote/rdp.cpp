#include "remote/rdp.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/text.h"
#include "platform/display.h"
#include "platform/files.h"
#include "remote/session.h"

namespace remote {

std::string NormalizeLaunchMode(std::string_view mode) {
  std::string m = pellmor::ToLowerAscii(pellmor::Trim(mode));
  return m == "file" || m == "new" || m == "rdp" ? "file" : "legacy";
}

WorkArea primaryWorkArea() {
  auto r = platform::DesktopWorkArea();
  if (!r) return {0, 0, 1920, 1080};
  return {r->Left, r->Top, r->Width, r->Height};
}

// No window system metric exists here; these are the usual desktop frame sizes (an 8-pixel side
// frame and a caption bar), which is also what the client's own window needs around its area.
NonClientPad rdpNonClientPad() {
  const int64_t sizeFrame = 4, paddedBorder = 4, caption = 23;
  int64_t fx = std::max<int64_t>(sizeFrame + paddedBorder, 7);
  return {2 * fx + 2, std::max<int64_t>(caption + 2 * (sizeFrame + paddedBorder) + 2, 42), fx};
}

RdpPlacement rdpWindowPlacement(int64_t w, int64_t h, const WorkArea& work, const NonClientPad& pad) {
  int64_t rw = w > 0 ? w : 1600, rh = h > 0 ? h : 900;
  int64_t availW = work.Width - pad.Width;
  if (availW < 640) availW = rw;
  int64_t availH = work.Height - pad.Height;
  if (availH < 480) availH = rh;
  int64_t cw = std::min(rw, availW), ch = std::min(rh, availH);
  int64_t x = work.Left - std::max<int64_t>(pad.Frame, 16), y = work.Top;
  return {cw, ch, fmt::format("0,1,{},{},{},{}", x, y, x + pad.Width + cw, ch + pad.Height + y)};
}

RdpPlacement rdpWindowPlacement(int64_t w, int64_t h) {
  return rdpWindowPlacement(w, h, primaryWorkArea(), rdpNonClientPad());
}

std::string buildRDP(const RdpOptions& o, const WorkArea& work, const NonClientPad& pad) {
  int64_t port = o.Port < 1 ? 3389 : o.Port;
  std::string host = OneLine(o.Host);
  std::string address = port == 3389 ? host : fmt::format("{}:{}", host, port);
  int64_t w = o.RdpWidth > 0 ? o.RdpWidth : 1600, h = o.RdpHeight > 0 ? o.RdpHeight : 900;
  int screenMode = 2, multimon = 0;
  std::string winpos = "0,1,100,100,1700,1000";
  if (o.RdpMode == "multimon") {
    multimon = 1;
  } else if (o.RdpMode != "fullscreen") {
    screenMode = 1;
    RdpPlacement p = rdpWindowPlacement(w, h, work, pad);
    w = p.Width;
    h = p.Height;
    winpos = p.WinPos;
  }
  auto b = [](bool v) { return v ? 1 : 0; };
  std::string s;
  auto line = [&](std::string_view key, const auto& value) { s += fmt::format("{}{}\n", key, value); };
  line("screen mode id:i:", screenMode);
  line("use multimon:i:", multimon);
  line("desktopwidth:i:", w);
  line("desktopheight:i:", h);
  line("session bpp:i:", o.RdpColor > 0 ? o.RdpColor : 32);
  line("winposstr:s:", winpos);
  line("compression:i:", 0);
  line("keyboardhook:i:", 2);
  line("audiocapturemode:i:", b(o.RdpMic));
  line("videoplaybackmode:i:", 1);
  line("connection type:i:", 6);
  line("networkautodetect:i:", 0);
  line("bandwidthautodetect:i:", 0);
  line("displayconnectionbar:i:", 1);
  line("enableworkspacereconnect:i:", 0);
  line("disable wallpaper:i:", 0);
  line("allow font smoothing:i:", 1);
  line("allow desktop composition:i:", 1);
  line("disable full window drag:i:", 0);
  line("disable menu anims:i:", 0);
  line("disable themes:i:", 0);
  line("disable cursor setting:i:", 0);
  line("bitmapcachepersistenable:i:", 1);
  line("full address:s:", address);
  line("audiomode:i:", o.RdpAudio >= 0 && o.RdpAudio <= 2 ? o.RdpAudio : 0);
  line("redirectprinters:i:", b(o.RdpPrinters));
  line("redirectcomports:i:", 0);
  line("redirectsmartcards:i:", b(o.RdpSmartCards));
  line("redirectclipboard:i:", b(o.RdpClipboard));
  line("redirectposdevices:i:", 0);
  line("drivestoredirect:s:", o.RdpDrives ? "*" : "");
  line("autoreconnection enabled:i:", 1);
  line("authentication level:i:", 2);
  line("prompt for credentials:i:", 0);
  line("negotiate security layer:i:", 1);
  line("remoteapplicationmode:i:", 0);
  line("alternate shell:s:", "");
  line("shell working directory:s:", "");
  line("gatewayhostname:s:", "");
  line("gatewayusagemethod:i:", 4);
  line("gatewaycredentialssource:i:", 4);
  line("gatewayprofileusagemethod:i:", 0);
  line("promptcredentialonce:i:", 0);
  line("gatewaybrokeringtype:i:", 0);
  line("use redirection server name:i:", 0);
  line("rdgiskdcproxy:i:", 0);
  line("kdcproxyname:s:", "");
  line("username:s:", OneLine(o.Username));
  line("enablecredsspsupport:i:", 1);
  line("smart sizing:i:", 0);
  line("dynamic resolution:i:", 1);
  return s;
}

Expected<std::string> WriteRDPFile(const std::string& folder, const std::string& stem, const RdpOptions& o) {
  if (auto st = platform::MakeDirs(folder, 0755); !st) return tl::unexpected(st.error());
  std::string path = platform::JoinPath(folder, remote::sanitizeFileName(stem) + ".rdp");
  if (auto st = platform::WriteFileAtomic(path, buildRDP(o, primaryWorkArea(), rdpNonClientPad()), 0644); !st)
    return tl::unexpected(st.error());
  return path;
}

std::vector<std::string> mstscDirectArgs(const std::string& host, int64_t port, const RdpOptions& o) {
  std::vector<std::string> args{port > 0 && port != 3389 ? fmt::format("/v:{}:{}", host, port) : "/v:" + host};
  if (o.RdpMode == "multimon") {
    args.push_back("/multimon");
  } else if (o.RdpMode == "fullscreen") {
    args.push_back("/f");
  } else {
    args.push_back(fmt::format("/w:{}", o.RdpWidth > 0 ? o.RdpWidth : 1600));
    args.push_back(fmt::format("/h:{}", o.RdpHeight > 0 ? o.RdpHeight : 900));
  }
  return args;
}

std::vector<std::string> rdpResourceArgs(const RdpOptions& o) {
  std::vector<std::string> args{o.RdpClipboard ? "+clipboard" : "-clipboard"};
  if (o.RdpDrives) args.push_back("/drives");
  if (o.RdpPrinters) args.push_back("/printer");
  if (o.RdpSmartCards) args.push_back("/smartcard");
  args.push_back(o.RdpAudio == 1 ? "/audio-mode:1" : o.RdpAudio == 2 ? "/audio-mode:2" : "/sound");
  if (o.RdpMic) args.push_back("/microphone");
  return args;
}

}  // namespace remote
