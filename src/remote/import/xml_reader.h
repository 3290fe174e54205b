#pragma once
// The XML parser (expat) of the one import that reads XML, mRemoteNG's connection files, lives in
// a module of its own (xml_reader/, built as pellmor-xml.so): linked in, it is one more library
// mapped and relocated in every start, for an import few users ever run. The module is opened on
// the first such import and reached through the one table below; it answers the file's elements as
// the import needs them and says in the user's words why a file is refused.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/expected.h"

namespace remote {

// Raised whenever the table or the records below change shape: a module of another build is refused.
inline constexpr unsigned kXmlModuleAbi = 1;
inline constexpr const char* kXmlModuleName = "pellmor-xml.so";

// A Node element that is no folder (Type="Container"), with the names of the folders around it.
struct MRemoteNGNode {
  std::string name, type, protocol, host, port, user, password;
  std::vector<std::string> folders;
};

// The root element Connections: its attributes, its own text (the whole file, encrypted, when
// FullFileEncryption is set) and the connections in document order.
struct MRemoteNGDoc {
  std::vector<std::pair<std::string, std::string>> rootAttrs;
  std::string rootText;
  std::vector<MRemoteNGNode> nodes;

  [[nodiscard]] std::string rootAttr(std::string_view key) const {
    for (const auto& [k, v] : rootAttrs)
      if (k == key) return v;
    return "";
  }
};

}  // namespace remote

struct PellmorXmlModule {
  unsigned abi;  // kXmlModuleAbi of the module's build
  // Refuses a document type declaration, nesting deeper than 64 elements, a root other than
  // Connections and malformed XML (with its line).
  pellmor::Expected<remote::MRemoteNGDoc> (*parseMRemoteNG)(std::string_view text);
};

// The module's one exported symbol. Test programs link the reader in, and the program then uses
// that copy instead of opening the module (a weak reference: null in the program itself).
extern "C" const PellmorXmlModule* pellmor_xml_module();

namespace remote {

// The reader, the module opened on the first call (thread-safe, once); an error (in the user's
// words, naming the import) when the module is missing, does not load or is of another build.
[[nodiscard]] pellmor::Expected<const PellmorXmlModule*> XmlReader();

}  // namespace remote
