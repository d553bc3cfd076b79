// Tests of the debug string stream that debug targets and scripts print values into: generated code (VM and
// machine code) writes each value by its type's text output function through the stream's writer, NULL and the
// separators; the collected text goes to standard error in one write.
#include "rts/runtime/common/DebugStringStream.hpp"

#include "cts/codegen/querycompilation/DebugValuePrinting.hpp"
#include "cts/codegen/querycompilation/ResultProxies.hpp"
#include "rts/types/RuntimeString.hpp"
#include "test/cts/codegen/GeneratedCallsTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace norda::codegen {
namespace {

// What the generated function reads: the stream, and values of several types.
struct Input {
   DebugStringStream* stream = nullptr;
   int64_t bigint = 0;
   RuntimeString bytea;
   RuntimeString emptyBytea;
   RuntimeString text;
   double real = 0;
   uint8_t flag = 0;
   uint8_t isNull = 0;
};

TEST(DebugStringStreamTest, GeneratedCodePrintsValuesAsTheirTypesText) {
   using Stream = proxy::DebugStringStream;
   test::GeneratedCalls calls;
   ir::IRCodegen& ir = calls.ir;
   const ir::IRFunction print = calls.define([&] {
      CodeGen& codegen = calls.codegen;
      const values::RawValue stream = calls.load(offsetof(Input, stream), ir::Type::Ptr);
      auto value = [&](TypeTag tag, ir::IRValue data, ir::IRValue isNull = ir::IRValue::None) {
         return SqlValue{{&codegen, data}, {&codegen, isNull}, Type(tag, isNull != ir::IRValue::None)};
      };
      const ir::IRValue flag = ir.isNotZero(calls.load(offsetof(Input, flag), ir::Type::Int8).value);
      const ir::IRValue isNull = ir.isNotZero(calls.load(offsetof(Input, isNull), ir::Type::Int8).value);
      const ir::IRValue bigint = calls.load(offsetof(Input, bigint), ir::Type::Int64).value;
      const SqlValue printed[] = {
         value(TypeTag::Bool, ir.constInt1(true)),
         value(TypeTag::Bool, flag),
         value(TypeTag::BigInt, bigint),
         value(TypeTag::Bytea, calls.load(offsetof(Input, bytea), ir::Type::Data128).value),
         value(TypeTag::Bytea, calls.load(offsetof(Input, emptyBytea), ir::Type::Data128).value),
         value(TypeTag::Varchar, calls.load(offsetof(Input, text), ir::Type::Data128).value),
         value(TypeTag::Double, calls.load(offsetof(Input, real), ir::Type::Float64).value),
         // The same bigint, NULL where the flag says so.
         value(TypeTag::BigInt, bigint, isNull),
         SqlValue{{}, {}, Type(TypeTag::BigInt, true)},
      };
      for (size_t i = 0; i < std::size(printed); ++i) {
         if (i) Stream::CprintSpaceSs::call(stream);
         emitDebugPrintValue(codegen, stream, printed[i]);
      }
      Stream::CprintNlSs::call(stream);
      return ir::IRValue::None;
   });

   const char bytes[] = {'\x00', '\x7F', '\x80', '\xFF'};
   // Text is neither quoted nor escaped.
   const char* long_ = "a 'quoted' text longer than twelve bytes";
   struct Case {
      int64_t bigint;
      double real;
      bool flag;
      bool isNull;
      std::string expected;
   };
   const Case cases[] = {
      {std::numeric_limits<int64_t>::min(), 0.5, false, true,
       "t f -9223372036854775808 \\x007f80ff \\x a 'quoted' text longer than twelve bytes 0.5 NULL NULL\n"},
      {42, -1e300, true, false, "t t 42 \\x007f80ff \\x a 'quoted' text longer than twelve bytes -1e+300 42 NULL\n"},
   };
   calls.forEachBackend([&](const test::GeneratedCalls::Run& run) {
      for (const Case& c : cases) {
         SCOPED_TRACE(c.expected);
         DebugStringStream stream;
         Input input;
         input.stream = &stream;
         input.bigint = c.bigint;
         input.bytea = RuntimeString(bytes, 4);
         input.text = RuntimeString::view(long_, static_cast<uint32_t>(std::strlen(long_)));
         input.real = c.real;
         input.flag = c.flag;
         input.isNull = c.isNull;
         run(print, &input);
         EXPECT_EQ(stream.getText(), c.expected);
      }
   });
}

TEST(DebugStringStreamTest, TheCollectedTextGoesToStandardErrorOnce) {
   DebugStringStream* stream = DebugStringStream::create();
   const char* text = "k v\n1 2\n";
   // Written as a text output function writes: one reservation of the whole length, then the bytes.
   char* position = DebugStringStream::debugOutput(nullptr, stream, nullptr, nullptr, std::strlen(text));
   DebugStringStream::debugOutput(nullptr, stream, position, text, std::strlen(text));
   EXPECT_EQ(stream->getText(), text);
   testing::internal::CaptureStderr();
   DebugStringStream::print(stream);
   DebugStringStream::print(stream);
   EXPECT_EQ(testing::internal::GetCapturedStderr(), text);
   DebugStringStream::destroy(stream);
   DebugStringStream::destroy(nullptr);
}

TEST(DebugStringStreamTest, ALineGoesOutWholeWithItsLineEnd) {
   testing::internal::CaptureStderr();
   DebugStringStream::printLine(RuntimeString("k v", 3));
   EXPECT_EQ(testing::internal::GetCapturedStderr(), "k v\n");
}

}
}
