// Binding by name: typed arguments, results, and the errors the page sees.
#include <gtest/gtest.h>

#include "shell/registry.h"

namespace {

using nlohmann::json;
using pellmor::Expected;
using pellmor::Status;

struct Rec {
  std::string name;
  int64_t n = 0;
};
void to_json(json& j, const Rec& r) { j = json{{"name", r.name}, {"n", r.n}}; }
void from_json(const json& j, Rec& r) {
  r.name = j.value("name", "");
  r.n = j.value("n", int64_t{0});
}

struct Target {
  std::string Echo(std::string s) { return s; }
  int64_t Add(int64_t a, int b) { return a + b; }
  double Scale(float f) { return f * 2.0; }
  Status Fails() { return pellmor::Fail("数据库未就绪"); }
  Expected<Rec> Make(Rec r) { return Rec{r.name + "!", r.n * 2}; }
  Expected<std::vector<Rec>> Many(std::vector<int64_t> ids) {
    std::vector<Rec> out;
    for (auto id : ids) out.push_back({"r", id});
    return out;
  }
  void Nothing(bool) {}
  std::string Tail(std::string a, std::optional<std::string> b) { return a + (b ? "+" + *b : "-"); }
  std::string Throws() { throw std::runtime_error("boom"); }
};

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reg.Bind("Echo", &t, &Target::Echo);
    reg.Bind("Add", &t, &Target::Add);
    reg.Bind("Scale", &t, &Target::Scale);
    reg.Bind("Fails", &t, &Target::Fails);
    reg.Bind("Make", &t, &Target::Make);
    reg.Bind("Many", &t, &Target::Many);
    reg.Bind("Nothing", &t, &Target::Nothing);
    reg.Bind("Tail", &t, &Target::Tail);
    reg.Bind("Throws", &t, &Target::Throws);
  }
  Target t;
  shell::Registry reg;
};

TEST_F(RegistryTest, ResultsAreSerialised) {
  EXPECT_EQ(reg.Call("Echo", json::array({"你好"})).result, "你好");
  EXPECT_EQ(reg.Call("Add", json::array({40, 2})).result, 42);
  EXPECT_EQ(reg.Call("Add", json::array({40, 2.0})).result, 42) << "JavaScript numbers with integral value";
  EXPECT_EQ(reg.Call("Add", json::array({-9223372036854775808.0, 0})).result, INT64_MIN) << "-2^63 fits exactly";
  EXPECT_EQ(reg.Call("Scale", json::array({1.5})).result, 3.0);
  auto made = reg.Call("Make", json::array({json{{"name", "a"}, {"n", 2}}}));
  EXPECT_TRUE(made.ok);
  EXPECT_EQ(made.result, (json{{"name", "a!"}, {"n", 4}}));
  EXPECT_EQ(reg.Call("Many", json::array({json::array({1, 2})})).result.size(), 2u);
  auto nothing = reg.Call("Nothing", json::array({true}));
  EXPECT_TRUE(nothing.ok);
  EXPECT_TRUE(nothing.result.is_null());
  // A trailing optional argument may be left out or sent as null.
  EXPECT_EQ(reg.Call("Tail", json::array({"a"})).result, "a-");
  EXPECT_EQ(reg.Call("Tail", json::array({"a", nullptr})).result, "a-");
  EXPECT_EQ(reg.Call("Tail", json::array({"a", "b"})).result, "a+b");
  auto fails = reg.Call("Fails", json::array());
  EXPECT_FALSE(fails.ok);
  EXPECT_EQ(fails.error, "数据库未就绪");
}

TEST_F(RegistryTest, BadCallsAnswerWithPositionAndType) {
  struct Case {
    const char* method;
    json args;
    const char* error;
  };
  const Case cases[] = {
      {"Nope", json::array(), "unknown method: Nope"},
      {"Echo", json::array(), "Echo: expected 1 argument(s), got 0"},
      {"Echo", json::array({1}), "Echo: argument 1 must be string"},
      {"Echo", json::object(), "Echo: arguments must be an array"},
      {"Add", json::array({1, "2"}), "Add: argument 2 must be integer"},
      {"Add", json::array({1, 2.5}), "Add: argument 2 must be integer"},
      {"Add", json::array({1, 1e12}), "Add: argument 2 must be integer"},
      // Out of range for the parameter: refused before any cast.
      {"Add", json::array({1e300, 1}), "Add: argument 1 must be integer"},
      {"Add", json::array({-1e300, 1}), "Add: argument 1 must be integer"},
      {"Add", json::array({9223372036854775808.0, 1}), "Add: argument 1 must be integer"},
      {"Add", json::array({1, 2147483648.0}), "Add: argument 2 must be integer"},
      {"Add", json::array({1, -2147483649.0}), "Add: argument 2 must be integer"},
      {"Scale", json::array({1e300}), "Scale: argument 1 must be number"},
      {"Add", json::array({nullptr, 1}), "Add: argument 1 must be integer"},
      {"Make", json::array({"x"}), "Make: argument 1 must be object"},
      {"Make", json::array({json{{"name", 5}}}), "Make: argument 1 must be object"},
      {"Many", json::array({json::array({"a"})}), "Many: argument 1 must be array"},
      {"Nothing", json::array({1}), "Nothing: argument 1 must be boolean"},
      {"Throws", json::array(), "Throws: internal error: boom"},
      {"Tail", json::array(), "Tail: expected 1 to 2 argument(s), got 0"},
      {"Tail", json::array({"a", "b", "c"}), "Tail: expected 1 to 2 argument(s), got 3"},
      {"Tail", json::array({"a", 2}), "Tail: argument 2 must be string or null"},
  };
  for (const auto& c : cases) {
    auto r = reg.Call(c.method, c.args);
    EXPECT_FALSE(r.ok) << c.method << " " << c.args.dump();
    EXPECT_EQ(r.error, c.error) << c.args.dump();
  }
}

}  // namespace
