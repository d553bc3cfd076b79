// Tests of reading the brace form of arrays: shapes from braces and from a bounds prefix, NULL
// elements, quoting and escapes of texts, the errors of malformed text with their SQL states, and
// the flag form that reports failure instead of raising.
#include "rts/runtime/value/ArrayRuntime.hpp"

#include "infra/util/RuntimeException.hpp"
#include "test/rts/runtime/RoleSessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norda {
namespace {

// Parses array literals with ArrayRuntime and checks the outcome by writing the value back as
// text, by fetching single elements, or by catching the RuntimeException and comparing its SQL
// state. The fixture's session supplies the string allocator that the parsing and writing calls
// take. An array type is made by adding one to the element's tag, so an element tag used here must
// be directly followed by its array tag in TypeTag.
Type arrayOf(TypeTag element) { return Type(static_cast<TypeTag>(static_cast<uint8_t>(element) + 1), true); }

// Passes on the string's own pointer and length, so the string has to outlive the parsing call. A
// temporary such as viewOf("{1,x}") lives until the end of the full expression, which covers that
// call.
RuntimeString viewOf(const std::string& text) { return RuntimeString::view(text.data(), static_cast<uint32_t>(text.size())); }

class ArrayTextInput : public testing::Test {
   protected:
   RuntimeString read(TypeTag element, const std::string& text) {
      return ArrayRuntime::inputArray(query.resources.stringAllocator, arrayOf(element), viewOf(text));
   }
   std::string written(TypeTag element, RuntimeString array) {
      test::RecordingSink sink;
      ArrayRuntime::outputArray(query.resources.stringAllocator, &test::RecordingSink::write, &sink, arrayOf(element), array);
      return sink.text;
   }
   // The SQL state and message of the error reading the text raises.
   std::pair<std::string, std::string> errorOf(TypeTag element, const std::string& text) {
      try {
         read(element, text);
      } catch (const RuntimeException& error) {
         return {toString(error.state), error.message.original()};
      }
      // No SQL state reads like this, so a text accepted by mistake shows up as a mismatch in the
      // caller's comparison.
      return {"no error", ""};
   }

