// Tests of the json run time: the check that a text is one JSON value or nothing (every value kind, white space,
// the forms the grammar refuses, the bound on nesting), the text and binary inputs, member and element access,
// iteration over arrays and objects, and the text of values.
#include "rts/runtime/json/JSONRuntime.hpp"

#include "infra/util/RuntimeException.hpp"
#include "test/rts/runtime/OutputWriterRecording.hpp"
#include "test/rts/runtime/RoleSessionTestSupport.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace norda {
namespace {

// The SQL state and message of the check's failure; empty for a valid text.
std::string failureOf(std::string_view text) {
   try {
      // The length travels with the pointer because a string_view need not end in a null byte.
      JSONRuntime::validateJSON(text.data(), static_cast<unsigned>(text.size()));
      return "";
   } catch (const RuntimeException& error) {
      // State and message are joined by a space so that one comparison checks both. Another type
      // of exception is not caught here and fails the test by itself.
      return toString(error.state) + " " + error.message.original();
   }
}

TEST(JSONValidation, ValidTextsPass) {
   // In the raw literals the backslashes reach the checker as JSON escapes, while in the ordinary
   // ones \t, \r and \n are real white space characters.
   const char* valid[] = {
      "", "{}", "[]", "0", "-0", "12", "-1.5e+3", "2E-7", "0.25", "true", "false", "null", "\"\"",
      " \t\r\n{ \"a\" : [ 1 , { } , [ ] , \"x\" ] , \"b\" : null } \n",
      R"("\" \\ \/ \b \f \n \r \t \u00e9 \uD83D\uDE00")", R"({"a":{"a":{"a":[[[]]]}}})", "[1,[2,[3]],{\"k\":false}]",
      // Bytes above 0x7F are text like any other.
      "\"\xc3\xa9\"",
   };
   for (const char* text : valid) EXPECT_EQ(failureOf(text), "") << text;
}

TEST(JSONValidation, InvalidTextsFailWithTheInputSyntaxState) {
   // Every mistake gives the same state and message, whether it lies in the structure, a number, a
   // word or a string. A closing bracket must match the innermost open one, so [{]} fails although
   // its brackets balance in number. A real line break inside a string is refused, while the
   // escape \n is accepted above.
   const char* invalid[] = {
      " ", "\t\r\n", "{", "}", "[1,]", "[,1]", "{\"a\":1,}", "{\"a\"}", "{\"a\" 1}", "{a:1}", "{1:1}", "[1 2]", "[1]]", "{}{}",
      "01", "-", "1.", ".5", "1e", "+1", "0x10", "NaN", "Infinity", "tru", "truex", "nul", "True", "'a'", "\"abc",
      "\"a\nb\"", "\"\\x\"", "\"\\u12\"", "\"\\u12G4\"", "[1] x", "// c\n1", "{\"a\":1]", "[{]}",
   };
   for (const char* text : invalid) EXPECT_EQ(failureOf(text), "22P02 invalid JSON document") << text;
}

// Containers nest at most 1024 deep; deeper documents are refused, however deep, without recursion.
TEST(JSONValidation, NestingIsBoundedAndCheckedWithoutRecursion) {
   auto arrays = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
   // The innermost 1 is no container, so depth counts the braces alone: depth 2 gives
   // {"k":{"k":1}}.
   auto objects = [](size_t depth) {
      std::string text;
      for (size_t i = 0; i < depth; ++i) text += "{\"k\":";
      return text + "1" + std::string(depth, '}');
   };
   EXPECT_EQ(failureOf(arrays(1024)), "");
   EXPECT_EQ(failureOf(objects(1024)), "");
   // Arrays and objects count toward one shared bound: 1 array around 1023 objects is exactly
   // 1024.
   EXPECT_EQ(failureOf("[" + objects(1023) + "]"), "");
   // 1025 is the first depth refused; 200000 is deep enough to endanger the call stack of a
   // checker that called itself for each level.
   for (size_t depth : {size_t{1025}, size_t{200000}}) {
      EXPECT_EQ(failureOf(arrays(depth)), "22P02 invalid JSON document") << depth;
      EXPECT_EQ(failureOf(objects(depth)), "22P02 invalid JSON document") << depth;
   }
   // One bracket short, the text is not one value.
   EXPECT_EQ(failureOf(arrays(1024).substr(1)), "22P02 invalid JSON document");
}

TEST(JSONInput, TextIsSharedAndBinaryInputChecksUtf8First) {
   test::RoleSession session{{"postgres"}};
   StringAllocator& allocator = session.resources.stringAllocator;
   const Type json(TypeTag::JSON, false);
   // The first text is small enough to be held inside the string value and the second is not. The
   // third is a quoted 0xFF, a byte that cannot occur in UTF-8, and the fourth breaks off after
   // its comma.
   const std::string shortText = "[1]", longText = "{\"member\": \"beyond twelve bytes\"}", badUtf8 = "\"\xff\"", notJson = "[1,";
   RuntimeString inline_ = JSONRuntime::inputJSONRaw(allocator, json, shortText.data(), 3);
   EXPECT_TRUE(inline_.isInline());
   EXPECT_EQ(std::string(inline_.data(), inline_.length()), shortText);
   RuntimeString shared = JSONRuntime::inputBinaryJSONRaw(allocator, json, longText.data(), static_cast<unsigned>(longText.size()));
   // Equal pointers show that the text was not copied. The value therefore depends on the caller's
   // buffer, which must outlive it.
   EXPECT_EQ(shared.data(), longText.data());
   // The raw input also marks the value as temporary, by a bit in its second word.
   EXPECT_NE(shared.words[1] & RuntimeString::temporaryBit, 0u);
   auto view = [](const std::string& text) { return RuntimeString::view(text.data(), static_cast<uint32_t>(text.size())); };
   // This entry point returns the string as a 128-bit pair, so its two halves are put back into
   // the two words before the value can be examined.
   data128_t received = JSONRuntime::inputBinaryJSON(allocator, json, view(longText));
   RuntimeString receivedText;
   receivedText.words[0] = received.low;
   receivedText.words[1] = received.high;
   EXPECT_EQ(receivedText.data(), longText.data());
   // badUtf8 passes the JSON check, as the last expectation of this test shows, so its 22021 can
   // only come from the encoding check of the binary input. The lambdas hold references to the
   // locals above and run in the loop below, while those are still alive.
   const std::pair<std::function<void()>, std::string> failures[] = {
      {[&] { JSONRuntime::inputBinaryJSON(allocator, json, view(badUtf8)); }, "22021"},
      {[&] { JSONRuntime::inputBinaryJSONRaw(allocator, json, badUtf8.data(), 3); }, "22021"},
      {[&] { JSONRuntime::inputBinaryJSON(allocator, json, view(notJson)); }, "22P02"},
      {[&] { JSONRuntime::inputJSONRaw(allocator, json, notJson.data(), 3); }, "22P02"},
      {[&] { JSONRuntime::inputJSON(allocator, json, view(notJson)); }, "22P02"},
   };
   for (const auto& [action, state] : failures) EXPECT_EQ(test::sqlstateOf(action), state);
   // The text input takes bytes above 0x7F as they come.
   EXPECT_EQ(test::sqlstateOf([&] { JSONRuntime::inputJSONRaw(allocator, json, badUtf8.data(), 3); }), "");
}

// Documents are kept in the fixture, so that pieces of them stay readable.
class JSONAccess : public testing::Test {
   protected:
   RuntimeString doc(const std::string& text) { return RuntimeString::view(kept.emplace_back(text).data(), static_cast<uint32_t>(text.size())); }
   // An absent result becomes an empty optional, which keeps it apart from a JSON null, whose text
   // is the four letters.
   static std::optional<std::string> textOf(RuntimeString value) {
      if (value.isNullMarker()) return std::nullopt;
      return std::string(value.data(), value.length());
   }
   StringAllocator& allocator() { return session.resources.stringAllocator; }

   test::RoleSession session{{"postgres"}};
   std::vector<std::string> kept;
};

// The output writes the stored text unchanged, in one reservation.
TEST(JSONOutput, TheTextIsWrittenAsItIsStored) {
   for (const std::string& document : {std::string("{}"), std::string("[1, 2,\n 3]"), std::string("{\"k\": \"a long string value \\u00e9\"}")}) {
      const RuntimeString value = RuntimeString::view(document.data(), static_cast<uint32_t>(document.size()));
      test::OutputWriterRecording output;
      // The value is passed as the address of the string, cast to an integer, so the string has to
      // stay alive during the call. The recorder goes in as the context pointer for its own write
      // function.
      JSONRuntime::outputJSON(nullptr, &test::OutputWriterRecording::write, &output, Type(TypeTag::JSON, false), reinterpret_cast<uint64_t>(&value));
      EXPECT_EQ(output.text, document);
      EXPECT_EQ(output.reserved, std::vector<uint64_t>{document.size()});
   }
}

TEST_F(JSONAccess, MembersAreFoundByTheirUnescapedNames) {
   struct Case {
      const char* document;
      const char* key;
      std::optional<std::string> expected;
   };
   const Case cases[] = {
      {R"({"a":1,"b":[1,2]})", "b", "[1,2]"},
      {R"( { "a" : "x" , "b" : {"c":{}} } )", "b", R"({"c":{}})"},
      {R"({"a":1,"a":2})", "a", "2"},
      {R"({"é":1})", "\xc3\xa9", "1"},
      {"{\"\xc3\xa9\":1}", "\xc3\xa9", "1"},
      {R"({"\u00e9\u00e9":"two"})", "\xc3\xa9\xc3\xa9", R"("two")"},
      {R"({"a\"b\n":true})", "a\"b\n", "true"},
      // A surrogate pair stands for one character beyond the first plane; a surrogate without its pair for none.
      {R"({"\ud83d\ude00":1})", "\xf0\x9f\x98\x80", "1"},
      {R"({"x\uD83D\uDE00y":2})", "x\xf0\x9f\x98\x80y", "2"},
      {R"({"\ud83d\ude00":1})", "\xed\xa0\xbd\xed\xb8\x80", std::nullopt},
      {R"({"\ud83dx":1})", "\xed\xa0\xbdx", std::nullopt},
      {R"({"\ude00":1, "a":3})", "a", "3"},
      {R"({"ab":1})", "a", std::nullopt},
      {R"({"a":1})", "ab", std::nullopt},
      {R"({"long name beyond the inline form":"a long value beyond the inline form"})", "long name beyond the inline form",
       R"("a long value beyond the inline form")"},
      {"[1]", "a", std::nullopt},
      {"", "a", std::nullopt},
   };
   for (const Case& c : cases) EXPECT_EQ(textOf(JSONRuntime::traverseObject(doc(c.document), doc(c.key))), c.expected) << c.document;
}

