// Tests of record values against a directory of two composite types: the packed layout, literals read and
// written (NULL and empty fields, quoting, white space), the malformed literals, the engine's binary form and its
// checks, default values, the field-wise order, the hash word of equal records and the refused PostgreSQL form.
#include "rts/runtime/value/StructRuntime.hpp"

#include "rts/types/ArrayTypes.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/value/StructLayout.hpp"
#include "rts/runtime/oid/UserTypeCatalog.hpp"
#include "test/rts/runtime/OutputWriterRecording.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace norda {
namespace {

// Type 1: (k integer, s text, t text); type 2: four nullable fields smallint, bigint, text, boolean; type 3: none;
// type 4: (n integer NOT NULL, inner type 1); type 6: (a integer[], t text); type 7: (d double precision, i interval);
// type 8: (inner type 7, ds double precision[], rs type 7[]).
class TestDirectory final : public UserTypeCatalog::Directory {
   public:
   TestDirectory() {
      add(1, {{"k", Type(TypeTag::Integer, true)}, {"s", Type(TypeTag::Varchar, true)}, {"t", Type(TypeTag::Varchar, true)}});
      add(2, {{"a", Type(TypeTag::SmallInt, true)}, {"b", Type(TypeTag::BigInt, true)}, {"c", Type(TypeTag::Varchar, true)}, {"d", Type(TypeTag::Bool, true)}});
      add(3, {});
      add(4, {{"n", Type(TypeTag::Integer, false)}, {"inner", Type(TypeTag::Struct, false, 1)}});
      add(6, {{"a", codegen::arrayrules::arrayOf(Type(TypeTag::Integer, false)).withNullable(true)}, {"t", Type(TypeTag::Varchar, true)}});
      add(7, {{"d", Type(TypeTag::Double, true)}, {"i", Type(TypeTag::Interval, true)}});
      add(8, {{"inner", Type(TypeTag::Struct, true, 7)}, {"ds", codegen::arrayrules::arrayOf(Type(TypeTag::Double, false)).withNullable(true)},
              {"rs", codegen::arrayrules::arrayOf(Type(TypeTag::Struct, false, 7)).withNullable(true)}});
      UserTypeCatalog::install(this);
   }
   ~TestDirectory() override { UserTypeCatalog::install(nullptr); }

   std::string typeName(uint32_t id) const override { return "t" + std::to_string(id); }
   std::optional<uint32_t> enumCode(uint32_t, std::string_view) const override { return std::nullopt; }
   std::optional<std::string> enumLabel(uint32_t, uint32_t) const override { return std::nullopt; }
   std::shared_ptr<const StructLayout> structLayout(uint32_t id) const override {
      auto found = layouts.find(id);
      return found == layouts.end() ? nullptr : found->second;
   }

   private:
   void add(uint32_t id, const std::vector<std::pair<std::string, Type>>& fields) {
      layouts[id] = std::make_shared<const StructLayout>(StructLayout::compute(typeName(id), fields));
   }
   std::map<uint32_t, std::shared_ptr<const StructLayout>> layouts;
};

Type record(uint32_t id) { return Type(TypeTag::Struct, true, id); }

std::string stateOf(const RuntimeException& error) { return toString(error.state); }

class StructRuntimeTest : public testing::Test {
   protected:
   RuntimeString read(uint32_t id, const std::string& text) {
      return StructRuntime::inputStructRaw(resources.stringAllocator, record(id), text.data(), static_cast<unsigned>(text.size()));
   }
   std::string write(uint32_t id, RuntimeString value) {
      test::OutputWriterRecording written;
      StructRuntime::outputStruct(&resources.stringAllocator, &test::OutputWriterRecording::write, &written, record(id), reinterpret_cast<uint64_t>(&value));
      EXPECT_EQ(written.reserved, std::vector<uint64_t>{written.text.size()});
      return written.text;
   }
   // The state the reading raises; empty when it reads.
   std::string refusalOf(uint32_t id, const std::string& text) {
      try {
         read(id, text);
         return "";
      } catch (const RuntimeException& error) {
         return stateOf(error);
      }
   }

