// Tests of the JSON mapping: strict and lenient records, presence, enums, basic values, collections.
#include "infra/util/JSONMapping.hpp"

#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/JSONReader.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "infra/util/LocalizedString.hpp"
#include "JSONTestSupport.hpp"

#include <boost/filesystem/path.hpp>

#include <gtest/gtest.h>

#include <system_error>

namespace mapping_test {

// Reads JSON text into values and writes values back, comparing results, exact output and error
// messages. A sample record and enum are hooked into the mapping through a ValueIO specialization
// and a name table. The read and write helpers set up an IO over a parsed tree or a writer and
// hand it to ValueIO for the type. When reading an object, the fields come between entering and
// leaving it, because leaving checks for keys that were not used.
enum class Codec { Uncompressed = 0, Lz4 = 1, Zstd = 2 };

// Two names share the value 0: both are read, and the first is the one written. The -1 equals the
// answer for a name not found, so "retired" is refused on reading.
constexpr norda::EnumMapper::Entry codecNames[] = {{"uncompressed", 0}, {"none", 0}, {"lz4", 1}, {"zstd", 2}, {"retired", -1}};
const norda::EnumMapper codecMapper(codecNames);
// The unnamed parameter only selects the overload by enum type.
const norda::EnumMapper& enumMapperOf(Codec) { return codecMapper; }

struct Item {
   std::string name;
   int64_t size = -1;
   Codec codec = Codec::Uncompressed;
   std::string note;
};

// One field list serves both directions, so reading and writing cannot drift apart. Its order is
// the order of the output; input may come in any order.
template <typename Self>
void mapFields(norda::json::IO& io, Self& item, norda::json::FieldPresence notePresence) {
   io.field("name", item.name);
   io.field("size", item.size, norda::json::Optional);
   io.field("codec", item.codec, norda::json::Optional);
   io.field("note", item.note, notePresence);
}

}

template <>
struct norda::json::ValueIO<mapping_test::Item> {
   // The type check comes first so that a non-object gets a clear error. leaveObject must follow
   // all the fields, or their keys would count as unexpected.
   static void input(IO& io, mapping_test::Item& item) {
      io.expectObject();
      io.enterObject();
      mapping_test::mapFields(io, item, Optional);
      io.leaveObject();
   }
   static void output(IO& io, const mapping_test::Item& item) {
      JSONWriter::State state = io.getWriter().beginObject(JSONWriter::Style::Compact);
      // The shared field list takes a mutable item. This relies on writing to leave the fields
      // unchanged.
      auto& editable = const_cast<mapping_test::Item&>(item);
      // An empty note is left out of the output, not written as an empty string.
      mapping_test::mapFields(io, editable, item.note.empty() ? Omitted : Optional);
      io.getWriter().endObject(state);
   }
};

