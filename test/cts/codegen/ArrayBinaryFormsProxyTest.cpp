// Tests of the proxies of the arrays' binary forms: their table, and generated code that reads and
// writes the PostgreSQL binary array, checks the engine's own form and passes the errors of both
// and of the lazy-binary form on.
#include "cts/codegen/proxy/ArrayRuntimeProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "test/ir/VMBackendTestSupport.hpp"
#include "test/rts/runtime/RoleSessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using P = proxy::ArrayRuntime;
constexpr uint8_t I32 = ir::Type::Int32, D128 = ir::Type::Data128, PTR = ir::Type::Ptr;

// Three forms with three proxies apiece share just three signatures. A read from a value takes the
// array as one data128, a Raw read takes a pointer and a length, and an output returns void and
// writes to a sink.
TEST(ArrayBinaryFormsProxyTest, EveryBinaryFormHasItsStaticProxies) {
   const test::ValueIOSignatures io;
   const test::ProxyRow rows[] = {
      {P::CinputBinaryArray::object(), P::CinputBinaryArray::binding(), "data128", io.fromValue, io.valueKinds},
      {P::CinputBinaryArrayRaw::object(), P::CinputBinaryArrayRaw::binding(), "data128", io.fromBytes, io.bytesKinds},
      {P::CoutputBinaryArray::object(), P::CoutputBinaryArray::binding(), "void", io.toSink, io.sinkKinds},
      {P::CinputPGBinaryArray::object(), P::CinputPGBinaryArray::binding(), "data128", io.fromValue, io.valueKinds},
      {P::CinputPGBinaryArrayRaw::object(), P::CinputPGBinaryArrayRaw::binding(), "data128", io.fromBytes, io.bytesKinds},
      {P::CoutputPGBinaryArray::object(), P::CoutputPGBinaryArray::binding(), "void", io.toSink, io.sinkKinds},
      {P::CinputHiveBinaryArray::object(), P::CinputHiveBinaryArray::binding(), "data128", io.fromValue, io.valueKinds},
      {P::CinputHiveBinaryArrayRaw::object(), P::CinputHiveBinaryArrayRaw::binding(), "data128", io.fromBytes, io.bytesKinds},
      {P::CoutputHiveBinaryArray::object(), P::CoutputHiveBinaryArray::binding(), "void", io.toSink, io.sinkKinds},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

// Holds one module with a small function per proxy under test, which hands its own parameters
// straight to the run time. Calling these functions through the VM backend shows whether the
// arguments arrive in the right order and whether an error leaves the generated call intact.
class GeneratedArrayBinaryForms : public testing::Test {
   protected:
   // The unit starts with its own function open, so the first return belongs to unit.function.
   // From there on a define has to come directly before the return meant for it, because define
   // moves the insertion point. Swapping two of these lines would put a body into the wrong
   // function.
   GeneratedArrayBinaryForms() {
      // f(allocator, type, bytes, length) = inputPGBinaryArrayRaw(...)
      unit.ir.ret(P::CinputPGBinaryArrayRaw::call(argument(0), argument(1), argument(2), argument(3)).value);
      fromValue = define("fromValue", D128, {{"allocator", PTR, 0}, {"type", PTR, 0}, {"bytes", D128, 0}});
      unit.ir.ret(P::CinputPGBinaryArray::call(argument(0), argument(1), argument(2)).value);
      check = define("check", D128, {{"allocator", PTR, 0}, {"type", PTR, 0}, {"bytes", D128, 0}});
      unit.ir.ret(P::CinputBinaryArray::call(argument(0), argument(1), argument(2)).value);
      checkRaw = define("checkRaw", D128, {{"allocator", PTR, 0}, {"type", PTR, 0}, {"bytes", PTR, 0}, {"length", I32, 0}});
      unit.ir.ret(P::CinputBinaryArrayRaw::call(argument(0), argument(1), argument(2), argument(3)).value);
      hive = define("hive", D128, {{"allocator", PTR, 0}, {"type", PTR, 0}, {"bytes", D128, 0}});
      unit.ir.ret(P::CinputHiveBinaryArray::call(argument(0), argument(1), argument(2)).value);
      writePG = defineOutput("writePG", P::CoutputPGBinaryArray::object());
      writeEngine = defineOutput("writeEngine", P::CoutputBinaryArray::object());
      writeHive = defineOutput("writeHive", P::CoutputHiveBinaryArray::object());
      // Compilation comes last because the functions share one module and their bodies must be
      // complete. A function added above needs its handle in this list too.
      backend.compile(unit.ir, {unit.function, fromValue, check, checkRaw, hive, writePG, writeEngine, writeHive}, nullptr);
   }

   // Wraps parameter i of the function being built at that moment: index 2 is a data128 inside
   // fromValue but a pointer inside checkRaw. It must therefore be called after the define it
   // belongs to.
   values::RawValue argument(uint32_t i) { return values::RawValue{&codegen, unit.argument(i)}; }
   ir::IRFunction define(const char* name, uint8_t resultKind, std::vector<ir::ParameterInfo> parameters) {
      ir::IRFunction function = unit.ir.defineFunction(name, resultKind, parameters);
      unit.ir.currentBlock = unit.ir.createBlock("entry", function);
      return function;
   }
   // An output proxy yields no value to return, so the body calls its declaration and ends with
   // retVoid. Taking the proxy as a parameter lets the three forms share this body. The parameters
   // are passed on in the order allocator, sink, state, type, array.
   ir::IRFunction defineOutput(const char* name, const values::ProxyMethod& proxy) {
      ir::IRFunction function = define(name, ir::Type::Void,
         {{"allocator", PTR, 0}, {"sink", PTR, 0}, {"state", PTR, 0}, {"type", PTR, 0}, {"array", D128, 0}});
      std::vector<values::RawValue> arguments{argument(0), argument(1), argument(2), argument(3), argument(4)};
      codegen.callRuntime(proxy.declare(codegen), arguments);
      unit.ir.retVoid();
      return function;
   }
   // Runs a generated output function and returns the bytes its sink received. The callback
   // travels as a plain pointer and the recorder as its state. The result type uint8_t is a
   // placeholder, as the function returns void.
   std::string written(ir::IRFunction function, const Type* type, RuntimeString array) {
      norda::test::RecordingSink sink;
      OutputCallback write = &norda::test::RecordingSink::write;
      test::callLambda<uint8_t>(backend, function, &query.resources.stringAllocator, reinterpret_cast<void*>(write),
         static_cast<void*>(&sink), type, array);
      // The writer must announce its size exactly once, and correctly: for the 30 bytes of
      // textWire the recorded list has to be {30}. Several partial reservations would fail even if
      // the text were right.
      EXPECT_EQ(sink.reserved, std::vector<uint64_t>{sink.text.size()});
      return sink.text;
   }

   // The unit is declared before codegen and backend because members are initialized in this order
   // and codegen is built on unit.ir.
   ir::test::UnitBuilder unit{{{"allocator", PTR, 0}, {"type", PTR, 0}, {"bytes", PTR, 0}, {"length", I32, 0}}, true, D128};
   CodeGen codegen{unit.ir};
   ir::IRFunction fromValue, check, checkRaw, hive, writePG, writeEngine, writeHive;
   VMBackend backend{Backend::nullResolver};
   norda::test::RoleSession query{{"postgres"}};
   norda::test::KeptTexts kept;
};

// n 1, flags 0, oid 25, length 2, lower bound 0; "ab" and a NULL.
const std::string textWire("\0\0\0\1\0\0\0\0\0\0\0\x19\0\0\0\2\0\0\0\0\0\0\0\2ab\xff\xff\xff\xff", 30);

TEST_F(GeneratedArrayBinaryForms, GeneratedCodeReadsAndWritesThePostgresBinaryArray) {
   // The tag of an array type is the tag of its element type plus one, so this is an array of
   // Varchar that is itself not nullable.
   const Type type(static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::Varchar) + 1), false);
   const Type* arrayType = &type;
   test::runOnVMThread([&] {
      StringAllocator* allocator = &query.resources.stringAllocator;
      // The 30 bytes are a 20-byte header, 4 + 2 bytes for "ab" and 4 bytes of length -1 for the
      // NULL. The text contains zero bytes, so its length has to be passed along.
      auto array = test::callLambda<RuntimeString>(backend, unit.function, allocator, arrayType, textWire.data(),
         static_cast<uint32_t>(textWire.size()));
      norda::test::RecordingSink braces;
      ArrayRuntime::outputArray(*allocator, &norda::test::RecordingSink::write, &braces, type, array);
      // Lower bound 0 and length 2 give the subscripts 0 to 1. The brace form spells them out
      // because the lower bound is not 1.
      EXPECT_EQ(braces.text, "[0:1]={ab,NULL}");
      EXPECT_EQ(written(writePG, arrayType, array), textWire);
      // Reading from a value instead of pointer and length must build the same array, byte for
      // byte.
      auto again = test::callLambda<RuntimeString>(backend, fromValue, allocator, arrayType, kept(textWire));
      EXPECT_EQ(std::string(again.data(), again.length()), std::string(array.data(), array.length()));
      // Offset 11 is the low byte of the big-endian element oid at offsets 8 to 11. The change
      // turns 25 (text) into 23 (int4), which does not fit the Varchar array, so the read ends
      // with a datatype mismatch.
      const std::string wrongType = std::string(textWire).replace(11, 1, "\x17");
      EXPECT_EQ(ir::test::sqlstateOf([&] { test::callLambda<RuntimeString>(backend, fromValue, allocator, arrayType, kept(wrongType)); }),
         "42804");
   });
}

