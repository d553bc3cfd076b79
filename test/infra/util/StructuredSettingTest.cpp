// Tests of JSON-valued settings: syntax errors, lenient and strict mapping, JSON text and defaults.
#include "infra/util/StructuredSetting.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace norda;

namespace {

struct Endpoint {
   std::string host = "localhost";
   int64_t port = 0;
};

}

template <>
struct norda::json::ValueIO<Endpoint> {
   template <class E>
   static void fields(IO& io, E& endpoint) {
      io.field("host", endpoint.host, Optional);
      io.field("port", endpoint.port, Optional);
   }
   static void input(IO& io, Endpoint& endpoint) {
      io.expectObject();
      io.enterObject();
      fields(io, endpoint);
      io.leaveObject();
   }
   static void output(IO& io, const Endpoint& endpoint) {
      auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
      auto copy = endpoint;
      fields(io, copy);
      io.getWriter().endObject(state);
   }
};

namespace {

SettingValue text(const char* value, SettingProvenance provenance = SettingProvenance::ConfigFile) {
   return SettingValue(std::string(value), provenance, "");
}

class StructuredSettingTest : public testing::Test {
   protected:
   void TearDown() override { GlobalSettings::initializeSettings({}, false, false); }

   StructuredSetting<Endpoint> endpoint{SettingOptions::Public, "test_structured_endpoint", "A test setting.",
      Endpoint{"db.example", 5432}};
   StructuredSetting<Endpoint> strictEndpoint{SettingOptions::StrictStructure, "test_structured_strict",
      "A test setting.", Endpoint{}};
};

TEST_F(StructuredSettingTest, ShowsItsValueAsJSON) {
   EXPECT_EQ(endpoint.toString(), R"({"host": "db.example", "port": 5432})");
   EXPECT_EQ(endpoint.toJSON(), endpoint.toString());
   EXPECT_EQ(endpoint.anyToJSON(std::any(Endpoint{"x", 1})), R"({"host": "x", "port": 1})");
   EXPECT_THROW(endpoint.anyToString(std::any(1)), std::bad_any_cast);
}

TEST_F(StructuredSettingTest, SyntaxErrorIsCritical) {
   auto result = endpoint.interpretAny(text("{"));
   ASSERT_FALSE(result.isSuccess());
   EXPECT_TRUE(result.critical);
   EXPECT_TRUE(std::string(result.message->original()).starts_with("Failed to interpret setting as JSON: "))
      << result.message->original();
}

TEST_F(StructuredSettingTest, EmptyTextMapsAnEmptyObject) {
   auto result = endpoint.interpret(text(""));
   ASSERT_TRUE(result.isSuccess());
   EXPECT_EQ(result.value.host, "localhost");
   EXPECT_EQ(result.value.port, 0);
}

TEST_F(StructuredSettingTest, UnknownMemberIsIgnoredOnlyWhenLenient) {
   const char* withExtra = R"({"host": "a", "colour": "red"})";
   auto lenient = endpoint.interpret(text(withExtra));
   ASSERT_TRUE(lenient.isSuccess());
   EXPECT_EQ(lenient.value.host, "a");

   auto byOption = strictEndpoint.interpret(text(withExtra));
   ASSERT_FALSE(byOption.isSuccess());
   EXPECT_FALSE(byOption.critical);
   EXPECT_STREQ(byOption.message->original(), "Got an unexpected key 'colour', supported keys are 'host', 'port'.");

   GlobalSettings::initializeSettings({}, true, false);
   auto byRegistry = endpoint.interpret(text(withExtra));
   ASSERT_FALSE(byRegistry.isSuccess());
   EXPECT_FALSE(byRegistry.critical);
}

TEST_F(StructuredSettingTest, NodeValuesAreMappedDirectly) {
   auto node = std::make_shared<JSONNode>(JSONNode::Object);
   node->firstChild = std::make_unique<JSONNode>(JSONNode::Number, "80");
   node->firstChild->key = "port";
   EXPECT_TRUE(endpoint.setFromValue(SettingValue(node, SettingProvenance::ConfigFile, "/etc/a.json")).isSuccess());
   EXPECT_EQ(endpoint.get().port, 80);
   EXPECT_EQ(endpoint.get().host, "localhost");
   endpoint.resetToDefault();
   EXPECT_EQ(endpoint.get().port, 5432);
}

TEST_F(StructuredSettingTest, StartupValueBecomesTheDefault) {
   auto results = GlobalSettings::initializeSettings(
      {{"test-structured-endpoint", text(R"({"host": "b", "port": 1})")}}, false, false);
   EXPECT_TRUE(results.empty());
   EXPECT_EQ(endpoint.get().host, "b");
   endpoint.setAnyValue(std::any(Endpoint{"c", 2}));
   endpoint.resetToDefault();
   EXPECT_EQ(endpoint.get().host, "b");
   EXPECT_EQ(endpoint.getDefaultValue().port, 1);
}

TEST_F(StructuredSettingTest, SyntaxErrorFromAFileIsCriticalAtStartup) {
   auto results = GlobalSettings::initializeSettings({{"test_structured_endpoint", text("{")}}, false, false);
   ASSERT_EQ(results.size(), 1u);
   EXPECT_EQ(results[0].type, SettingInitializationResultType::Critical);
   EXPECT_EQ(endpoint.get().host, "db.example");
}

}