TEST_F(JSONAccess, ElementsCountFromEitherEnd) {
   // With three elements, -1 is the last and -3 the first; 3 and -4 are the nearest indexes
   // outside. The expected texts have no surrounding space, though the document has some around
   // 20.
   const std::pair<int, std::optional<std::string>> cases[] = {{0, "10"}, {1, "20"}, {2, R"({"x":[30]})"}, {-1, R"({"x":[30]})"},
                                                               {-3, "10"},  {3, std::nullopt}, {-4, std::nullopt}};
   for (const auto& [index, expected] : cases)
      EXPECT_EQ(textOf(JSONRuntime::traverseArray(allocator(), doc(R"([10, 20 ,{"x":[30]}])"), index)), expected) << index;
   EXPECT_EQ(textOf(JSONRuntime::traverseArray(allocator(), doc("[]"), -1)), std::nullopt);
   // Element access on an object gives no value rather than an error, unlike the iteration tested
   // further down.
   EXPECT_EQ(textOf(JSONRuntime::traverseArray(allocator(), doc(R"({"a":1})"), 0)), std::nullopt);
}

// Long arrays against a list of their elements, at every index near either end and past both.
TEST_F(JSONAccess, LongArraysAreReachedFromEitherEnd) {
   for (int length : {0, 1, 31, 32, 33, 100}) {
      std::vector<std::string> elements;
      std::string text = "[";
      for (int i = 0; i < length; ++i) {
         // Nested arrays, strings and numbers take turns, so 0, 1 and 2 give [0], "s1" and 2. A
         // count from either end has to step over each of these forms and the spaces around the
         // commas.
         elements.push_back(i % 3 == 0 ? "[" + std::to_string(i) + "]" : i % 3 == 1 ? "\"s" + std::to_string(i) + "\"" : std::to_string(i));
         text += (i ? " , " : "") + elements.back();
      }
      RuntimeString array = doc(text + "]");
      // Valid indexes run from -length to length - 1, so the loop covers two beyond them on each
      // side. An empty array is still asked for -2 to 1.
      for (int index = -length - 2; index <= length + 1; ++index) {
         std::optional<std::string> expected;
         // The expected position is worked out apart from the code under test: with 33 elements,
         // index -1 is position 32.
         int position = index < 0 ? length + index : index;
         if (position >= 0 && position < length) expected = elements[static_cast<size_t>(position)];
         EXPECT_EQ(textOf(JSONRuntime::traverseArray(allocator(), array, index)), expected) << length << " " << index;
      }
      // The smallest int has no positive counterpart, so code that negated the index to count from
      // the end would overflow.
      EXPECT_EQ(textOf(JSONRuntime::traverseArray(allocator(), array, std::numeric_limits<int>::min())), std::nullopt);
   }
}