TEST_F(GeneratedArrayBinaryForms, GeneratedCodeChecksTheEngineFormAndRefusesTheLazyBinaryForm) {
   const Type type(static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::SmallInt) + 1), false);
   const Type* arrayType = &type;
   // The arguments are the values, the lower bounds and the lengths: a two by two array whose
   // subscripts start at 1.
   const std::vector<uint8_t> bytes = ArrayRuntime::constructArray({1, 2, 3, 4}, {1, 1}, {2, 2});
   const std::string engine(bytes.begin(), bytes.end());
   test::runOnVMThread([&] {
      StringAllocator* allocator = &query.resources.stringAllocator;
      auto shared = test::callLambda<RuntimeString>(backend, checkRaw, allocator, arrayType, engine.data(), static_cast<uint32_t>(engine.size()));
      // The check hands back a view of the bytes it was given and not a copy, which is why the
      // pointers are equal. The caller has to keep those bytes as long as the result is in use.
      EXPECT_EQ(shared.data(), engine.data());
      EXPECT_EQ(written(writeEngine, arrayType, kept(engine)), engine);
      auto checked = test::callLambda<RuntimeString>(backend, check, allocator, arrayType, kept(engine));
      EXPECT_EQ(std::string(checked.data(), checked.length()), engine);
      // One byte too many is enough to refuse the form, so the check compares the length with what
      // the header implies.
      EXPECT_EQ(ir::test::sqlstateOf([&] { test::callLambda<RuntimeString>(backend, check, allocator, arrayType, kept(engine + "x")); }),
         "22P03");
      // These bytes were accepted as the engine form just above, so the error comes from the
      // lazy-binary form itself and not from bad input.
      EXPECT_EQ(ir::test::sqlstateOf([&] { test::callLambda<RuntimeString>(backend, hive, allocator, arrayType, kept(engine)); }), "42883");
      norda::test::RecordingSink sink;
      OutputCallback write = &norda::test::RecordingSink::write;
      EXPECT_EQ(ir::test::sqlstateOf([&] {
         test::callLambda<uint8_t>(backend, writeHive, allocator, reinterpret_cast<void*>(write), static_cast<void*>(&sink), arrayType,
            kept(engine));
      }), "42883");
      // The refusal must come before the writer reserves space, or the receiver would be left with
      // a half-started value.
      EXPECT_TRUE(sink.reserved.empty());
   });
}

}
}
