// The XML reader module (pellmor-xml.so): the only code that links expat.
#include <expat.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "remote/import/xml_reader.h"

namespace remote {

namespace {

using pellmor::Expected;
using pellmor::Fail;

// Folders nest a few levels in practice; anything deeper is no connection file.
constexpr int kMaxDepth = 64;

// The state that expat hands to each callback as user data. `folders` gets one entry per accepted
// element, the root and plain connections included, so that onEnd can pop without knowing what it
// closes.
struct Reading {
  XML_Parser parser = nullptr;
  std::string error;
  int depth = 0;
  bool rootSeen = false;
  std::vector<std::optional<std::string>> folders;  // per open element: its folder name, if a folder
  MRemoteNGDoc doc;

  // Keeps the first reason, as expat may still make a few callbacks after a stop. XML_FALSE makes
  // the stop final, not a pause.
  void stop(std::string why) {
    if (error.empty()) error = std::move(why);
    XML_StopParser(parser, XML_FALSE);
  }
};

// The parser is created without namespace handling, so a prefix arrives as part of the name:
// "mrng:Connections" becomes "Connections".
std::string localName(std::string_view name) {
  auto colon = name.rfind(':');
  return std::string(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attrs) {
  auto* d = static_cast<Reading*>(data);
  if (++d->depth > kMaxDepth) return d->stop("mRemoteNG 连接文件嵌套超过 " + std::to_string(kMaxDepth) + " 层");
  std::vector<std::pair<std::string, std::string>> a;
  // Expat passes names and values in turn, ended by a null pointer.
  for (size_t i = 0; attrs[i] && attrs[i + 1]; i += 2) a.emplace_back(attrs[i], attrs[i + 1]);
  if (d->depth == 1) {
    if (localName(name) != "Connections") return d->stop("不是 mRemoteNG 连接文件（根元素不是 Connections）");
    d->rootSeen = true;
    d->doc.rootAttrs = std::move(a);
    d->folders.emplace_back();
    return;
  }
  std::optional<std::string> folder;
  if (localName(name) == "Node") {
    MRemoteNGNode n;
    for (const auto& [k, v] : a) {
      if (k == "Name") n.name = v;
      if (k == "Type") n.type = v;
      if (k == "Protocol") n.protocol = v;
      if (k == "Hostname") n.host = v;
      if (k == "Port") n.port = v;
      if (k == "Username") n.user = v;
      if (k == "Password") n.password = v;
    }
    // A container leaves only its name on the stack. A connection copies the names of the
    // containers open around it, outermost first.
    if (n.type == "Container") {
      folder = n.name;
    } else {
      for (const auto& f : d->folders)
        if (f) n.folders.push_back(*f);
      d->doc.nodes.push_back(std::move(n));
    }
  }
  d->folders.push_back(std::move(folder));
}

void XMLCALL onEnd(void* data, const XML_Char*) {
  auto* d = static_cast<Reading*>(data);
  --d->depth;
  // An element refused in onStart was never pushed, yet expat can still report its end if it is an
  // empty tag, so the stack may be empty here.
  if (!d->folders.empty()) d->folders.pop_back();
}

void XMLCALL onText(void* data, const XML_Char* s, int len) {
  auto* d = static_cast<Reading*>(data);
  // Expat may deliver one text in several pieces, hence the append. Depth 1 is text directly
  // inside the root, so text within nodes is ignored.
  if (d->depth == 1) d->doc.rootText.append(s, static_cast<size_t>(len));
}

// A document type could declare entities; connection files never carry one.
void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<Reading*>(data)->stop("mRemoteNG 连接文件不能带文档类型声明（DOCTYPE）");
}

Expected<MRemoteNGDoc> parseMRemoteNG(std::string_view text) {
  Reading d;
  std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> p(XML_ParserCreate(nullptr), XML_ParserFree);
  if (!p) return Fail("内存不足");
  d.parser = p.get();
  XML_SetUserData(p.get(), &d);
  XML_SetElementHandler(p.get(), onStart, onEnd);
  XML_SetCharacterDataHandler(p.get(), onText);
  XML_SetStartDoctypeDeclHandler(p.get(), onDoctype);
  XML_SetParamEntityParsing(p.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  // XML_Parse takes the length as an int, so a larger size must be refused before the cast.
  if (text.size() > static_cast<size_t>(INT32_MAX)) return Fail("mRemoteNG 连接文件过大");
  bool ok = XML_Parse(p.get(), text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK;
  // Comes before the parser's own status: a stop also makes XML_Parse fail, and its general
  // "aborted" message would hide the real reason.
  if (!d.error.empty()) return Fail(d.error);
  if (!ok)
    return Fail("mRemoteNG 连接文件不是有效的 XML（第 " + std::to_string(XML_GetCurrentLineNumber(p.get())) + " 行：" +
                XML_ErrorString(XML_GetErrorCode(p.get())) + "）");
  if (!d.rootSeen) return Fail("不是 mRemoteNG 连接文件（根元素不是 Connections）");
  // A member is not moved implicitly on return; without std::move the whole document would be
  // copied.
  return std::move(d.doc);
}

constexpr PellmorXmlModule kModule{kXmlModuleAbi, parseMRemoteNG};

}  // namespace

}  // namespace remote

// C linkage keeps the symbol name plain, so it can be looked up by that name. The table is a
// constant inside the module: callers do not free it, and it is valid only while the module stays
// loaded.
extern "C" __attribute__((visibility("default"))) const PellmorXmlModule* pellmor_xml_module() {
  return &remote::kModule;
}
