// Tests of the proxies of the script run time and of its sprintf formatting: the table of their signatures and
// bindings, and generated code (VM and machine code) that clears a state block, checks the stack, sleeps, rolls
// back and formats directives through them, against the functions called directly.
#include "cts/codegen/ScriptRuntimeProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "GeneratedCallsTestSupport.hpp"
#include "rts/runtime/QueryResources.hpp"
#include "rts/runtime/RuntimeString.hpp"
#include "rts/runtime/ScriptFormatting.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using S = proxy::ScriptRuntime;
using F = proxy::ScriptFormatting;
constexpr uint8_t I1 = ir::Type::Int1, I32 = ir::Type::Int32, I64 = ir::Type::Int64, D128 = ir::Type::Data128, PTR = ir::Type::Ptr;

TEST(ScriptRuntimeProxyTest, SignaturesOfTheScriptRunTimeAndItsFormatting) {
   const std::vector<std::string> append{"norda::StringAllocator*", "data128", "data128", "int32", "int32", "int1"};
   const std::vector<std::pair<uint8_t, uint8_t>> appendKinds{{PTR, 0}, {D128, 0}, {D128, 0}, {I32, 1}, {I32, 1}, {I1, 0}};
   const test::ProxyRow rows[] = {
      {S::CenterFunction::object(), S::CenterFunction::binding(), "void", {}, {}},
      {S::CclearState::object(), S::CclearState::binding(), "void", {"int8*", "int64"}, {{PTR, 0}, {I64, 0}}},
      {S::Csleep::object(), S::Csleep::binding(), "void", {"norda::QueryResources*", "int64"}, {{PTR, 0}, {I64, 1}}},
      // Only the rollback never returns.
      {S::CrollBack::object(), S::CrollBack::binding(), "void", {}, {}, 0, 0, ir::FunctionFlags::NoReturn},
      {F::CappendText::object(), F::CappendText::binding(), "data128", append, appendKinds},
      {F::CappendInteger::object(), F::CappendInteger::binding(), "data128", append, appendKinds},
      {F::CappendDouble::object(), F::CappendDouble::binding(), "data128", append, appendKinds},
      {F::Ccut::object(), F::Ccut::binding(), "data128", {"norda::StringAllocator*", "data128", "int32"}, {{PTR, 0}, {D128, 0}, {I32, 1}}},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

// What the generated calls of the run time read.
struct Calls {
   uint8_t* state = nullptr;
   uint64_t stateSize = 0;
   QueryResources* resources = nullptr;
   int64_t milliseconds = 0;
};

TEST(ScriptRuntimeProxyTest, GeneratedCodeClearsStatesChecksTheStackSleepsAndRollsBack) {
   test::GeneratedCalls calls;
   const auto field = [&](size_t offset, ir::Type::Kind kind) { return calls.load(static_cast<int64_t>(offset), kind); };
   const ir::IRFunction clear = calls.define([&] {
      S::CclearState::call(field(offsetof(Calls, state), ir::Type::Ptr), field(offsetof(Calls, stateSize), ir::Type::Int64));
      return ir::IRValue::None;
   });
   const ir::IRFunction enter = calls.define([&] { return S::CenterFunction::call(calls.codegen), ir::IRValue::None; });
   const ir::IRFunction sleep = calls.define([&] {
      S::Csleep::call(field(offsetof(Calls, resources), ir::Type::Ptr), field(offsetof(Calls, milliseconds), ir::Type::Int64));
      return ir::IRValue::None;
   });
   const ir::IRFunction rollBack = calls.define([&] { return S::CrollBack::call(calls.codegen), ir::IRValue::None; });

   calls.forEachBackend([&](const test::GeneratedCalls::Run& call) {
      // A transaction of each run's own: once cancelled it stays so.
      norda::test::QueryEnvironment environment;
      norda::test::SmallQueryResources resources{environment.transaction};
      // The block is zeroed over its size, the bytes around it kept.
      for (uint64_t size : {uint64_t{0}, uint64_t{1}, uint64_t{24}, uint64_t{1000}}) {
         SCOPED_TRACE(size);
         std::vector<uint8_t> memory(size + 2, 0xAB);
         Calls input;
         input.state = memory.data() + 1;
         input.stateSize = size;
         call(clear, &input);
         EXPECT_EQ(memory.front(), 0xAB);
         EXPECT_EQ(memory.back(), 0xAB);
         for (uint64_t i = 1; i <= size; ++i) ASSERT_EQ(memory[i], 0) << i;
      }
      // Far from the stack's end the check passes.
      Calls nothing;
      call(enter, &nothing);

      Calls sleeping;
      sleeping.resources = &resources;
      for (int64_t milliseconds : {int64_t{-5}, int64_t{0}, int64_t{2}}) {
         sleeping.milliseconds = milliseconds;
         call(sleep, &sleeping);
      }
      // A cancelled transaction ends even a long sleep at its first look.
      environment.transaction.setCanceledState(1);
      sleeping.milliseconds = std::numeric_limits<int64_t>::max();
      EXPECT_EQ(ir::test::sqlstateOf([&] { call(sleep, &sleeping); }), "57014");

      EXPECT_EQ(ir::test::sqlstateOf([&] { call(rollBack, &nothing); }), "40000");
   });
}

// One directive: the text so far, the value and how it is laid out, and what the generated append gave; and the
// cut of the text so far.
struct Directive {
   StringAllocator* allocator = nullptr;
   RuntimeString accumulated;
   RuntimeString value;
   int32_t size = 0;
   int32_t flags = 0;
   uint8_t isNull = 0;
   int32_t maxLength = 0;
   RuntimeString result;
};

TEST(ScriptRuntimeProxyTest, GeneratedDirectivesFormatAsTheDirectCalls) {
   test::GeneratedCalls calls;
   ir::IRCodegen& ir = calls.ir;
   using V = values::RawValue;
   const auto field = [&](size_t offset, ir::Type::Kind kind) { return calls.load(static_cast<int64_t>(offset), kind); };
   const auto store = [&](V result) { ir.store(ir::Type(ir::Type::Data128), calls.at(offsetof(Directive, result)), result.value, {}); };
   // The generated append of one kind: (allocator, text so far, value, size, flags, null flag).
   const auto defineAppend = [&](V (*append)(V, V, V, V, V, V)) {
      return calls.define([&] {
         const V isNull = calls.value(ir.trunc(field(offsetof(Directive, isNull), ir::Type::Int8).value, ir::Type::Int1));
         store(append(field(offsetof(Directive, allocator), ir::Type::Ptr), field(offsetof(Directive, accumulated), ir::Type::Data128),
                      field(offsetof(Directive, value), ir::Type::Data128), field(offsetof(Directive, size), ir::Type::Int32),
                      field(offsetof(Directive, flags), ir::Type::Int32), isNull));
         return ir::IRValue::None;
      });
   };
   using R = norda::ScriptFormatting;
   using Direct = RuntimeString (*)(StringAllocator&, RuntimeString, RuntimeString, int32_t, int32_t, bool);
   const ir::IRFunction appendText = defineAppend(&F::CappendText::call), appendInteger = defineAppend(&F::CappendInteger::call),
                        appendDouble = defineAppend(&F::CappendDouble::call);
   const ir::IRFunction cut = calls.define([&] {
      store(F::Ccut::call(field(offsetof(Directive, allocator), ir::Type::Ptr), field(offsetof(Directive, accumulated), ir::Type::Data128),
                          field(offsetof(Directive, maxLength), ir::Type::Int32)));
      return ir::IRValue::None;
   });

   const auto integerWord = [](int64_t value) {
      RuntimeString word;
      word.words[0] = static_cast<uint64_t>(value);
      word.words[1] = 0;
      return word;
   };
   const auto doubleWord = [](double value) {
      RuntimeString word;
      std::memcpy(&word.words[0], &value, sizeof value);
      word.words[1] = 0;
      return word;
   };
   const std::string text = "Grüße aus Köln";
   const RuntimeString textValue = RuntimeString::view(text.data(), static_cast<uint32_t>(text.size()));
   struct Case {
      const char* name;
      ir::IRFunction generated;
      Direct direct;
      RuntimeString value;
      uint32_t width;
      uint32_t precision;
      uint32_t flags;
      bool isNull;
   };
   const Case cases[] = {
      {"a text right-justified", appendText, &R::appendText, textValue, 20, 0, SprintfHasWidth, false},
      {"a text cut to its precision", appendText, &R::appendText, textValue, 0, 4, SprintfHasPrecision | SprintfAsText, false},
      {"an integer in upper-case hexadecimal", appendInteger, &R::appendInteger, integerWord(-255), 8, 0,
       SprintfHasWidth | SprintfHex | SprintfUppercase | SprintfZeroPad, false},
      {"an integer with a plus sign, left-justified", appendInteger, &R::appendInteger, integerWord(42), 6, 0,
       SprintfHasWidth | SprintfShowPlus | SprintfAlignLeft, false},
      {"a double in fixed form", appendDouble, &R::appendDouble, doubleWord(3.14159), 0, 2, SprintfHasPrecision | SprintfFixed, false},
      {"a double in scientific form, centred", appendDouble, &R::appendDouble, doubleWord(-12345.678), 16, 3,
       SprintfHasWidth | SprintfHasPrecision | SprintfScientific | SprintfAlignCenter, false},
      {"NULL in a field of eight", appendInteger, &R::appendInteger, integerWord(7), 8, 0, SprintfHasWidth, true},
      {"NULL of a text", appendText, &R::appendText, textValue, 0, 0, 0, true},
   };
   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   StringAllocator& allocator = resources.stringAllocator;
   const auto textOf = [](RuntimeString value) { return std::string(value.data(), value.length()); };
   const std::string starts[] = {"", "so far: more than twelve bytes, "};
   calls.forEachBackend([&](const test::GeneratedCalls::Run& call) {
      for (const std::string& start : starts) {
         Directive input;
         input.allocator = &allocator;
         input.accumulated = RuntimeString::view(start.data(), static_cast<uint32_t>(start.size()));
         for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " after \"" + start + "\"");
            input.value = c.value;
            input.size = packSprintfSize(c.width, c.precision);
            input.flags = static_cast<int32_t>(c.flags);
            input.isNull = c.isNull;
            call(c.generated, &input);
            const std::string expected = textOf(c.direct(allocator, input.accumulated, c.value, input.size, input.flags, c.isNull));
            EXPECT_EQ(textOf(input.result), expected);
            // The text so far stays in front of the directive's.
            EXPECT_EQ(expected.substr(0, start.size()), start);
         }
         for (int32_t maxLength : {-1, 0, 7, 40}) {
            SCOPED_TRACE(maxLength);
            input.maxLength = maxLength;
            call(cut, &input);
            EXPECT_EQ(textOf(input.result), textOf(R::cut(allocator, input.accumulated, maxLength)));
         }
      }
   });
}

}
}