   TestDirectory directory;
   test::QueryEnvironment environment;
   test::SmallQueryResources resources{environment.transaction};
};

TEST_F(StructRuntimeTest, FixedFieldsArePackedSmallestFirstBeforeTheNullBitmap) {
   const StructLayout& layout = *directory.structLayout(2);
   EXPECT_EQ(layout.fields[3].offset, 0u);
   EXPECT_EQ(layout.fields[0].offset, 1u);
   EXPECT_EQ(layout.offsetTableOffset, 3u);
   EXPECT_EQ(layout.fields[1].offset, 7u);
   EXPECT_EQ(layout.nullBitmapOffset, 15u);
   EXPECT_EQ(layout.nullBitmapBytes, 1u);
   EXPECT_EQ(layout.fixedSize, 16u);
   for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(layout.fields[i].nullIndex, i + 1);
   EXPECT_TRUE(layout.hasVariableFields);
}

TEST_F(StructRuntimeTest, LiteralsReadBackAsTheyAreWritten) {
   struct Case {
      std::string text;
      std::string written;
   };
   const Case cases[] = {
      {"(1,abc,x)", "(1,abc,x)"},
      {"(,,)", "(,,)"},
      {"(,,b)", "(,,b)"},
      {"(1,\"\",)", "(1,\"\",)"},
      {"  (2,a,b) \n", "(2,a,b)"},
      {"(3,\"a b\",\"x,y\")", "(3,\"a b\",\"x,y\")"},
      {"(4,\"a\\\"b\",\"c\\\\d\")", "(4,\"a\"\"b\",\"c\\\\d\")"},
      {"(5,a\"\"b,\"(x)\")", "(5,ab,\"(x)\")"},
      {"(6,\"a\"\"b\",)", "(6,\"a\"\"b\",)"},
      {"(7, lead,trail )", "(7,\" lead\",\"trail \")"},
      {"(-8,a_text_longer_than_twelve_bytes,z)", "(-8,a_text_longer_than_twelve_bytes,z)"},
      {"(9,a\\,b,\\\\)", "(9,\"a,b\",\"\\\\\")"},
   };
   for (const Case& c : cases) EXPECT_EQ(write(1, read(1, c.text)), c.written) << c.text;
   EXPECT_EQ(write(2, read(2, "(-3,9000000000,,t)")), "(-3,9000000000,,t)");
   EXPECT_EQ(read(3, "()").length(), 0u);
   EXPECT_EQ(write(3, read(3, " () ")), "()");
   EXPECT_EQ(write(4, read(4, "(1,\"(2,a,)\")")), "(1,\"(2,a,)\")");
   // An array field by the array's text input, quoted where it holds a comma.
   EXPECT_EQ(write(6, read(6, "(\"{1,NULL}\",x)")), "(\"{1,NULL}\",x)");
   EXPECT_EQ(write(6, read(6, "({},)")), "({},)");
   EXPECT_EQ(write(6, read(6, "(\"[0:1]={5,6}\",)")), "(\"[0:1]={5,6}\",)");
}

TEST_F(StructRuntimeTest, MalformedLiteralsAreRefused) {
   for (const char* text : {"", "1,a,b", "(1,a)", "(1,a,b,c)", "(1,a,b)x", "x(1,a,b)", "(1,\"a,b)", "(1,a,b", "1,a,b)", "(1,a,b\\"})
      EXPECT_EQ(refusalOf(1, text), "22P02") << text;
   // A field's text goes to its type's input, spaces and all.
   EXPECT_EQ(refusalOf(1, "(x,a,b)"), "22P02");
   EXPECT_EQ(refusalOf(2, "(99999,,,)"), "22003");
   // A field that cannot be NULL.
   EXPECT_EQ(refusalOf(4, "(,)"), "22P02");
   EXPECT_EQ(refusalOf(5, "(1)"), "22P02");
   EXPECT_EQ(refusalOf(6, "(\"{1,a}\",x)"), "22P02");
   bool failed = false;
   std::string text = "(1,a";
   RuntimeString masked = StructRuntime::inputStructMask(resources.stringAllocator, record(1), RuntimeString::view(text.data(), 4), failed);
   EXPECT_TRUE(failed);
   EXPECT_EQ(masked.length(), 0u);
}

TEST_F(StructRuntimeTest, DefaultValuesHaveTheirNullableFieldsNull) {
   std::string value = StructRuntime::getDefaultValue(record(4));
   RuntimeString view = RuntimeString::view(value.data(), static_cast<uint32_t>(value.size()));
   EXPECT_EQ(write(4, view), "(0,\"(,,)\")");
   std::string empty = StructRuntime::getDefaultValue(record(3));
   EXPECT_TRUE(empty.empty());
}

TEST_F(StructRuntimeTest, TheEngineBinaryFormIsTheValueItselfChecked) {
   RuntimeString value = read(1, "(1,abc,defghijklmnopq)");
   std::string bytes(value.data(), value.length());
   RuntimeString back = StructRuntime::inputBinaryStructRaw(resources.stringAllocator, record(1), bytes.data(), static_cast<unsigned>(bytes.size()));
   EXPECT_EQ(write(1, back), "(1,abc,defghijklmnopq)");
   auto refused = [&](const std::string& candidate) {
      try {
         StructRuntime::inputBinaryStructRaw(resources.stringAllocator, record(1), candidate.data(), static_cast<unsigned>(candidate.size()));
         return std::string();
      } catch (const RuntimeException& error) {
         return stateOf(error);
      }
   };
   EXPECT_EQ(refused(bytes.substr(0, bytes.size() - 1)), "22P03");
   EXPECT_EQ(refused(bytes + "x"), "22P03");
   EXPECT_EQ(refused(bytes.substr(0, 3)), "22P03");
   // End offsets that descend, and one beyond the value.
   const StructLayout& layout = *directory.structLayout(1);
   std::string descending = bytes, beyond = bytes;
   const uint32_t fixedEnd = layout.fixedSize, pastEnd = static_cast<uint32_t>(bytes.size()) + 1;
   std::memcpy(descending.data() + layout.offsetTableOffset + 4, &fixedEnd, 4);
   std::memcpy(beyond.data() + layout.offsetTableOffset, &pastEnd, 4);
   EXPECT_EQ(refused(descending), "22P03");
   EXPECT_EQ(refused(beyond), "22P03");
}

TEST_F(StructRuntimeTest, RecordsOrderFieldByFieldWithNullsLast) {
   auto order = [&](const std::string& a, const std::string& b) { return StructRuntime::compareStruct(read(1, a), read(1, b), record(1)); };
   EXPECT_EQ(order("(1,ab,x)", "(1,b,x)"), -1);
   EXPECT_EQ(order("(2,b,x)", "(10,a,x)"), -1);
   EXPECT_EQ(order("(256,a,x)", "(1,a,x)"), 1);
   EXPECT_EQ(order("(-1,a,x)", "(1,a,x)"), -1);
   EXPECT_EQ(order("(1,a,x)", "(1,a,x)"), 0);
   EXPECT_EQ(order("(,a,x)", "(1,a,x)"), 1);
   EXPECT_EQ(order("(1,,)", "(1,,)"), 0);
   EXPECT_EQ(order("(1,a,)", "(1,a,b)"), 1);
}

// The hash word of a record is equal exactly where the field-wise order finds two records equal: -0 and 0, NaNs of
// either sign, intervals of one length, NULL fields, nested records and arrays of doubles and of records.
TEST_F(StructRuntimeTest, RecordsHashAlikeWhereTheyCompareEqual) {
   // A field holding a comma or quotes is quoted, its quotes doubled.
   const std::vector<std::string> literals = {
      "(\"(0,1 day)\",{0},\"{\"\"(0,)\"\"}\")", "(\"(-0,24 hours)\",{-0},\"{\"\"(-0,)\"\"}\")", "(\"(NaN,30 days)\",{NaN},)",
      "(\"(-NaN,1 mon)\",{-NaN},)", "(\"(NaN,720 hours)\",{NaN},)", "(\"(1,)\",,)", "(\"(1,)\",,)", "(\"(,)\",{NULL},{NULL})", "(,{NULL},{NULL})",
      "(\"(1,-1 day)\",\"{1,0}\",)", "(\"(1,-24 hours)\",\"{1,-0}\",)", "(\"(1,1 day)\",\"{1,0}\",)"};
   std::vector<RuntimeString> values;
   for (const std::string& literal : literals) values.push_back(read(8, literal));
   for (size_t a = 0; a < values.size(); ++a)
      for (size_t b = 0; b < values.size(); ++b) {
         const bool equal = StructRuntime::compareStruct(values[a], values[b], record(8)) == 0;
         EXPECT_EQ(StructRuntime::hashWordOfStruct(values[a], record(8)) == StructRuntime::hashWordOfStruct(values[b], record(8)), equal)
            << literals[a] << " and " << literals[b];
      }
   // The pairs above that must be equal are.
   EXPECT_EQ(StructRuntime::compareStruct(values[0], values[1], record(8)), 0);
   EXPECT_EQ(StructRuntime::compareStruct(values[2], values[3], record(8)), 0);
   EXPECT_EQ(StructRuntime::compareStruct(values[9], values[10], record(8)), 0);
   EXPECT_NE(StructRuntime::compareStruct(values[7], values[8], record(8)), 0);
   // The value hashed is left as it was.
   const std::string before(values[1].data(), values[1].length());
   StructRuntime::hashWordOfStruct(values[1], record(8));
   EXPECT_EQ(std::string(values[1].data(), values[1].length()), before);
   EXPECT_EQ(StructRuntime::hashWordOfStruct(RuntimeString(), record(8)), 0u);
}

TEST_F(StructRuntimeTest, FieldTestsReadTheTopLevelNullsOnly) {
   struct Case {
      uint32_t type;
      const char* literal;
      bool allNull;
      bool anyNull;
   };
   // A field that is a record of NULLs is itself not NULL; a record without fields has all (none) of them NULL.
   const Case cases[] = {{1, "(,,)", true, true},   {1, "(1,,)", false, true},      {1, "(,a,)", false, true},  {1, "(1,a,b)", false, false},
                         {1, "(,,\"\")", false, true}, {2, "(,,,)", true, true}, {2, "(1,2,c,t)", false, false}, {2, "(,,,f)", false, true},
                         {3, "()", true, false},    {4, "(1,\"(,,)\")", false, false}};
   for (const Case& test : cases) {
      RuntimeString value = read(test.type, test.literal);
      EXPECT_EQ(StructRuntime::allFieldsNull(value, record(test.type)), test.allNull) << test.literal;
      EXPECT_EQ(StructRuntime::anyFieldNull(value, record(test.type)), test.anyNull) << test.literal;
   }
}

TEST_F(StructRuntimeTest, ThereIsNoPostgresBinaryForm) {
   EXPECT_THROW(
      {
         try {
            StructRuntime::inputPGBinaryStructRaw(resources.stringAllocator, record(1), "", 0);
         } catch (const RuntimeException& error) {
            EXPECT_EQ(stateOf(error), "0A000");
            throw;
         }
      },
      RuntimeException);
}

}
}
