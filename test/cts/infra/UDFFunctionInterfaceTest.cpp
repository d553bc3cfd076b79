// Tests of a user-defined function interface's JSON form (omitted empty names and defaults, the
// always present entry lists, appending reads, the required members) and its signature equality.
#include "cts/infra/UDFFunctionInterface.hpp"

#include "cts/infra/CatalogJSON.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONReader.hpp"
#include "infra/util/LeanStringStream.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace norda {
namespace {

const Type integer(TypeTag::Integer, false);
const Type text(TypeTag::Varchar, true, 20);

std::string write(const UDFFunctionInterface& value) {
   LeanStringStream<256> stream;
   JSONDocWriter writer(stream, JSONWriter::AllowOverride::Yes, JSONWriter::Style::SingleLine);
   {
      json::IO io(writer, nullptr, 0);
      json::ValueIO<UDFFunctionInterface>::output(io, value);
   }
   return stream.str();
}

void read(const std::string& text, UDFFunctionInterface& value) {
   std::unique_ptr<JSONNode> root = JSONReader::parse(text);
   JSONNode* cursor = root.get();
   json::IO io(&cursor, nullptr, true);
   json::ValueIO<UDFFunctionInterface>::input(io, value);
}

std::string readError(const std::string& text) {
   UDFFunctionInterface value;
   try {
      read(text, value);
   } catch (const JSONException& error) {
      return error.what();
   }
   return "";
}

UDFFunctionInterface tableFunction() {
   UDFFunctionInterface value{"pairs", {"", integer, "", {{"k", integer}, {"v", text}}}, {}, FunctionBehavior::Stable, true};
   value.arguments.push_back({"n", integer, "10", {}});
   value.arguments.push_back({"", text, "", {}});
   return value;
}

TEST(UDFFunctionInterface, UnnamedParametersWithoutDefaultsWriteOnlyTypeAndEntries) {
   const UDFFunctionInterface value{"f", {"", integer, "", {}}, {{"", text, "", {}}}, FunctionBehavior::Immutable, false};
   const std::string expected = R"({"functionName": "f", "resultType": {"type": ["Integer"], "entries": []}, )"
                                R"("arguments": [{"type": ["Varchar", 20, "nullable"], "entries": []}], "behavior": "immutable", "strict": false})";
   EXPECT_EQ(write(value), expected);
   UDFFunctionInterface back;
   read(expected, back);
   EXPECT_EQ(write(back), expected);
}

TEST(UDFFunctionInterface, NamesDefaultsAndEntriesSurviveAWriteAndARead) {
   const UDFFunctionInterface value = tableFunction();
   const std::string text = write(value);
   EXPECT_NE(text.find(R"({"name": "n", "type": ["Integer"], "defaultValue": "10", "entries": []})"), std::string::npos) << text;
   EXPECT_NE(text.find(R"("entries": [{"name": "k", "type": ["Integer"]}, {"name": "v", "type": ["Varchar", 20, "nullable"]}])"),
      std::string::npos)
      << text;
   UDFFunctionInterface back;
   read(text, back);
   EXPECT_EQ(back.functionName, "pairs");
   EXPECT_EQ(back.arguments[0].defaultValue, "10");
   EXPECT_TRUE(back.strict);
   EXPECT_EQ(back, value);
   EXPECT_EQ(write(back), text);
}

TEST(UDFFunctionInterface, ReadingClearsAbsentNamesAndAppendsArguments) {
   UDFFunctionInterface value = tableFunction();
   value.resultType.name = "stale";
   value.resultType.defaultValue = "stale";
   read(R"({"functionName": "g", "resultType": {"type": ["Integer"], "entries": []}, )"
        R"("arguments": [{"name": "x", "type": ["Integer"], "entries": []}], "behavior": "volatile", "strict": false})",
      value);
   EXPECT_EQ(value.resultType.name, "");
   EXPECT_EQ(value.resultType.defaultValue, "");
   // The two arguments held before, then the one read; the result's entries were appended to as well.
   ASSERT_EQ(value.arguments.size(), 3u);
   EXPECT_EQ(value.arguments[0].name, "n");
   EXPECT_EQ(value.arguments[2].name, "x");
   EXPECT_EQ(value.resultType.entries.size(), 2u);
   EXPECT_EQ(value.behavior, FunctionBehavior::Volatile);
}

TEST(UDFFunctionInterface, MissingMembersAndUnknownBehaviorsAreRefused) {
   const std::string result = R"("resultType": {"type": ["Integer"], "entries": []})";
   struct Case {
      std::string text;
      std::string error;
   };
   for (const Case& c : {
           Case{R"({)" + result + R"(, "arguments": [], "behavior": "stable", "strict": true})", "The required key 'functionName' is missing"},
           Case{R"({"functionName": "f", "arguments": [], "behavior": "stable", "strict": true})", "The required key 'resultType' is missing"},
           Case{R"({"functionName": "f", )" + result + R"(, "behavior": "stable", "strict": true})", "The required key 'arguments' is missing"},
           Case{R"({"functionName": "f", )" + result + R"(, "arguments": [], "strict": true})", "The required key 'behavior' is missing"},
           Case{R"({"functionName": "f", )" + result + R"(, "arguments": [], "behavior": "stable"})", "The required key 'strict' is missing"},
           Case{R"({"functionName": "f", )" + result + R"(, "arguments": [], "behavior": "pure", "strict": true})", "unknown enum value 'pure'"},
           Case{R"({"functionName": "f", "resultType": {"type": ["Integer"]}, "arguments": [], "behavior": "stable", "strict": true})",
              "The required key 'entries' is missing"},
           Case{R"({"functionName": "f", "resultType": {"entries": []}, "arguments": [], "behavior": "stable", "strict": true})",
              "The required key 'type' is missing"},
           Case{R"({"functionName": "f", "resultType": {"type": ["Integer"], "entries": [{"type": ["Integer"]}]}, "arguments": [], )"
                R"("behavior": "stable", "strict": true})",
              "The required key 'name' is missing"},
        }) {
      EXPECT_EQ(readError(c.text), c.error) << c.text;
   }
}

TEST(UDFFunctionInterface, EqualityIgnoresTheFunctionNameAndDefaults) {
   const UDFFunctionInterface base = tableFunction();
   struct Case {
      const char* change;
      std::function<void(UDFFunctionInterface&)> apply;
      bool equal;
   };
   for (const Case& c : std::initializer_list<Case>{
           {"function name", [](UDFFunctionInterface& f) { f.functionName = "other"; }, true},
           {"argument default", [](UDFFunctionInterface& f) { f.arguments[0].defaultValue = ""; }, true},
           {"behavior", [](UDFFunctionInterface& f) { f.behavior = FunctionBehavior::Volatile; }, false},
           {"strict", [](UDFFunctionInterface& f) { f.strict = false; }, false},
           {"argument name", [](UDFFunctionInterface& f) { f.arguments[0].name = "m"; }, false},
           {"argument type", [](UDFFunctionInterface& f) { f.arguments[1].type = text.withNullable(false); }, false},
           {"argument count", [](UDFFunctionInterface& f) { f.arguments.pop_back(); }, false},
           {"result type", [](UDFFunctionInterface& f) { f.resultType.type = text; }, false},
           {"result entry name", [](UDFFunctionInterface& f) { f.resultType.entries[1].name = "w"; }, false},
           {"result entry type", [](UDFFunctionInterface& f) { f.resultType.entries[0].type = text; }, false},
           {"result entry count", [](UDFFunctionInterface& f) { f.resultType.entries.pop_back(); }, false},
        }) {
      UDFFunctionInterface changed = base;
      c.apply(changed);
      EXPECT_EQ(changed == base, c.equal) << c.change;
   }
}

}
}