TEST_F(JSONAccess, IterationVisitsEveryElementAndMember) {
   RuntimeString array = doc(R"([1 , [2,"]"] , {} ])");
   // The cursor that the begin call sets and each continue call moves on. The object loop below
   // reuses it without a reset, so beginning must not depend on what it held before.
   unsigned position = 0;
   std::vector<std::string> elements;
   // The null marker is the end signal. The string "]" inside the second element must not be taken
   // for the end of an array.
   for (RuntimeString e = JSONRuntime::beginTraverseArray(array, position); !e.isNullMarker(); e = JSONRuntime::continueTraverseArray(array, position))
      elements.push_back(*textOf(e));
   EXPECT_EQ(elements, (std::vector<std::string>{"1", R"([2,"]"])", "{}"}));

   RuntimeString object = doc(R"({"a\tb": 1, "c" : [true]})");
   RuntimeString key;
   std::vector<std::string> members;
   // Each step fills the key as well as returning the value. The key comes back unescaped, with a
   // real tab, while the value keeps its JSON text; both are copied into the list before the next
   // step overwrites them.
   for (RuntimeString v = JSONRuntime::beginTraverseObject(allocator(), object, key, position); !v.isNullMarker();
        v = JSONRuntime::continueTraverseObject(allocator(), object, key, position))
      members.push_back(*textOf(key) + "=" + *textOf(v));
   EXPECT_EQ(members, (std::vector<std::string>{"a\tb=1", "c=[true]"}));

   EXPECT_TRUE(JSONRuntime::beginTraverseArray(doc(""), position).isNullMarker());
   // Unlike sqlstateOf, this returns the message too, since the two failures below share the state
   // 22023 and differ only in their wording.
   auto stateOf = [](const auto& call) {
      try {
         call();
      } catch (const RuntimeException& error) {
         return toString(error.state) + " " + error.message.original();
      }
      return std::string();
   };
   EXPECT_EQ(stateOf([&] { JSONRuntime::beginTraverseArray(doc("{}"), position); }), "22023 cannot call json_array_elements on a non-array");
   EXPECT_EQ(stateOf([&] { JSONRuntime::beginTraverseObject(allocator(), doc("[]"), key, position); }), "22023 cannot call json_each on a non-object");
}

