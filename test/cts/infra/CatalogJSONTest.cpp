// Tests of the JSON forms of catalog values: unsigned ids, counts, enumeration names, id sets,
// appended arrays, types and the omission of empty column members.
#include "cts/infra/CatalogJSON.hpp"

#include "infra/util/JSONException.hpp"
#include "infra/util/JSONReader.hpp"
#include "infra/util/LeanStringStream.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norda {
namespace {

// Reads member "v" of the object text into value.
template <typename T>
void readValue(const std::string& text, T& value) {
   std::unique_ptr<JSONNode> root = JSONReader::parse(text);
   JSONNode* cursor = root.get();
   // The reading form of json::IO works through the address of cursor, so cursor and the tree
   // owned by root must both stay alive until field returns.
   json::IO io(&cursor, nullptr, true);
   io.field("v", value);
}

template <typename T>
std::string writeValue(const T& value) {
   LeanStringStream<256> stream;
   JSONDocWriter writer(stream, JSONWriter::AllowOverride::Yes, JSONWriter::Style::SingleLine);
   {
      json::IO io(writer, nullptr, 0);
      JSONWriter::State state = writer.beginObject(JSONWriter::Style::SingleLine);
      io.field("v", value);
      writer.endObject(state);
   }
   return stream.str();
}

// Returns the message of the JSONException that reading raises, or an empty string when reading
// succeeds, so an expected message also fails on text that was accepted. Other exception types
// pass through to the test.
template <typename T>
std::string errorOf(const std::string& text) {
   T value{};
   try {
      readValue(text, value);
   } catch (const JSONException& error) {
      return error.what();
   }
   return "";
}

TEST(CatalogJSON, UnsignedIdsKeepTheirLow32Bits) {
   struct Case {
      const char* text;
      uint32_t value;
   };
   // The value is cut to its low 32 bits: 4294967296 is 2^32 and leaves 0, -1 leaves all bits set,
   // and 3.9 loses its fraction.
   for (const Case& c : {Case{"4294967295", ~0u}, Case{"-1", ~0u}, Case{"4294967296", 0}, Case{"3.9", 3}, Case{"7", 7}}) {
      // None of the cases expects 1, so a read that leaves the target untouched is noticed.
      uint32_t value = 1;
      readValue(std::string(R"({"v": )") + c.text + "}", value);
      EXPECT_EQ(value, c.value) << c.text;
   }
   EXPECT_EQ(writeValue(~uint32_t{0}), R"({"v": 4294967295})");
   // The 64-bit value is written as a signed number, so all bits set gives -1, while the 32-bit
   // one above keeps its unsigned form.
   EXPECT_EQ(writeValue(~uint64_t{0}), R"({"v": -1})");
   EXPECT_EQ(errorOf<uint32_t>(R"({"v": "1"})"), "unexpected JSON type for key 'v': received JSON string, expected: JSON number");
}

TEST(CatalogJSON, EnumerationNamesAreExact) {
   Relation::ReferentialAction action{};
   readValue(R"({"v": "Cascade"})", action);
   EXPECT_EQ(action, Relation::ReferentialAction::Cascade);
   EXPECT_EQ(writeValue(action), R"({"v": "Cascade"})");
   EXPECT_EQ(errorOf<Relation::ReferentialAction>(R"({"v": "cascade"})"), "unknown enum value 'cascade'");
   // The written name need not be spelled like the enumerator: OaHash becomes oahash.
   EXPECT_EQ(writeValue(PhysicalIndexType::OaHash), R"({"v": "oahash"})");
   EXPECT_EQ(errorOf<UDTType>(R"({"v": "composite"})"), "unknown enum value 'composite'");
}

TEST(CatalogJSON, SetsAreSortedAndArraysAppend) {
   SmallSet<uint32_t, 4> set;
   readValue(R"({"v": [3, 1, 2]})", set);
   EXPECT_EQ(writeValue(set), R"({"v": [1, 2, 3]})");
   EXPECT_EQ(errorOf<decltype(set)>(R"({"v": [1, 1]})"), "duplicate entry");
   // The two elements present before the read must survive it, with the new one behind them.
   std::vector<uint32_t> vector{8, 9};
   readValue(R"({"v": [1]})", vector);
   EXPECT_EQ(vector, (std::vector<uint32_t>{8, 9, 1}));
   // A wrong element is reported without a key, unlike the wrong member value in the unsigned id
   // test.
   EXPECT_EQ(errorOf<std::vector<Relation::Index>>(R"({"v": [1]})"), "unexpected JSON type: received JSON number, expected: JSON object");
}

TEST(CatalogJSON, TypesWriteOnlyTheModifiersTheyNeed) {
   // The modifiers 0 and 5 mean nothing to an Integer and are dropped, while Numeric below writes
   // both of its own.
   EXPECT_EQ(writeValue(Type(TypeTag::Integer, false, 0, 5)), R"({"v": ["Integer"]})");
   EXPECT_EQ(writeValue(Type(TypeTag::Numeric, true, 18, 2)), R"({"v": ["Numeric", 18, 2, "nullable"]})");
   Type type;
   // A repeated "nullable" is accepted, and the modifier that is not given reads as 0.
   readValue(R"({"v": ["Varchar", 10, "nullable", "nullable"]})", type);
   EXPECT_EQ(type, Type(TypeTag::Varchar, true, 10, 0));
   EXPECT_EQ(errorOf<Type>(R"({"v": ["Varchar", "10"]})"), "type expected");
   EXPECT_EQ(errorOf<Type>(R"({"v": [1]})"), "type expected");
   EXPECT_EQ(errorOf<Type>(R"({"v": ["Nothing"]})"), "unknown type Nothing");
}

TEST(CatalogJSON, EmptyColumnMembersAreOmittedButPresentOptionsStay) {
   Column column{"c", Type(TypeTag::Integer, false, 0, 0)};
   EXPECT_EQ(writeValue(column), R"({"v": {"name": "c", "type": ["Integer"]}})");
   // An engaged but empty options map and an empty description differ from absent ones: both are
   // written, and both must be present again after reading for the columns to compare equal.
   column.options.emplace();
   column.description = "";
   const std::string text = R"({"v": {"name": "c", "type": ["Integer"], "options": {}, "description": ""}})";
   EXPECT_EQ(writeValue(column), text);
   Column read;
   readValue(text, read);
   EXPECT_EQ(read, column);
   EXPECT_EQ(errorOf<Column>(R"({"v": {"name": "c", "type": ["Integer"], "options": {"a": "1", "a": "2"}}})"),
      "duplicate entry with key 'a'");
}

}
}
