#pragma once
// Remote-desktop connection files (.rdp), the client's direct arguments and the window geometry
// they ask for.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"

namespace remote {

using pellmor::Expected;

// What a remote-desktop launch needs from a connection record and the settings.
struct RdpOptions {
  std::string Name;
  std::string Host;
  std::string Username;
  int64_t Port = 0;
  std::string RdpMode;  // "window", "fullscreen", "multimon"
  int64_t RdpWidth = 0;
  int64_t RdpHeight = 0;
  int64_t RdpColor = 0;
  bool RdpClipboard = false;
  bool RdpDrives = false;
  bool RdpPrinters = false;
  bool RdpSmartCards = false;
  int64_t RdpAudio = 0;
  bool RdpMic = false;
  std::string LaunchMode;  // "file" or "legacy"
};

// "file", "new" and "rdp" give "file"; everything else "legacy".
[[nodiscard]] std::string NormalizeLaunchMode(std::string_view mode);

struct WorkArea {
  int64_t Left = 0, Top = 0, Width = 0, Height = 0;
};
// The window frame around the client area: pad width and height, and the side frame.
struct NonClientPad {
  int64_t Width = 0, Height = 0, Frame = 0;
};
struct RdpPlacement {
  int64_t Width = 0, Height = 0;
  std::string WinPos;  // the winposstr value
};

// The primary monitor's work area; 0,0,1920×1080 when it cannot be learned.
[[nodiscard]] WorkArea primaryWorkArea();
[[nodiscard]] NonClientPad rdpNonClientPad();
// Client size for a requested size (≤ 0: 1600×900) that fits the work area, and the window
// position text that puts it at the top left.
[[nodiscard]] RdpPlacement rdpWindowPlacement(int64_t w, int64_t h, const WorkArea& work, const NonClientPad& pad);
[[nodiscard]] RdpPlacement rdpWindowPlacement(int64_t w, int64_t h);

// The 51 lines of the file for the options (its launch mode plays no part): the file content.
[[nodiscard]] std::string buildRDP(const RdpOptions& o, const WorkArea& work, const NonClientPad& pad);
// Writes "<folder>/<sanitised stem>.rdp" (never holding the password) and answers its path.
[[nodiscard]] Expected<std::string> WriteRDPFile(const std::string& folder, const std::string& stem,
                                                 const RdpOptions& o);

// The client's arguments for a start without a file: "/v:host[:port]", then "/multimon", "/f"
// or "/w:" and "/h:".
[[nodiscard]] std::vector<std::string> mstscDirectArgs(const std::string& host, int64_t port, const RdpOptions& o);
// The record's resource choices as the client's own options, for every start: the client reads
// neither the default profile nor, reliably, these lines of a file. "+clipboard" or
// "-clipboard" (it shares the clipboard unless told), "/drives", "/printer", "/smartcard",
// audio "/sound" (here), "/audio-mode:1" (on the remote computer) or "/audio-mode:2" (nowhere),
// "/microphone".
[[nodiscard]] std::vector<std::string> rdpResourceArgs(const RdpOptions& o);

}  // namespace remote