   test::RoleSession query{{"postgres"}};
};

TEST_F(ArrayTextInput, ShapesComeFromTheBracesOrTheBoundsPrefix) {
   // Builds "[1:19]={1,2,...,19}" to get a two-digit bound into the prefix. As the lower bound is
   // 1, the prefix is gone when the array is written.
   std::string nineteen = "[1:19]={1";
   for (int i = 2; i <= 19; ++i) nineteen += "," + std::to_string(i);
   nineteen += "}";
   struct Case {
      TypeTag element;
      std::string text;
      std::string written;
   };
   // The prefix is written for all dimensions once one lower bound differs from 1: "[1:2][3:4]"
   // stays whole, while "[1:2]={1,2}" comes back as "{1,2}". A dimension has upper - lower + 1
   // elements, so "[2:1]={}" holds 1 - 2 + 1 = 0 and is legal.
   const Case cases[] = {
      {TypeTag::Integer, "{1,2,3}", "{1,2,3}"},
      {TypeTag::Integer, " \t{ 1 , -2 }\t ", "{1,-2}"},
      {TypeTag::Integer, "{{1,2},{3,4},{5,6}}", "{{1,2},{3,4},{5,6}}"},
      {TypeTag::Integer, "{{{1},{2}},{{3},{4}}}", "{{{1},{2}},{{3},{4}}}"},
      {TypeTag::Integer, "[0:2]={7,8,9}", "[0:2]={7,8,9}"},
      {TypeTag::Integer, "[-2:-1] = {1,2}", "[-2:-1]={1,2}"},
      {TypeTag::Integer, "[1:2][3:4]={{1,2},{3,4}}", "[1:2][3:4]={{1,2},{3,4}}"},
      {TypeTag::Integer, "[2:1]={}", "[2:1]={}"},
      {TypeTag::Integer, "[1:2]={1,2}\n", "{1,2}"},
      {TypeTag::Integer, nineteen, "{1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19}"},
      {TypeTag::Integer, "{1,NULL,null,Null}", "{1,NULL,NULL,NULL}"},
      {TypeTag::SmallInt, "{-32768,32767}", "{-32768,32767}"},
      {TypeTag::BigInt, "{-9223372036854775808, 9223372036854775807}", "{-9223372036854775808,9223372036854775807}"},
      {TypeTag::Bool, "{t,false, yes ,NULL}", "{t,f,t,NULL}"},
      {TypeTag::Oid, "{4294967295, 0 ,NULL}", "{4294967295,0,NULL}"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      EXPECT_EQ(written(c.element, read(c.element, c.text)), c.written);
   }
}

TEST_F(ArrayTextInput, EmptyTextsAndEmptyArrays) {
   // The [1:0] prefix counts 0 - 1 + 1 = 0 elements from lower bound 1, which makes it the same as
   // plain empty braces.
   for (const char* text : {"{}", "  {}  ", "[1:0]={}"}) {
      SCOPED_TRACE(text);
      EXPECT_TRUE(ArrayRuntime::isEmpty(read(TypeTag::Integer, text)));
   }
   // The empty text is no array, of any element type.
   for (TypeTag element : {TypeTag::Integer, TypeTag::Varchar}) {
      try {
         read(element, "");
         ADD_FAILURE() << "the empty text was read";
      } catch (const RuntimeException& error) {
         EXPECT_EQ(toString(error.state), "22P02");
         // The message differs from the "invalid array format" of the other malformed texts,
         // although the state is the same 22P02.
         EXPECT_EQ(std::string(error.message.original()), "malformed array literal");
      }
   }
}

TEST_F(ArrayTextInput, TextElementsAreUnquotedOrUnescaped) {
   using Elements = std::vector<std::optional<std::string>>;
   // An element of std::nullopt stands for NULL and is distinct from the empty string.
   struct Case {
      std::string text;
      Elements elements;
      TypeTag element = TypeTag::Varchar;
   };
   // Blanks around an unquoted element are dropped and those inside it stay, as in "a b". A
   // backslash is an ordinary character outside quotes and an escape inside them, where \101
   // (octal) and \x41 both mean byte 65, "A", and \q is just "q". Bytea elements are unescaped
   // twice: the quoted \\x00ff first becomes \x00ff for the array, then the bytes 00 and FF.
   const Case cases[] = {
      {"{ }", {""}},
      {"{a b , c,,d}", {"a b", "c", "", "d"}},
      {"{\"NULL\",NULL,\"\"}", {"NULL", std::nullopt, ""}},
      {"{a\\b}", {"a\\b"}},
      {"{\"a\\\\b\",\"q\\\"t\"}", {"a\\b", "q\"t"}},
      {"{\"\\u00e9\",\"\\U0001F600\",\"\\101\",\"x\\x41y\",\"\\n\\t\\q\"}", {"\xC3\xA9", "\xF0\x9F\x98\x80", "A", "xAy", "\n\tq"}},
      {"{\"a long text of more than twelve bytes\",short}", {"a long text of more than twelve bytes", "short"}},
      // Byte strings are read by their own input, hex or escape form; json elements stay as written.
      {"{\"\\\\x00ff\",abc,NULL,\"\",\"a\\\\\\\\b\"}", {std::string("\0\xff", 2), "abc", std::nullopt, "", "a\\b"}, TypeTag::Bytea},
      {"{\"[1, 2]\",\"\\\"s\\\"\",null}", {"[1, 2]", "\"s\"", std::nullopt}, TypeTag::JSON},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      RuntimeString array = read(c.element, c.text);
      bool isNull = false;
      ASSERT_EQ(ArrayRuntime::length(array, 1, isNull), c.elements.size());
      for (size_t i = 0; i < c.elements.size(); ++i) {
         const int subscript = static_cast<int>(i + 1);
         uint32_t length = 0;
         // Elements are fetched one at a time because writing the array would quote them again.
         // Subscripts start at 1, as none of the texts has a bounds prefix, and a NULL element
         // comes back as a null pointer.
         auto* bytes = static_cast<const char*>(ArrayRuntime::accessArray(array, 4, 1, &subscript, &length));
         if (!c.elements[i]) {
            EXPECT_EQ(bytes, nullptr) << i;
            continue;
         }
         // Ends the test here, since building a std::string from a null pointer is undefined.
         ASSERT_NE(bytes, nullptr) << i;
         EXPECT_EQ(std::string(bytes, length), *c.elements[i]) << i;
      }
   }
}

// A cast cuts string elements to the element type's length (character(n) then drops its trailing blanks); a text
// stored in a column of the type refuses them unless only blanks lie beyond.
TEST_F(ArrayTextInput, LongStringElementsAreCutByACastAndRefusedWhereStored) {
   // The stored member holds either the expected text or the SQL state of the refusal. Texts begin
   // with a brace, so the two cannot be mixed up.
   struct Case {
      TypeTag element;
      uint32_t length;
      std::string text;
      std::string cut;
      std::string stored;
   };
   // Lengths count characters, not bytes: Varchar of length 1 keeps both bytes of the first é. For
   // length 3, "ab   " loses two blanks and may be stored, but "ab  c" has a "c" past the limit
   // and yields 22001. Length 0 leaves Varchar uncut, while Char1 still cuts "ab" to one
   // character.
   const Case cases[] = {
      {TypeTag::Varchar, 3, "{abcd,ab,NULL}", "{abc,ab,NULL}", "22001"},
      {TypeTag::Varchar, 3, "{\"ab   \"}", "{\"ab \"}", "{\"ab \"}"},
      {TypeTag::Varchar, 3, "{\"ab  c\"}", "{\"ab \"}", "22001"},
      {TypeTag::Varchar, 1, "{\xC3\xA9\xC3\xA9}", "{\xC3\xA9}", "22001"},
      {TypeTag::Char, 2, "{a,bcd}", "{\"a \",bc}", "22001"},
      {TypeTag::Char, 2, "{\"a  c\"}", "{\"a \"}", "22001"},
      {TypeTag::Char1, 0, "{ab,c,NULL,\"d \"}", "{a,c,NULL,d}", "22001"},
      {TypeTag::Char1, 0, "{\xC3\xA9,\" \"}", "{\xC3\xA9,\" \"}", "{\xC3\xA9,\" \"}"},
      {TypeTag::Varchar, 0, "{abcdefghijklmnop}", "{abcdefghijklmnop}", "{abcdefghijklmnop}"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      const Type array(static_cast<TypeTag>(static_cast<uint8_t>(c.element) + 1), true, c.length);
      // Writes with the type that carries the length, which the fixture's written() would leave
      // out.
      auto shown = [&](RuntimeString value) {
         test::RecordingSink sink;
         ArrayRuntime::outputArray(query.resources.stringAllocator, &test::RecordingSink::write, &sink, array, value);
         return sink.text;
      };
      EXPECT_EQ(shown(ArrayRuntime::inputArray(query.resources.stringAllocator, array, viewOf(c.text))), c.cut);
      std::string stored;
      try {
         stored = shown(ArrayRuntime::inputStoredArray(query.resources.stringAllocator, array, viewOf(c.text)));
      } catch (const RuntimeException& error) {
         stored = toString(error.state);
      }
      EXPECT_EQ(stored, c.stored);
   }
}

TEST_F(ArrayTextInput, MalformedTextsAndBadElementsAreRefused) {
   const std::string format = "invalid array format";
   struct Case {
      TypeTag element;
      std::string text;
      std::string state;
   };
   // "{{1,2},{3}}" is ragged, "[1:2]={1}" promises two elements and gives one, "[1:1]={{1}}"
   // promises one dimension and gives two, and "[3:1]" would hold 1 - 3 + 1 = -1 elements. A
   // trailing line feed is refused after plain braces, although the prefixed form accepts it. The
   // escape \777 is 511 and does not fit a byte.
   const Case cases[] = {
      {TypeTag::Integer, "   ", "22P02"},
      {TypeTag::Integer, "1,2", "22P02"},
      {TypeTag::Integer, "{1,2", "22P02"},
      {TypeTag::Integer, "{{1,2},{3}}", "22P02"},
      {TypeTag::Integer, "{1,{2}}", "22P02"},
      {TypeTag::Integer, "{{1},2}", "22P02"},
      {TypeTag::Integer, "{1,2}\n", "22P02"},
      {TypeTag::Integer, "{1} x", "22P02"},
      {TypeTag::Integer, "[1:2]={1}", "22P02"},
      {TypeTag::Integer, "[1:1]={{1}}", "22P02"},
      {TypeTag::Integer, "[3:1]={}", "22P02"},
      {TypeTag::Integer, "[1:2={1,2}", "22P02"},
      {TypeTag::Integer, "[1:2]{1,2}", "22P02"},
      {TypeTag::Integer, "[1:2]=1,2", "22P02"},
      {TypeTag::Integer, std::string(11, '{') + "1" + std::string(11, '}'), "22P02"},
      {TypeTag::Integer, "[1:1][1:1][1:1][1:1][1:1][1:1][1:1][1:1][1:1][1:1][1:1]={{{{{{{{{{{1}}}}}}}}}}}", "22P02"},
      {TypeTag::Varchar, "{\"abc}", "22P02"},
      {TypeTag::Varchar, "{\"\\777\"}", "22P02"},
      {TypeTag::Varchar, "{\"\\x\"}", "22P02"},
      {TypeTag::Varchar, "{\"\\u12\"}", "22P02"},
      {TypeTag::Varchar, "{\"a\" b}", "22P02"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      EXPECT_EQ(errorOf(c.element, c.text), std::make_pair(c.state, format));
   }
   // Errors of the element input pass through unchanged.
   const Case elements[] = {
      {TypeTag::Integer, "{1,x}", "22P02"},
      {TypeTag::Integer, "{ }", "22P02"},
      {TypeTag::SmallInt, "{32768}", "22003"},
      {TypeTag::BigInt, "{9223372036854775808}", "22003"},
      {TypeTag::Bool, "{maybe}", "22P02"},
      {TypeTag::Bytea, "{\"\\\\x4\"}", "22023"},
      {TypeTag::Bytea, "{\"\\\\400\"}", "22P02"},
      {TypeTag::JSON, "{x}", "22P02"},
      {TypeTag::Oid, "{abc}", "22P02"},
      {TypeTag::Oid, "{4294967296}", "22003"},
   };
   for (const Case& c : elements) {
      SCOPED_TRACE(c.text);
      auto [state, message] = errorOf(c.element, c.text);
      EXPECT_EQ(state, c.state);
      // Several element errors share 22P02 with malformed arrays, so the message is what shows
      // that the element input raised. "{ }" is such a case: it holds one empty element, which
      // Varchar takes and Integer refuses.
      EXPECT_NE(message, format);
   }
}

TEST_F(ArrayTextInput, TheFlagFormReportsFailureInsteadOfRaising) {
   StringAllocator& allocator = query.resources.stringAllocator;
   bool invalid = false;
   RuntimeString bad = ArrayRuntime::inputArrayMask(allocator, arrayOf(TypeTag::Integer), viewOf("{1,x}"), invalid);
   EXPECT_TRUE(invalid);
   EXPECT_EQ(bad.words[0], 0u);
   EXPECT_EQ(bad.words[1], 0u);
   // The flag is still true from the bad text; starting from false again shows that valid text
   // does not raise it.
   invalid = false;
   RuntimeString good = ArrayRuntime::inputArrayMask(allocator, arrayOf(TypeTag::Integer), viewOf("{{1}}"), invalid);
   EXPECT_FALSE(invalid);
   EXPECT_EQ(written(TypeTag::Integer, good), "{{1}}");
   const std::string bytes = "{4,5}";
   EXPECT_EQ(written(TypeTag::Integer, ArrayRuntime::inputArrayRaw(allocator, arrayOf(TypeTag::Integer), bytes.data(), 5)), "{4,5}");
   EXPECT_EQ(written(TypeTag::Integer, ArrayRuntime::inputArrayKnownSafe(allocator, arrayOf(TypeTag::Integer), viewOf(bytes))), "{4,5}");
}

TEST_F(ArrayTextInput, ArrayInReadsWithTheTypeOfAnElementOrArrayOid) {
   // The type is looked up at run time from a PostgreSQL type OID instead of being passed as a
   // Type. The last argument is -1, PostgreSQL's mark for no type modifier.
   auto arrayIn = [&](const std::string& text, uint32_t oid) {
      return ArrayRuntime::arrayIn(query.resources.stringAllocator, viewOf(text), oid, static_cast<uint32_t>(-1));
   };
   const std::string integers = "[0:2]={1,NULL,-3}", texts = "{a,NULL,\"a text longer than twelve bytes\"}";
   const RuntimeString expectedIntegers = read(TypeTag::Integer, integers), expectedTexts = read(TypeTag::Varchar, texts);
   // These are PostgreSQL's OIDs of integer and of its array. Either one has to give the same
   // bytes as the typed input, which covers bounds and NULLs too.
   for (uint32_t oid : {23u, 1007u}) {
      const RuntimeString array = arrayIn(integers, oid);
      EXPECT_EQ(std::string(array.data(), array.length()), std::string(expectedIntegers.data(), expectedIntegers.length())) << oid;
   }
   for (uint32_t oid : {25u, 1009u}) {
      const RuntimeString array = arrayIn(texts, oid);
      EXPECT_EQ(std::string(array.data(), array.length()), std::string(expectedTexts.data(), expectedTexts.length())) << oid;
   }
   EXPECT_EQ(written(TypeTag::Bool, arrayIn("{t,f}", 1000)), "{t,f}");
   EXPECT_EQ(written(TypeTag::BigInt, arrayIn("{9000000000}", 20)), "{9000000000}");
   // Errors of the reading and of the elements pass through; an OID without array input is refused.
   const std::pair<std::string, uint32_t> failing[] = {{"{1,x}", 23}, {"{1", 1007}, {"{12:00+02}", 1270}};
   // Matched to the failing texts by index. OID 1270 is the array of time with time zone, which is
   // refused as an unsupported feature.
   const char* states[] = {"22P02", "22P02", "0A000"};
   for (size_t i = 0; i < std::size(failing); ++i) {
      try {
         arrayIn(failing[i].first, failing[i].second);
         ADD_FAILURE() << failing[i].first;
      } catch (const RuntimeException& error) {
         EXPECT_EQ(toString(error.state), states[i]) << failing[i].first;
      }
   }
}

}
}