TEST_F(JSONAccess, TextsLoseQuotesAndEscapes) {
   const std::pair<const char*, std::string> cases[] = {
      {R"("plain")", "plain"},
      {R"("a\u0000b")", "ab"},
      {R"("\uD83D\uDE00")", "\xf0\x9f\x98\x80"},
      {R"("\u00e9\n\"\\\/")", "\xc3\xa9\n\"\\/"},
      {"null", "null"},
      {"[1, \"a\"]", "[1, \"a\"]"},
      {"12.5", "12.5"},
   };
   // Here an unpaired surrogate is an error, as the loop below shows, whereas in a member name it
   // merely fails to match.
   for (const auto& [value, expected] : cases) EXPECT_EQ(textOf(JSONRuntime::getText(allocator(), doc(value))), expected) << value;
   // A surrogate escape stands for a character only with its pair.
   for (const char* lone : {R"("\uD83D")", R"("\uDE00")", R"("a\uD83Db")", R"("\uD83D\u0041")", R"("\uDE00\uD83D")", R"("\uD83D\n")"})
      EXPECT_EQ(test::sqlstateOf([&] { JSONRuntime::getText(allocator(), doc(lone)); }), "22P02") << lone;
   // For ->>, a JSON null is SQL's NULL.
   EXPECT_EQ(textOf(JSONRuntime::getValueText(allocator(), doc("null"))), std::nullopt);
   // The quoted word is an ordinary string, so the choice of NULL has to be made on the JSON
   // value, before the quotes are removed.
   EXPECT_EQ(textOf(JSONRuntime::getValueText(allocator(), doc(R"("null")"))), "null");
}

}
}
