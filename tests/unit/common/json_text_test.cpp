// JSON text written by hand must read back as the same value nlohmann would produce.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/json_text.h"
#include "store/connections.h"

namespace {

using nlohmann::json;

TEST(JsonText, ValidStringsRoundTripAndBrokenUtf8IsReplaced) {
  const std::string valid[] = {"plain", "引号\"与\\反斜杠", "ctl\x01\x1f\n\r\t\b\f", "emoji \xF0\x9F\x98\x80",
                               std::string("nul\0in", 6)};
  for (const auto& s : valid) {
    std::string out;
    pellmor::AppendJsonString(out, s);
    EXPECT_EQ(json::parse(out).get<std::string>(), s) << out;
  }
  const std::string broken[] = {"bad \xFF\xFE tail", "cut \xE4\xB8", "overlong \xC0\xAF", "surrogate \xED\xA0\x80"};
  for (const auto& s : broken) {
    std::string out;
    pellmor::AppendJsonString(out, s);
    std::string back = json::parse(out).get<std::string>();  // valid JSON whatever the bytes were
    EXPECT_NE(back.find("\xEF\xBF\xBD"), std::string::npos) << out;
    EXPECT_EQ(back.substr(0, 3), s.substr(0, 3));
  }
}

TEST(JsonText, RecordTextMatchesItsToJson) {
  store::Connection c;
  c.ID = 7;
  c.Name = "库 \"A\"";
  c.Port = 22;
  c.RdpClipboard = true;
  c.Password = "p\xFFw";
  std::string text;
  store::AppendJson(text, c);
  EXPECT_EQ(json::parse(text), json::parse(json(c).dump(-1, ' ', false, json::error_handler_t::replace)));
}

}  // namespace