namespace {

using mapping_test::Codec;
using mapping_test::Item;
using norda::test::errorOf;
using norda::JSONNode;
using norda::json::IO;
using norda::json::ValueIO;

// The last argument is the value before reading, which shows what a missing or appended part
// leaves in place. The parsed tree must outlive the IO, whose cursor points into it.
template <typename T>
T read(std::string_view text, bool lenient, T value = {}) {
   auto root = norda::JSONReader::parse(text);
   JSONNode* cursor = root.get();
   IO io(&cursor, nullptr, lenient);
   ValueIO<T>::input(io, value);
   return value;
}

template <typename T>
std::string write(const T& value) {
   norda::LeanStringStream<64> out;
   norda::JSONDocWriter writer(out, norda::JSONWriter::AllowOverride::No, norda::JSONWriter::Style::Compact);
   IO io(writer, nullptr, 0);
   ValueIO<T>::output(io, value);
   return out.str();
}

TEST(JSONMapping, ReadsAndWritesRecords) {
   Item item = read<Item>(R"({"codec": "zstd", "name": "a", "size": 5})", false);
   EXPECT_EQ(item.name, "a");
   EXPECT_EQ(item.size, 5);
   EXPECT_EQ(item.codec, Codec::Zstd);
   EXPECT_EQ(write(item), R"({"name":"a","size":5,"codec":"zstd"})");
   item.note = "n";
   EXPECT_EQ(write(item), R"({"name":"a","size":5,"codec":"zstd","note":"n"})");
}

TEST(JSONMapping, StrictReadingRefusesUnknownAndRepeatedKeys) {
   // The message lists the supported keys in alphabetical order, not in the order of the mapping.
   EXPECT_EQ(errorOf([] { read<Item>(R"({"name": "a", "colour": "red"})", false); }),
             "Got an unexpected key 'colour', supported keys are 'codec', 'name', 'note', 'size'.");
   EXPECT_EQ(errorOf([] { read<Item>(R"({"name": "a", "size": 1, "name": "b"})", false); }), "Got a duplicated key 'name'");
   // Lenient reading skips the unknown key, and the first of the repeated names wins.
   Item lenient = read<Item>(R"({"name": "a", "colour": "red", "name": "b"})", true);
   EXPECT_EQ(lenient.name, "a");
}

TEST(JSONMapping, MissingMembers) {
   Item defaults;
   defaults.size = 42;
   Item item = read<Item>(R"({"name": "a"})", false, defaults);
   // A missing optional key leaves the value passed in, here 42 and not the -1 of the type.
   EXPECT_EQ(item.size, 42);
   // The missing required key is reported before the key check would see the unknown one.
   EXPECT_EQ(errorOf([] { read<Item>(R"({"colour": 1})", false); }), "The required key 'name' is missing");
   auto root = norda::JSONReader::parse(R"({"name": "a"})");
   JSONNode* cursor = root.get();
   IO io(&cursor, nullptr, false);
   io.enterObject();
   int64_t size = 7;
   EXPECT_FALSE(io.field("size", size, norda::json::Optional));
   EXPECT_EQ(size, 7);
   EXPECT_EQ(errorOf([&] { io.field("size", size, norda::json::Required); }), "The required key 'size' is missing");
}

// An unsigned 32-bit member reads every value of the width and refuses the rest naming the key,
// leaving the value as it was.
TEST(JSONMapping, Uint32MembersReadOnlyTheirRange) {
   struct Case {
      const char* number;
      // Empty when read.
      std::string error;
      uint32_t value;
   };
   const std::string outside = "The value of key 'n' is out of range: an integer from 0 to 4294967295 is expected";
   const Case cases[] = {
      {"0", "", 0},
      {"4294967295", "", 4294967295u},
      {"4294967296", outside, 7},
      {"-1", outside, 7},
      {"99999999999999999999999", outside, 7},
      {"1.5", outside, 7},
      {"1e3", outside, 7},
      {"\"5\"", "unexpected JSON type for key 'n': received JSON string, expected: JSON number", 7},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.number);
      auto root = norda::JSONReader::parse(std::string(R"({"n": )") + c.number + "}");
      JSONNode* cursor = root.get();
      IO io(&cursor, nullptr, false);
      io.enterObject();
      // The 7 shows whether a refused number left the value alone. Even 1e3 is refused, although
      // it equals 1000, because of how it is written.
      uint32_t value = 7;
      // The inner check runs only if the call returns; a refused number throws past it and its
      // message is compared below.
      std::string error = errorOf([&] { EXPECT_TRUE(io.uint32Member("n", value)); });
      EXPECT_EQ(error, c.error.empty() ? "no error" : c.error);
      EXPECT_EQ(value, c.value);
      // Noted as read: the key check passes.
      EXPECT_EQ(errorOf([&] { io.leaveObject(); }), "no error");
   }
}

TEST(JSONMapping, Uint32MembersMissingOrWritten) {
   auto root = norda::JSONReader::parse("{}");
   JSONNode* cursor = root.get();
   IO reader(&cursor, nullptr, false);
   uint32_t value = 7;
   EXPECT_FALSE(reader.uint32Member("n", value, norda::json::Optional));
   EXPECT_EQ(value, 7u);
   EXPECT_EQ(errorOf([&] { reader.uint32Member("n", value); }), "The required key 'n' is missing");

   norda::LeanStringStream<64> out;
   norda::JSONDocWriter writer(out, norda::JSONWriter::AllowOverride::No, norda::JSONWriter::Style::Compact);
   IO io(writer, nullptr, 0);
   auto state = writer.beginObject(norda::JSONWriter::Style::Compact);
   uint32_t largest = 4294967295u;
   EXPECT_TRUE(io.uint32Member("n", largest));
   // An omitted member also returns true, but nothing is written for it.
   EXPECT_TRUE(io.uint32Member("left-out", value, norda::json::Omitted));
   writer.endObject(state);
   EXPECT_EQ(out.str(), R"({"n":4294967295})");
}

TEST(JSONMapping, TypeErrorsNameTheKey) {
   EXPECT_EQ(errorOf([] { read<Item>(R"({"name": 1})", false); }),
             "unexpected JSON type for key 'name': received JSON number, expected: JSON string");
   // At the root there is no key to name, so the message goes without one.
   EXPECT_EQ(errorOf([] { read<Item>("[]", false); }), "unexpected JSON type: received JSON array, expected: JSON object");
}

TEST(JSONMapping, Enumerations) {
   EXPECT_EQ(read<Codec>(R"("none")", false), Codec::Uncompressed);
   EXPECT_EQ(write(Codec::Uncompressed), R"("uncompressed")");
   EXPECT_EQ(errorOf([] { read<Codec>(R"("ZSTD")", false); }), "unknown enum value 'ZSTD'");
   EXPECT_EQ(errorOf([] { read<Codec>(R"("retired")", false); }), "unknown enum value 'retired'");
   EXPECT_EQ(mapping_test::codecMapper.valueOf("retired"), -1);
   EXPECT_EQ(mapping_test::codecMapper.valueOf("gzip"), -1);
   EXPECT_STREQ(mapping_test::codecMapper.nameOf(1), "lz4");
}

