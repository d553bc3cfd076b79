// Tests of the string run time's proxies of characters and raw input: their table, and generated code (VM and
// machine code) that reads strings and character(1) values from characters and a length, checks binary
// characters, and turns code points into strings, byte counts and UTF-8 bytes through them.
#include "cts/codegen/builder/StringRuntimeProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "GeneratedCallsTestSupport.hpp"
#include "rts/types/Type.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"
#include "test/rts/runtime/RoleSessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace norda::codegen {
namespace {

using P = proxy::StringRuntime;
// Short names for the type kinds that the rows below give for their parameters and that the
// generated functions convert to.
constexpr uint8_t I32 = ir::Type::Int32, I64 = ir::Type::Int64, D128 = ir::Type::Data128, PTR = ir::Type::Ptr;
constexpr uint32_t readOnly = ir::FunctionFlags::ReadOnly;

// A row holds a proxy's object and binding, then the result and parameter types it must state,
// first by name and then by kind. Names and kinds stand in the same order, so a new parameter
// needs an entry in both lists. The numbers and flags at the end are left out where their defaults
// hold.
TEST(StringCharacterProxyTest, SignaturesOfCharacterAndRawInputFunctions) {
   // Three raw input functions take the same four parameters, so their rows share this list and
   // the kinds after it and differ in object, binding and result.
   const std::vector<std::string> raw{"norda::StringAllocator*", "norda::Type*", "int8*", "int32"};
   const std::vector<std::pair<uint8_t, uint8_t>> rawKinds{{PTR, 0}, {PTR, 0}, {PTR, 0}, {I32, 0}};
   const test::ProxyRow rows[] = {
      {P::CchrMask::object(), P::CchrMask::binding(), "data128", {"int32", "int1*"}, {{I32, 1}, {PTR, 0}}},
      {P::CoctetLengthChar::object(), P::CoctetLengthChar::binding(), "int32", {"int32"}, {{I32, 0}}, 0, 0, readOnly},
      {P::CcharToUtf8::object(), P::CcharToUtf8::binding(), "int32", {"int8*", "int8*", "int32"}, {{PTR, 0}, {PTR, 0}, {I32, 0}}},
      {P::CinputStringRaw::object(), P::CinputStringRaw::binding(), "data128", raw, rawKinds},
      {P::CinputChar1Raw::object(), P::CinputChar1Raw::binding(), "int32", raw, rawKinds},
      {P::CinputBinaryChar1Raw::object(), P::CinputBinaryChar1Raw::binding(), "int32", raw, rawKinds},
      {P::CisValidUTF32Char::object(), P::CisValidUTF32Char::binding(), "int1", {"int8*", "int32"}, {{PTR, 0}, {I32, 0}}},
      {P::CcmpChar1WithCollation::object(), P::CcmpChar1WithCollation::binding(), "int32", {"int32", "int32", "norda::Collator*"},
       {{I32, 0}, {I32, 0}, {PTR, 0}}, 0, 1, readOnly},
      {P::CeqStringWithCollation::object(), P::CeqStringWithCollation::binding(), "int1", {"data128", "data128", "norda::Collator*"},
       {{D128, 0}, {D128, 0}, {PTR, 0}}, 0, 0, readOnly},
      {P::CeqStringWithCollationSlowPath::object(), P::CeqStringWithCollationSlowPath::binding(), "int1",
       {"data128", "data128", "norda::Collator*"}, {{D128, 0}, {D128, 0}, {PTR, 0}}, 0, 0, readOnly},
      {P::CfixTruncatedString::object(), P::CfixTruncatedString::binding(), "int32", {"data128"}, {{D128, 0}}, 0, 0, readOnly},
      {P::CtrimTruncatedString::object(), P::CtrimTruncatedString::binding(), "int32", {"data128"}, {{D128, 0}}, 0, 0, readOnly},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

// What the generated functions read, and where their results go.
struct Input {
   // Has to stay the first member: the loads of its bytes and length use offsets within RawText
   // alone, without adding the offset of raw in Input.
   test::RawText raw;
   // Held in 64 bits because the generated code loads an Int64 and cuts it down to the int32
   // parameter.
   uint64_t codePoint = 0;
   // Start and end of the buffer that the UTF-8 conversion may write to; the generated code loads
   // both as pointers, so the test must set them before that call.
   char* out = nullptr;
   char* outEnd = nullptr;
   RuntimeString string;
   // One slot for the int32 and int1 results: both are zero-extended to 64 bits, so a true arrives
   // as 1.
   uint64_t number = 0;
   // The generated code passes this member's address, not its value, and chrMask reports a refused
   // code point through it.
   bool flag = false;
};

// The functions are defined once and then run on each backend. They return nothing: each reads its
// arguments from the Input it is called with and stores its result there.
TEST(StringCharacterProxyTest, GeneratedCodeReadsRawInputAndConvertsCodePoints) {
   test::GeneratedCalls calls;
   ir::IRCodegen& ir = calls.ir;
   using V = values::RawValue;
   // These helpers emit instructions into the function being defined at that moment, so they are
   // called inside the bodies given to define, and each call emits a load of its own.
   auto length = [&] { return calls.value(ir.trunc(calls.load(offsetof(test::RawText, length), ir::Type::Int64).value, I32)); };
   auto codePoint = [&] { return calls.value(ir.trunc(calls.load(offsetof(Input, codePoint), ir::Type::Int64).value, I32)); };
   auto bytes = [&] { return calls.load(offsetof(test::RawText, bytes), ir::Type::Ptr); };
   // Stores the two words of a string as one Data128. None is returned because the generated
   // function has no result of its own.
   auto keepString = [&](V string) {
      ir.store(ir::Type(ir::Type::Data128), calls.at(offsetof(Input, string)), string.value, {});
      return ir::IRValue::None;
   };
   auto keepNumber = [&](V number) {
      ir.store(ir::Type(ir::Type::Int64), calls.at(offsetof(Input, number)), ir.zext(number.value, I64), {});
      return ir::IRValue::None;
   };
   const ir::IRFunction string = calls.define([&] { return keepString(calls.rawTextInput(&P::CinputStringRaw::call<V, V, V, V>)); });
   const ir::IRFunction char1Input = calls.define([&] { return keepNumber(calls.rawTextInput(&P::CinputChar1Raw::call<V, V, V, V>)); });
   const ir::IRFunction binaryChar1 = calls.define([&] { return keepNumber(calls.rawTextInput(&P::CinputBinaryChar1Raw::call<V, V, V, V>)); });
   const ir::IRFunction validUTF32 = calls.define([&] { return keepNumber(P::CisValidUTF32Char::call(bytes(), length())); });
   // The second argument is the address of flag inside the Input, which lets the callee write its
   // verdict straight into the test's object.
   const ir::IRFunction chrMask = calls.define([&] { return keepString(P::CchrMask::call(codePoint(), calls.value(calls.at(offsetof(Input, flag))))); });
   const ir::IRFunction octets = calls.define([&] { return keepNumber(P::CoctetLengthChar::call(codePoint())); });
   const ir::IRFunction toUtf8 = calls.define([&] {
      return keepNumber(P::CcharToUtf8::call(calls.load(offsetof(Input, out), ir::Type::Ptr), calls.load(offsetof(Input, outEnd), ir::Type::Ptr), codePoint()));
   });

   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   const Type varchar3(TypeTag::Varchar, false, 3), char3(TypeTag::Char, false, 3), char1(TypeTag::Char1, false);
   calls.forEachBackend([&](const test::GeneratedCalls::Run& call) {
      // Starts from a fresh Input, so a result left by an earlier call can't pass for this one's.
      // The length handed over is in bytes, not characters.
      auto run = [&](ir::IRFunction function, const Type& type, const std::string& text) {
         Input input;
         input.raw = {&resources.stringAllocator, &type, text.data(), text.size()};
         call(function, &input);
         return input;
      };
      auto textOf = [](const RuntimeString& value) { return std::string(value.data(), value.length()); };
      EXPECT_EQ(textOf(run(string, varchar3, "abc").string), "abc");
      EXPECT_EQ(textOf(run(string, char3, "ab  ").string), "ab");  // character(n) drops trailing blanks
      // One character more than the three that the type allows: the input is refused, not cut.
      EXPECT_EQ(ir::test::sqlstateOf([&] { run(string, varchar3, "abcd"); }), "22P02");
      // Five bytes, three characters: the result is the code point of the first character, 0xe9,
      // and what follows it is dropped without an error.
      EXPECT_EQ(run(char1Input, char1, "\xc3\xa9t\xc3\xa9").number, 0xe9u);
      // A blank and the empty text both read as 0, so the value 0 stands for a character(1)
      // without content.
      EXPECT_EQ(run(char1Input, char1, " ").number, 0u);
      EXPECT_EQ(run(char1Input, char1, "").number, 0u);
      // The byte 0xff can't occur in UTF-8, so the text is refused for its encoding.
      EXPECT_EQ(ir::test::sqlstateOf([&] { run(char1Input, char1, "\xff"); }), "22021");

      // The engine's binary character: four bytes of the code point in host order.
      auto utf32 = [](uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); };
      EXPECT_EQ(run(binaryChar1, char1, utf32(0x20ac)).number, 0x20acu);
      // Three bytes can't be a code point of four, and a surrogate such as 0xd800 has the right
      // size but is no character; both give the same error.
      EXPECT_EQ(ir::test::sqlstateOf([&] { run(binaryChar1, char1, "abc"); }), "22P03");
      EXPECT_EQ(ir::test::sqlstateOf([&] { run(binaryChar1, char1, utf32(0xd800)); }), "22P03");
      // The edges of the valid range: 0x10ffff is the last code point, 0x110000 the first number
      // past it, and 0xdfff the last surrogate. A wrong value answers 0, while a wrong length, as
      // in the two bytes below, raises an error.
      EXPECT_EQ(run(validUTF32, char1, utf32(0x10ffff)).number, 1u);
      EXPECT_EQ(run(validUTF32, char1, utf32(0x110000)).number, 0u);
      EXPECT_EQ(run(validUTF32, char1, utf32(0xdfff)).number, 0u);
      EXPECT_EQ(ir::test::sqlstateOf([&] { run(validUTF32, char1, "ab"); }), "22P03");

      struct Point {
         uint32_t codePoint;
         std::string utf8;  // empty: chr refuses it
      };
      // One code point for each length of UTF-8, from one byte for 'A' to four for 0x1f600, then
      // the two that are refused: zero and a surrogate.
      const Point points[] = {{'A', "A"}, {0xe9, "\xc3\xa9"}, {0x20ac, "\xe2\x82\xac"}, {0x1f600, "\xf0\x9f\x98\x80"}, {0, ""}, {0xd800, ""}};
      for (const Point& point : points) {
         SCOPED_TRACE(point.codePoint);
         Input input;
         input.codePoint = point.codePoint;
         // Preset to the opposite of what is expected, so a call that leaves the flag untouched
         // fails the check: for 'A' it starts true and must come back false.
         input.flag = point.utf8.empty() ? false : true;
         call(chrMask, &input);
         EXPECT_EQ(input.flag, point.utf8.empty());
         EXPECT_EQ(textOf(input.string), point.utf8);
         // For zero the byte count raises an error instead of giving a number. The conversion to
         // UTF-8 is not tried for it, nor for the surrogate, which leaves the loop just below.
         if (point.codePoint == 0) {
            EXPECT_EQ(ir::test::sqlstateOf([&] { call(octets, &input); }), "22021");
            continue;
         }
         if (point.utf8.empty()) continue;
         call(octets, &input);
         EXPECT_EQ(input.number, point.utf8.size());
         // Eight bytes leave room to spare, as the longest form takes four.
         char out[8] = {};
         input.out = out;
         input.outEnd = out + sizeof out;
         call(toUtf8, &input);
         EXPECT_EQ(input.number, point.utf8.size());
         EXPECT_EQ(std::string(out, point.utf8.size()), point.utf8);
         // No room for the whole form: nothing written.
         input.outEnd = out + point.utf8.size() - 1;
         // For 0x20ac the buffer now ends after two of the three bytes needed; for 'A' it is
         // empty, with out equal to outEnd. The count must be 0, not that of a part.
         call(toUtf8, &input);
         EXPECT_EQ(input.number, 0u);
      }
   });
}

// Two strings (or code points) and a collator to compare them under, and what the comparisons give.
struct Comparison {
   RuntimeString left, right;
   uint64_t leftCode = 0, rightCode = 0;
   // Null stands for a comparison by bytes. The slow path must not be called with it.
   const Collator* collator = nullptr;
   // Signed, unlike the other results, because an order can be negative.
   int64_t order = 0;
   uint64_t equal = 0, slowEqual = 0, fixed = 0, trimmed = 0;
};

TEST(StringCharacterProxyTest, GeneratedComparisonsUnderCollatorsAndTruncatedLengthsAgreeWithTheDirectOnes) {
   test::GeneratedCalls calls;
   ir::IRCodegen& ir = calls.ir;
   using V = values::RawValue;
   auto at = [&](size_t offset, ir::Type::Kind kind) { return calls.load(static_cast<int64_t>(offset), kind); };
   auto store = [&](size_t offset, ir::IRValue value) { ir.store(ir::Type(ir::Type::Int64), calls.at(static_cast<int64_t>(offset)), value, {}); };
   // Four calls in one function, on values loaded once. It also runs with a null collator, so a
   // call that needs a collator doesn't belong here.
   const ir::IRFunction compare = calls.define([&] {
      const V left = at(offsetof(Comparison, left), ir::Type::Data128), right = at(offsetof(Comparison, right), ir::Type::Data128),
              collator = at(offsetof(Comparison, collator), ir::Type::Ptr);
      const V leftCode = calls.value(ir.trunc(at(offsetof(Comparison, leftCode), ir::Type::Int64).value, I32)),
              rightCode = calls.value(ir.trunc(at(offsetof(Comparison, rightCode), ir::Type::Int64).value, I32));
      // Sign-extended: a result of -1 zero-extended from 32 bits would read as 4294967295 and
      // differ from the direct call.
      store(offsetof(Comparison, order), ir.sext(P::CcmpChar1WithCollation::call(leftCode, rightCode, collator).value, I64));
      store(offsetof(Comparison, equal), ir.zext(P::CeqStringWithCollation::call(left, right, collator).value, I64));
      store(offsetof(Comparison, fixed), ir.zext(P::CfixTruncatedString::call(left).value, I64));
      store(offsetof(Comparison, trimmed), ir.zext(P::CtrimTruncatedString::call(left).value, I64));
      return ir::IRValue::None;
   });
   // Only for a collator: the slow path reads it.
   const ir::IRFunction slowEqual = calls.define([&] {
      store(offsetof(Comparison, slowEqual),
            ir.zext(P::CeqStringWithCollationSlowPath::call(at(offsetof(Comparison, left), ir::Type::Data128), at(offsetof(Comparison, right), ir::Type::Data128),
                                                            at(offsetof(Comparison, collator), ir::Type::Ptr))
                       .value,
                    I64));
      return ir::IRValue::None;
   });

   norda::test::RoleSession session{{"postgres"}};
   const Collator* caseless = norda::StringRuntime::getCollationInfo("en_US_CI");
   const Collator* german = norda::StringRuntime::getCollationInfo("de");
   ASSERT_NE(caseless, nullptr);
   struct Case {
      std::string left, right;
      uint32_t leftCode, rightCode;
      const Collator* collator;
   };
   // The rows cover texts that differ in case alone, in a letter, in trailing blanks and, without
   // a collator, in a character cut off at the end. The code points are compared on their own and
   // need not fit the texts beside them.
   const Case cases[] = {
      {"Stra\xc3\x9f", "stra\xc3\x9f", 'a', 'B', caseless},
      {"abc", "abd", 'b', 'a', caseless},
      {"Abc", "abc", 'A', 'a', german},
      {"abc  ", "abc", 0xe9, 'e', german},
      {"ab\xc3", "ab", 'x', 'x', nullptr},  // cut inside a character
      {"ab \xe2\x82", "ab", 'a', 'b', nullptr},
   };
   using S = norda::StringRuntime;
   calls.forEachBackend([&](const test::GeneratedCalls::Run& call) {
      for (const Case& c : cases) {
         SCOPED_TRACE(c.left + " / " + c.right);
         Comparison input;
         // The views don't own their bytes; the strings in cases outlive the calls.
         input.left = RuntimeString::view(c.left.data(), static_cast<uint32_t>(c.left.size()));
         input.right = RuntimeString::view(c.right.data(), static_cast<uint32_t>(c.right.size()));
         input.leftCode = c.leftCode;
         input.rightCode = c.rightCode;
         input.collator = c.collator;
         call(compare, &input);
         // Expected values come from calling the function directly, so these checks show that the
         // proxy passes arguments and results faithfully, not which answer is right.
         EXPECT_EQ(input.order, S::cmpChar1WithCollation(c.leftCode, c.rightCode, c.collator));
         EXPECT_EQ(input.equal != 0, S::eqStringWithCollation(input.left, input.right, c.collator));
         if (c.collator) {
            call(slowEqual, &input);
            EXPECT_EQ(input.slowEqual != 0, S::eqStringWithCollationSlowPath(input.left, input.right, c.collator));
         }
         EXPECT_EQ(input.fixed, S::fixTruncatedString(input.left));
         EXPECT_EQ(input.trimmed, S::trimTruncatedString(input.left));
      }
      // The case-insensitive collator equates what the bytes do not.
      Comparison same;
      // Here the answers are written out. The same texts are equal under the collator and unequal
      // without it, which also shows that the collator reaches the function.
      const std::string upper = "ABC", lower = "abc";
      same.left = RuntimeString::view(upper.data(), 3);
      same.right = RuntimeString::view(lower.data(), 3);
      same.collator = caseless;
      call(compare, &same);
      EXPECT_EQ(same.equal, 1u);
      same.collator = nullptr;
      call(compare, &same);
      EXPECT_EQ(same.equal, 0u);
      // Truncated text: the incomplete character goes, and with trimming the blanks before it.
      const std::string cut = "ab \xe2\x82";
      // The text has five bytes: "ab", a blank and two of the three bytes of a character. Without
      // the cut character three remain, and without the blank two. The other members keep their
      // defaults, and the order and equality that are computed from them are not checked.
      Comparison truncated;
      truncated.left = RuntimeString::view(cut.data(), static_cast<uint32_t>(cut.size()));
      call(compare, &truncated);
      EXPECT_EQ(truncated.fixed, 3u);
      EXPECT_EQ(truncated.trimmed, 2u);
   });
}

}
}
