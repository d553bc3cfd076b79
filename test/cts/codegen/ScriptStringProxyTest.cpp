// Tests of the script string's proxies: their table, the class type with the members generated code reads at the
// run-time object's places, and generated code (VM and machine code) that builds a string through them and reads
// its bytes and length directly, against the same text built naively.
#include "cts/codegen/proxy/ScriptStringProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "GeneratedCallsTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using P = proxy::ScriptString;
constexpr uint8_t I32 = ir::Type::Int32, I64 = ir::Type::Int64, D128 = ir::Type::Data128, PTR = ir::Type::Ptr;

TEST(ScriptStringProxyTest, EveryFunctionTakesTheStringFirst) {
   const char* string = "norda::ScriptString*";
   const char* resources = "norda::QueryResources*";
   const test::ProxyRow rows[] = {
      {P::Cdestroy::object(), P::Cdestroy::binding(), "void", {string, resources}, {{PTR, 0}, {PTR, 0}}, 1},
      {P::Cassign::object(), P::Cassign::binding(), "void", {string, resources, "data128"}, {{PTR, 0}, {PTR, 0}, {D128, 0}}, 1},
      {P::Cappend::object(), P::Cappend::binding(), "void", {string, resources, "data128"}, {{PTR, 0}, {PTR, 0}, {D128, 0}}, 1},
      {P::CappendMultiple::object(), P::CappendMultiple::binding(), "void", {string, resources, "int64", "data128*"},
       {{PTR, 0}, {PTR, 0}, {I64, 0}, {PTR, 0}}, 1},
      {P::Cmove::object(), P::Cmove::binding(), "void", {string, resources, string}, {{PTR, 0}, {PTR, 0}, {PTR, 0}}, 1},
      {P::Cclear::object(), P::Cclear::binding(), "void", {string}, {{PTR, 0}}, 1},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

TEST(ScriptStringProxyTest, TheClassTypeHasTheBytesAndTheLengthAtTheirPlaces) {
   const ir::Type type = P::getType();
   EXPECT_STREQ(type.getClassName(), "norda::ScriptString");
   EXPECT_EQ(type.getSizeAndAlignment().size, sizeof(norda::ScriptString));
   // The type keeps its alignment as an exponent, so it is shifted back into bytes before the
   // comparison.
   EXPECT_EQ(uint32_t{1} << type.getSizeAndAlignment().alignment, alignof(norda::ScriptString));
   ASSERT_EQ(type.getMembers().size(), 3u);
   EXPECT_EQ(type.getMembers()[P::data.index], ir::Type(ir::Type::Int8).pointerTo());
   EXPECT_EQ(type.getMembers()[P::length.index], ir::Type(ir::Type::Int32));
   // Generated code loads these members straight from the object, without a call. If an offset
   // differed from the run-time layout, it would read other bytes and raise no error.
   EXPECT_EQ(type.getMemberOffset(P::data.index), norda::ScriptStringLayout::dataOffset);
   EXPECT_EQ(type.getMemberOffset(P::length.index), norda::ScriptStringLayout::lengthOffset);
   EXPECT_EQ(P::getType(), type);
}

// What the generated functions read: the string, the query resources, texts, their count and another string.
struct Input {
   // The generated functions load these fields at the fixed offsets 0, 8, 16, 24 and 32, so their
   // order and their 8-byte widths must not change without the loads in define below.
   norda::ScriptString* string = nullptr;
   QueryResources* resources = nullptr;
   const RuntimeString* texts = nullptr;
   uint64_t count = 0;
   norda::ScriptString* other = nullptr;
};

TEST(ScriptStringProxyTest, GeneratedCodeBuildsAStringAndReadsItsMembers) {
   test::GeneratedCalls calls;
   ir::IRCodegen& ir = calls.ir;
   using V = values::RawValue;
   struct Operands {
      V string, resources, texts, count, other;
   };
   // The path's first index, 0, stays at the object the pointer names; the second picks the
   // member. The load therefore takes its offset and type from the proxy's class type, which is
   // what this test is after.
   auto member = [&](V string, const proxy::NamedField& field) {
      const ir::IRValue path[] = {ir.constInt32(0), ir.constInt32(static_cast<int32_t>(field.index))};
      return ir.load(P::getType(), string.value, path, field.name);
   };
   // Each function makes one call and answers the string's length, read from its member.
   auto define = [&](const std::function<void(const Operands&)>& body) {
      // The operands are loaded first, then the body emits its call, and only then is the length
      // read, so the answer shows the call's effect. The 32-bit length is widened because the
      // function answers 64 bits.
      return calls.define([&] {
         const Operands operands{calls.load(0, ir::Type::Ptr), calls.load(8, ir::Type::Ptr), calls.load(16, ir::Type::Ptr),
                                 calls.load(24, ir::Type::Int64), calls.load(32, ir::Type::Ptr)};
         body(operands);
         return ir.zext(member(operands.string, P::length), I64);
      });
   };
   // Emits the load of the first text only in functions that use it, so the others may be run with
   // a null texts pointer.
   auto firstText = [&](const Operands& o) { return calls.value(ir.load(ir::Type(ir::Type::Data128), o.texts.value, {})); };
   const ir::IRFunction assign = define([&](const Operands& o) { P::Cassign::call(o.string, o.resources, firstText(o)); });
   const ir::IRFunction append = define([&](const Operands& o) { P::Cappend::call(o.string, o.resources, firstText(o)); });
   // Takes the array's address and the count as they are, while assign and append receive one text
   // by value.
   const ir::IRFunction appendMultiple = define([&](const Operands& o) { P::CappendMultiple::call(o.string, o.resources, o.count, o.texts); });
   const ir::IRFunction move = define([&](const Operands& o) { P::Cmove::call(o.string, o.resources, o.other); });
   const ir::IRFunction clear = define([&](const Operands& o) { P::Cclear::call(o.string); });
   const ir::IRFunction destroy = define([&](const Operands& o) { P::Cdestroy::call(o.string, o.resources); });
   // The first byte's address, read from its member.
   const ir::IRFunction bytes = calls.define([&] { return ir.ptr2int(member(calls.load(0, ir::Type::Ptr), P::data)); });

   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   auto view = [](const std::string& text) { return RuntimeString::view(text.data(), static_cast<uint32_t>(text.size())); };
   const std::string hello = "hello", longText = "a piece longer than twelve bytes";
   calls.forEachBackend([&](const test::GeneratedCalls::Run& call) {
      // The input is taken by value and completed with the resources here, which is why the calls
      // below leave that field null.
      auto run = [&](ir::IRFunction function, Input input) {
         input.resources = &resources;
         return call(function, &input);
      };
      // Fresh strings for each backend, so neither starts from what the other left behind.
      norda::ScriptString string{}, other{};
      // Reads the address through generated code and the length through the C++ object, so both
      // views of the layout must agree. A null address becomes the empty text, which std::string
      // could not build from a null pointer.
      auto contents = [&](const norda::ScriptString& s) {
         Input input{const_cast<norda::ScriptString*>(&s)};
         const char* data = reinterpret_cast<const char*>(static_cast<uintptr_t>(run(bytes, input)));
         return std::string(data ? data : "", s.getLength());
      };
      std::string naive;
      const RuntimeString helloText = view(hello);
      EXPECT_EQ(run(assign, {&string, nullptr, &helloText}), hello.size());
      naive = hello;
      // The empty piece in the middle must add nothing: 5 + 2 + 0 + 32 gives 39 bytes.
      const RuntimeString pieces[] = {view(", "), RuntimeString(), view(longText)};
      EXPECT_EQ(run(appendMultiple, {&string, nullptr, pieces, 3}), naive.size() + 2 + longText.size());
      naive += ", " + longText;
      EXPECT_EQ(contents(string), naive);
      // s := s || s, through the string's own bytes.
      const RuntimeString self[] = {RuntimeString::view(string.getData(), string.getLength()), RuntimeString::view(string.getData(), string.getLength())};
      // Both pieces point into the string being extended, so its bytes must stay readable until
      // they are copied, even if the buffer has to grow. The 39 bytes become 117.
      run(appendMultiple, {&string, nullptr, self, 2});
      naive += naive + naive;
      EXPECT_EQ(contents(string), naive);
      const RuntimeString bang = view("!");
      EXPECT_EQ(run(append, {&string, nullptr, &bang}), naive.size() + 1);
      naive += "!";
      EXPECT_EQ(contents(string), naive);

      // Remembered before the move, to show that the buffer itself changes hands and the bytes are
      // not copied into another one.
      const char* buffer = string.getData();
      EXPECT_EQ(run(move, {&other, nullptr, nullptr, 0, &string}), naive.size());
      EXPECT_EQ(other.getData(), buffer);
      EXPECT_EQ(contents(other), naive);
      // The source is left empty with a null address, so it no longer refers to the buffer that
      // the other string now owns.
      EXPECT_EQ(string.getLength(), 0u);
      EXPECT_EQ(run(bytes, {&string}), 0u);
      // Clearing resets the length but keeps the buffer for later texts; only destroy, next, gives
      // it up and leaves a null address and no capacity.
      EXPECT_EQ(run(clear, {&other}), 0u);
      EXPECT_EQ(other.getData(), buffer);
      EXPECT_EQ(run(destroy, {&other}), 0u);
      EXPECT_EQ(run(bytes, {&other}), 0u);
      EXPECT_EQ(other.getCapacity(), 0u);
   });
}

}
}