TEST(JSONMapping, Chars) {
   EXPECT_EQ(read<char>(R"("x")", false), 'x');
   // Text that is not exactly one character long gives the zero character and replaces the q
   // passed in. Zero is written as empty text, so it reads back as itself.
   EXPECT_EQ(read<char>(R"("xy")", false, 'q'), '\0');
   EXPECT_EQ(read<char>(R"("")", false, 'q'), '\0');
   EXPECT_EQ(write('\0'), R"("")");
   EXPECT_EQ(write('"'), R"("\"")");
}

TEST(JSONMapping, LocalizedStrings) {
   // An empty message is null in both directions.
   EXPECT_TRUE(read<norda::LocalizedString>("null", false).empty());
   norda::LocalizedString message = read<norda::LocalizedString>(R"({"original": "o", "translation": "t"})", false);
   EXPECT_STREQ(message.original(), "o");
   EXPECT_STREQ(message.localized(), "t");
   EXPECT_EQ(write(message), R"({"original":"o","translation":"t"})");
   EXPECT_EQ(write(norda::LocalizedString()), "null");
   EXPECT_EQ(errorOf([] { read<norda::LocalizedString>(R"({"original": "o"})", false); }), "entry translation missing");
}

TEST(JSONMapping, Paths) {
   EXPECT_TRUE(read<boost::filesystem::path>(R"("")", false).empty());
   boost::filesystem::path path = read<boost::filesystem::path>(R"("dir\\sub/file.txt")", false);
   EXPECT_EQ(write(path), R"("dir\\sub/file.txt")");
   // The byte 0xff never occurs in valid UTF-8, so converting the path fails.
   EXPECT_THROW(read<boost::filesystem::path>("\"a\xff\"", false), std::system_error);
}

TEST(JSONMapping, BasicValues) {
   EXPECT_EQ(read<double>("2.5", false), 2.5);
   EXPECT_TRUE(read<bool>("true", false));
   EXPECT_EQ(write(int64_t{-3}), "-3");
   EXPECT_EQ(write(true), "true");
   EXPECT_EQ(write(0.5), "0.5");
}

TEST(JSONMapping, Sequences) {
   // Elements are appended: the 1 already in the vector stays in front of 2 and 3.
   std::vector<int64_t> values = read<std::vector<int64_t>>("[2, 3]", false, {1});
   EXPECT_EQ(values, (std::vector<int64_t>{1, 2, 3}));
   EXPECT_EQ(write(values), "[1,2,3]");
   EXPECT_EQ(errorOf([] { read<std::vector<int64_t>>("{}", false); }), "unexpected JSON type: received JSON object, expected: JSON array");
}

TEST(JSONMapping, StringMaps) {
   using Map = std::map<std::string, std::string>;
   Map map = read<Map>(R"({"b": "2", "a": "1"})", false);
   EXPECT_EQ(map, (Map{{"a", "1"}, {"b", "2"}}));
   EXPECT_EQ(write(map), R"({"a":"1","b":"2"})");
   EXPECT_EQ(errorOf([] { read<Map>(R"({"a": "1", "a": "2"})", false); }), "duplicate entry with key 'a'");
}

TEST(JSONMapping, KeyedRecords) {
   using Map = std::map<std::string, Item>;
   // Reads an array of records into a map, taking the key from each record's name.
   auto readAll = [](std::string_view text) {
      auto root = norda::JSONReader::parse(text);
      JSONNode* cursor = root.get();
      IO io(&cursor, nullptr, false);
      Map records;
      norda::json::inputKeyedRecords(io, records, [](const Item& item) { return item.name; });
      // The cursor must be back at the array when reading ends, so that a caller can go on from
      // there.
      EXPECT_EQ(cursor, root.get());
      return records;
   };
   Map records = readAll(R"([{"name": "b", "size": 2}, {"name": "a"}])");
   ASSERT_EQ(records.size(), 2u);
   EXPECT_EQ(records["b"].size, 2);
   EXPECT_EQ(errorOf([&] { readAll(R"([{"name": "a"}, {"name": "a"}])"); }), "duplicate entry");
   EXPECT_EQ(errorOf([&] { readAll(R"([{"name": "a", "x": 1}])"); }), "Got an unexpected key 'x', supported keys are 'codec', 'name', 'note', 'size'.");
   EXPECT_EQ(errorOf([&] { readAll("[5]"); }), "object expected");
   norda::LeanStringStream<64> out;
   norda::JSONDocWriter writer(out, norda::JSONWriter::AllowOverride::No, norda::JSONWriter::Style::Compact);
   IO io(writer, nullptr, 0);
   norda::json::outputKeyedRecords(io, records);
   // No separate key is written, as the name is part of the record. The map gives the order a, b,
   // and the missing size of a appears as its default -1.
   EXPECT_EQ(out.view(), R"([{"name":"a","size":-1,"codec":"uncompressed"},{"name":"b","size":2,"codec":"uncompressed"}])");
}

TEST(JSONMapping, Discriminator) {
   EXPECT_EQ(errorOf([] { norda::json::throwInvalidDiscriminator("circle"); }), "The discriminator value 'circle' is invalid");
}

}
