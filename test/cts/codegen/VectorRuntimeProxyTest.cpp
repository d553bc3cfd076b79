// Tests of the vector run time's proxies: their table, and generated code that reads and writes the
// text form, reaches elements by subscript and passes the errors of the binary forms on.
#include "cts/codegen/proxy/VectorRuntimeProxy.hpp"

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

using P = proxy::VectorRuntime;
constexpr uint8_t I32 = ir::Type::Int32, D128 = ir::Type::Data128, PTR = ir::Type::Ptr;

// A row gives the proxy's object and binding, the result type, the parameter type names and the
// parameter kinds. Functions with the same signature share the lists in io, so only the mask and
// subscript functions spell theirs out.
TEST(VectorRuntimeProxyTest, EveryFunctionHasItsStaticProxy) {
   const test::ValueIOSignatures io;
   const test::ProxyRow rows[] = {
      {P::CinputVector::object(), P::CinputVector::binding(), "data128", io.fromValue, io.valueKinds},
      {P::CinputVectorMask::object(), P::CinputVectorMask::binding(), "data128", {"norda::StringAllocator*", "norda::Type*", "data128", "int1*"},
       {{PTR, 0}, {PTR, 0}, {D128, 0}, {PTR, 0}}},
      {P::CinputVectorKnownSafe::object(), P::CinputVectorKnownSafe::binding(), "data128", io.fromValue, io.valueKinds},
      {P::CinputVectorRaw::object(), P::CinputVectorRaw::binding(), "data128", io.fromBytes, io.bytesKinds},
      {P::CoutputVector::object(), P::CoutputVector::binding(), "void", io.toSink, io.sinkKinds},
      {P::CinputBinaryVector::object(), P::CinputBinaryVector::binding(), "data128", io.fromValue, io.valueKinds},
      {P::CinputBinaryVectorRaw::object(), P::CinputBinaryVectorRaw::binding(), "data128", io.fromBytes, io.bytesKinds},
      {P::CoutputBinaryVector::object(), P::CoutputBinaryVector::binding(), "void", io.toSink, io.sinkKinds},
      {P::CinputPGBinaryVector::object(), P::CinputPGBinaryVector::binding(), "data128", io.fromValue, io.valueKinds},
      {P::CinputPGBinaryVectorRaw::object(), P::CinputPGBinaryVectorRaw::binding(), "data128", io.fromBytes, io.bytesKinds},
      {P::CoutputPGBinaryVector::object(), P::CoutputPGBinaryVector::binding(), "void", io.toSink, io.sinkKinds},
      {P::CinputHiveBinaryVector::object(), P::CinputHiveBinaryVector::binding(), "data128", io.fromValue, io.valueKinds},
      {P::CinputHiveBinaryVectorRaw::object(), P::CinputHiveBinaryVectorRaw::binding(), "data128", io.fromBytes, io.bytesKinds},
      {P::CoutputHiveBinaryVector::object(), P::CoutputHiveBinaryVector::binding(), "void", io.toSink, io.sinkKinds},
      {P::CaccessVector::object(), P::CaccessVector::binding(), "int8*", {"data128", "int32", "int32", "int32*"},
       {{D128, 0}, {I32, 0}, {I32, 0}, {PTR, 0}}},
   };
   // Checking in a loop keeps the table the only place to extend when a function is added.
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

// Holds five small functions compiled as one module, each passing its parameters straight to one
// run-time function. The tests then call them through their handles, so a value crosses the same
// boundary as in a compiled query.
class GeneratedVectors : public testing::Test {
   protected:
   // Each body is emitted into the current block and ended with a return before define moves that
   // block to the next function. The first body belongs to unit.function, whose parameters come
   // from the initializer of unit.
   GeneratedVectors() {
      // f(allocator, type, text) = inputVector(allocator, type, text)
      unit.ir.ret(P::CinputVector::call(argument(0), argument(1), argument(2)).value);
      masked = define("masked", D128, {{"allocator", PTR, 0}, {"type", PTR, 0}, {"text", D128, 0}, {"invalid", PTR, 0}});
      unit.ir.ret(P::CinputVectorMask::call(argument(0), argument(1), argument(2), argument(3)).value);
      access = define("access", PTR, {{"vector", D128, 0}, {"size", I32, 0}, {"count", I32, 0}, {"subscripts", PTR, 0}});
      unit.ir.ret(P::CaccessVector::call(argument(0), argument(1), argument(2), argument(3)).value);
      // The raw binary form takes its bytes as a pointer and a length, where the text form takes
      // one data128.
      readPG = define("readPG", D128, {{"allocator", PTR, 0}, {"type", PTR, 0}, {"bytes", PTR, 0}, {"length", I32, 0}});
      unit.ir.ret(P::CinputPGBinaryVectorRaw::call(argument(0), argument(1), argument(2), argument(3)).value);
      output = define("output", ir::Type::Void,
         {{"allocator", PTR, 0}, {"sink", PTR, 0}, {"state", PTR, 0}, {"type", PTR, 0}, {"vector", D128, 0}});
      // Output is declared and called through callRuntime with an explicit argument list. The
      // order must match the run-time function: allocator, sink, state, type, vector.
      std::vector<values::RawValue> arguments{argument(0), argument(1), argument(2), argument(3), argument(4)};
      codegen.callRuntime(P::CoutputVector::object().declare(codegen), arguments);
      unit.ir.retVoid();
      // Compilation comes last, once all five bodies are complete. A function added to the fixture
      // must also be listed here.
      backend.compile(unit.ir, {unit.function, masked, access, readPG, output}, nullptr);
   }

   // Wraps a parameter for the proxies. It has to be used after define, so that index 3, for
   // example, means invalid in masked but subscripts in access.
   values::RawValue argument(uint32_t i) { return values::RawValue{&codegen, unit.argument(i)}; }
   // Leaves the new function's entry block current, so whatever the caller emits next lands there.
   // The caller must also emit the return.
   ir::IRFunction define(const char* name, uint8_t resultKind, std::vector<ir::ParameterInfo> parameters) {
      ir::IRFunction function = unit.ir.defineFunction(name, resultKind, parameters);
      unit.ir.currentBlock = unit.ir.createBlock("entry", function);
      return function;
   }

   // Declared before codegen, which is built on unit.ir; members are initialized in this order.
   ir::test::UnitBuilder unit{{{"allocator", PTR, 0}, {"type", PTR, 0}, {"text", D128, 0}}, true, D128};
   CodeGen codegen{unit.ir};
   ir::IRFunction masked, access, readPG, output;
   VMBackend backend{Backend::nullResolver};
   norda::test::RoleSession query{{"postgres"}};
   norda::test::KeptTexts kept;
};

TEST_F(GeneratedVectors, GeneratedCodeReadsWritesAndSubscriptsTheTextForm) {
   const Type type(TypeTag::Int2Vector, false);
   const Type* vectorType = &type;
   test::runOnVMThread([&] {
      StringAllocator* allocator = &query.resources.stringAllocator;
      // The leading and doubled blanks are deliberate: the output below must come back with single
      // blanks and none in front.
      auto vector = test::callLambda<RuntimeString>(backend, unit.function, allocator, vectorType, kept(" 3  -4 5"));
      norda::test::RecordingSink sink;
      OutputCallback write = &norda::test::RecordingSink::write;
      // The callback travels as an untyped pointer in the sink parameter, and the object it writes
      // to follows as its state. The function returns void, so the uint8_t result means nothing
      // and is dropped.
      test::callLambda<uint8_t>(backend, output, allocator, reinterpret_cast<void*>(write), static_cast<void*>(&sink), vectorType, vector);
      EXPECT_EQ(sink.text, "3 -4 5");
      // One reservation of 6 is expected, the exact length of "3 -4 5".
      EXPECT_EQ(sink.reserved, std::vector<uint64_t>{6});
      // The vector is held inline; its element still reads after the call.
      const int subscripts[] = {1, 3};
      // Size 2 is the width of an int16_t and count 1 says that one subscript follows. Subscripts
      // start at 0, so 1 picks the second element, -4.
      const auto* element = test::callLambda<const int16_t*>(backend, access, vector, uint32_t{2}, uint32_t{1}, &subscripts[0]);
      ASSERT_NE(element, nullptr);
      EXPECT_EQ(*element, -4);
      // Passing the address of the second entry makes the single subscript 3. The last valid one
      // is 2, so the result is null and not an error.
      EXPECT_EQ(test::callLambda<const int16_t*>(backend, access, vector, uint32_t{2}, uint32_t{1}, &subscripts[1]), nullptr);
      // 40000 is above 32767, the largest int2, so the numeric range error has to travel out
      // through the generated frame to the caller.
      EXPECT_EQ(ir::test::sqlstateOf([&] { test::callLambda<RuntimeString>(backend, unit.function, allocator, vectorType, kept("1 40000")); }),
         "22003");
      // Starts false, so that a true value can only come from the call. The masked form reports
      // the bad element "x" here and returns an empty string instead of raising an error.
      bool invalid = false;
      auto failed = test::callLambda<RuntimeString>(backend, masked, allocator, vectorType, kept("1 x"), &invalid);
      EXPECT_TRUE(invalid);
      EXPECT_EQ(failed.length(), 0u);
   });
}

TEST_F(GeneratedVectors, GeneratedCodeReadsThePostgresBinaryFormAndRefusesOtherShapes) {
   const Type type(TypeTag::OidVector, false);
   const Type* vectorType = &type;
   // One dimension of two oids from lower bound 0 or 1.
   const std::string fromZero("\0\0\0\1\0\0\0\0\0\0\0\x1a\0\0\0\2\0\0\0\0\0\0\0\4\0\0\1\0\0\0\0\4\0\0\0\7", 36);
   // Byte 19 is the low byte of the big-endian lower bound, so this copy differs from fromZero in
   // that bound alone and keeps its 36 bytes.
   const std::string fromOne = std::string(fromZero).replace(19, 1, "\1");
   test::runOnVMThread([&] {
      StringAllocator* allocator = &query.resources.stringAllocator;
      auto vector = test::callLambda<RuntimeString>(backend, readPG, allocator, vectorType, fromZero.data(), static_cast<uint32_t>(fromZero.size()));
      // The input is big-endian and the result is in host order. 256 shows a missed swap, since
      // its bytes read the wrong way round give 65536.
      const uint32_t expected[] = {256, 7};
      // Stops here on a wrong length, so that the comparison of 8 bytes, two oids of 4 each, can't
      // read past the vector.
      ASSERT_EQ(vector.length(), 8u);
      EXPECT_EQ(std::memcmp(vector.data(), expected, 8), 0);
      // The same elements with lower bound 1 are refused as an invalid binary representation.
      EXPECT_EQ(ir::test::sqlstateOf([&] {
         test::callLambda<RuntimeString>(backend, readPG, allocator, vectorType, fromOne.data(), static_cast<uint32_t>(fromOne.size()));
      }), "22P03");
   });
}

}
}
