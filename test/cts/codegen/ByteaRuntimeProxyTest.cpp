// Tests of the byte-string run time's proxies: their table, the one read-only member that dead-code removal
// may drop, and generated code that encodes, cuts, reads bits and writes through an output sink.
#include "cts/codegen/builder/ByteaRuntimeProxy.hpp"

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

using P = proxy::ByteaRuntime;
// The first number of a parameter pair below is one of these kinds, and the second is 1 for a
// signed integer and 0 otherwise.
constexpr uint8_t I32 = ir::Type::Int32, D128 = ir::Type::Data128, PTR = ir::Type::Ptr;

// Each row sets a proxy's object and binding beside the result type, parameter type names and
// parameter kinds expected of it, and expectProxyRow checks them one row at a time. Signatures
// shared by several functions are spelled once, above the table, so changing one of those lists
// changes the expectation for each row that uses it.
TEST(ByteaRuntimeProxyTest, EveryFunctionHasItsStaticProxy) {
   const char* allocator = "norda::StringAllocator*";
   const char* type = "norda::Type*";
   using Kinds = std::vector<std::pair<uint8_t, uint8_t>>;
   // The same input arrives in two shapes: the plain functions take it as one data128, the Raw
   // ones as a pointer and an int32 length.
   const std::vector<std::string> fromValue{allocator, type, "data128"}, fromBytes{allocator, type, "int8*", "int32"};
   const std::vector<std::string> toSink{allocator, "int8*", "int8*", type, "data128"};
   // Names and kinds are parallel lists, so entry i here must describe entry i of the names above.
   // The length in bytesKinds carries 0, being unsigned, although its type name is int32 like that
   // of a signed position.
   const Kinds valueKinds{{PTR, 0}, {PTR, 0}, {D128, 0}}, bytesKinds{{PTR, 0}, {PTR, 0}, {PTR, 0}, {I32, 0}};
   const Kinds sinkKinds{{PTR, 0}, {PTR, 0}, {PTR, 0}, {PTR, 0}, {D128, 0}};
   const std::vector<std::string> valueAndPosition{"data128", "int32"};
   // A position is signed, hence the 1, unlike the length in bytesKinds.
   const Kinds valueAndPositionKinds{{D128, 0}, {I32, 1}};
   const std::vector<std::string> change{allocator, "data128", "int32", "int32"};
   const Kinds changeKinds{{PTR, 0}, {D128, 0}, {I32, 1}, {I32, 1}};
   const std::vector<std::string> convert{allocator, "data128", "data128"};
   const Kinds convertKinds{{PTR, 0}, {D128, 0}, {D128, 0}};
   // Fields left out at the end of a row keep the defaults of ProxyRow. The comparison is the one
   // row that names ReadOnly; getBit and getByte must stay without it, because they can raise an
   // error.
   const test::ProxyRow rows[] = {
      {P::CcompareByteBlocks::object(), P::CcompareByteBlocks::binding(), "int32", {"data128", "data128"}, {{D128, 0}, {D128, 0}}, 0, 1,
       ir::FunctionFlags::ReadOnly},
      {P::CinputBytea::object(), P::CinputBytea::binding(), "data128", fromValue, valueKinds},
      {P::CinputByteaMask::object(), P::CinputByteaMask::binding(), "data128", {allocator, type, "data128", "int1*"},
       {{PTR, 0}, {PTR, 0}, {D128, 0}, {PTR, 0}}},
      {P::CinputByteaKnownSafe::object(), P::CinputByteaKnownSafe::binding(), "data128", fromValue, valueKinds},
      {P::CinputByteaRaw::object(), P::CinputByteaRaw::binding(), "data128", fromBytes, bytesKinds},
      {P::CoutputBytea::object(), P::CoutputBytea::binding(), "void", toSink, sinkKinds},
      {P::CinputPGBinaryBytea::object(), P::CinputPGBinaryBytea::binding(), "data128", fromValue, valueKinds},
      {P::CinputPGBinaryByteaRaw::object(), P::CinputPGBinaryByteaRaw::binding(), "data128", fromBytes, bytesKinds},
      {P::CoutputPGBinaryBytea::object(), P::CoutputPGBinaryBytea::binding(), "void", toSink, sinkKinds},
      {P::CinputBinaryBytea::object(), P::CinputBinaryBytea::binding(), "data128", fromValue, valueKinds},
      {P::CinputBinaryByteaRaw::object(), P::CinputBinaryByteaRaw::binding(), "data128", fromBytes, bytesKinds},
      {P::CoutputBinaryBytea::object(), P::CoutputBinaryBytea::binding(), "void", toSink, sinkKinds},
      {P::CinputHiveBinaryBytea::object(), P::CinputHiveBinaryBytea::binding(), "data128", fromValue, valueKinds},
      {P::CinputHiveBinaryByteaRaw::object(), P::CinputHiveBinaryByteaRaw::binding(), "data128", fromBytes, bytesKinds},
      {P::CoutputHiveBinaryBytea::object(), P::CoutputHiveBinaryBytea::binding(), "void", toSink, sinkKinds},
      // The unsigned count of written bytes is not signed.
      {P::CfoldStringLike::object(), P::CfoldStringLike::binding(), "int32", {"int8*", "data128"}, {{PTR, 0}, {D128, 0}}},
      {P::Cencode::object(), P::Cencode::binding(), "data128", convert, convertKinds},
      {P::Cdecode::object(), P::Cdecode::binding(), "data128", convert, convertKinds},
      {P::CgetBit::object(), P::CgetBit::binding(), "int32", valueAndPosition, valueAndPositionKinds, 0, 1},
      {P::CgetByte::object(), P::CgetByte::binding(), "int32", valueAndPosition, valueAndPositionKinds, 0, 1},
      {P::CsetBit::object(), P::CsetBit::binding(), "data128", change, changeKinds},
      {P::CsetByte::object(), P::CsetByte::binding(), "data128", change, changeKinds},
      {P::Csubstring::object(), P::Csubstring::binding(), "data128", {"data128", "int32", "int32"}, {{D128, 0}, {I32, 1}, {I32, 1}}},
      {P::CtrimBoth::object(), P::CtrimBoth::binding(), "data128", {"data128", "data128"}, {{D128, 0}, {D128, 0}}},
      {P::Cmd5::object(), P::Cmd5::binding(), "data128", {allocator, "data128"}, {{PTR, 0}, {D128, 0}}},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

// Three calls are emitted whose results nothing uses. Removal may take the comparison, which is
// marked ReadOnly, but must leave getBit and getByte: dropping them would also drop the error they
// raise for a position outside the value.
TEST(ByteaRuntimeProxyTest, DeadCodeRemovalDropsOnlyTheUnusedComparison) {
   // The function returns void, so no return instruction can keep one of the results in use.
   ir::test::UnitBuilder unit({{"left", D128, 0}, {"right", D128, 0}}, true, ir::Type::Void);
   CodeGen codegen(unit.ir);
   values::RawValue left{&codegen, unit.argument(0)}, right{&codegen, unit.argument(1)};
   P::CcompareByteBlocks::call(left, right);
   // The handles of these two calls are kept only to find the instructions again after the
   // removal; as far as the generated code goes, the results are unused.
   ir::IRValue bit = P::CgetBit::call(left, values::RawValue{&codegen, unit.ir.constInt32(3)}).value;
   ir::IRValue byte = P::CgetByte::call(right, values::RawValue{&codegen, unit.ir.constInt32(0)}).value;
   ir::IRValue end = unit.ir.retVoid();
   unit.ir.eliminateDeadCode();
   std::vector<ir::IRValue> kept;
   // Instructions are collected in block order, so the comparison below also shows that the
   // survivors were not reordered.
   for (ir::IRValue instruction : unit.ir.block(unit.entry).instructions)
      if (instruction == bit || instruction == byte || instruction == end) kept.push_back(instruction);
   EXPECT_EQ(kept, (std::vector<ir::IRValue>{bit, byte, end}));
   // The filter above skips instructions it doesn't know, so the size has to be checked as well: a
   // comparison left behind would make it 4.
   EXPECT_EQ(unit.ir.block(unit.entry).instructions.size(), 3u);
}

// Four small functions share one unit and are compiled once for each test, in the constructor. The
// tests then call them through the backend by their function handles.
class GeneratedByteStrings : public testing::Test {
   protected:
   // The builder has already opened the first function, so its body is written without define.
   // Each function is finished with its return before the next one is opened, and compilation
   // comes last, when all four bodies are complete.
   GeneratedByteStrings() {
      // The index is resolved when the lambda is called and means a parameter of the function
      // being filled at that moment. That is why arguments are fetched only after define:
      // argument(4) exists in "output" but not in the first function, which has three parameters.
      auto argument = [&](uint32_t i) { return values::RawValue{&codegen, unit.argument(i)}; };
      // f(allocator, data, format) = encode(allocator, data, format)
      unit.ir.ret(P::Cencode::call(argument(0), argument(1), argument(2)).value);
      piece = define("piece", D128, {{"value", D128, 0}, {"start", I32, 1}, {"count", I32, 1}});
      unit.ir.ret(P::Csubstring::call(argument(0), argument(1), argument(2)).value);
      bit = define("bit", I32, {{"value", D128, 0}, {"position", I32, 1}});
      unit.ir.ret(P::CgetBit::call(argument(0), argument(1)).value);
      output = define("output", ir::Type::Void,
         {{"allocator", PTR, 0}, {"sink", PTR, 0}, {"state", PTR, 0}, {"type", PTR, 0}, {"value", D128, 0}});
      // The order is that of the proxy's signature: allocator, write callback, callback state,
      // type, value.
      std::vector<values::RawValue> arguments{argument(0), argument(1), argument(2), argument(3), argument(4)};
      codegen.callRuntime(P::CoutputBytea::object().declare(codegen), arguments);
      unit.ir.retVoid();
      backend.compile(unit.ir, {unit.function, piece, bit, output}, nullptr);
   }

   // Leaves the insertion point in the new function's entry block, so whatever is emitted next
   // belongs to that function.
   ir::IRFunction define(const char* name, uint8_t resultKind, std::vector<ir::ParameterInfo> parameters) {
      ir::IRFunction function = unit.ir.defineFunction(name, resultKind, parameters);
      unit.ir.currentBlock = unit.ir.createBlock("entry", function);
      return function;
   }
   // The length comes from strlen, so a text with a zero byte would be cut there; "\x01\xFE" gives
   // 2.
   static RuntimeString view(const char* text) { return RuntimeString::view(text, static_cast<uint32_t>(std::strlen(text))); }
   static std::string bytesOf(RuntimeString value) { return {value.data(), value.length()}; }

   // Members are built in the order they are declared: codegen needs unit.ir, so unit has to stay
   // in front of it.
   ir::test::UnitBuilder unit{{{"allocator", PTR, 0}, {"data", D128, 0}, {"format", D128, 0}}, true, D128};
   CodeGen codegen{unit.ir};
   ir::IRFunction piece, bit, output;
   VMBackend backend{Backend::nullResolver};
   norda::test::RoleSession query{{"postgres"}};
};

TEST_F(GeneratedByteStrings, GeneratedCodeEncodesCutsAndReadsBits) {
   test::runOnVMThread([&] {
      StringAllocator* allocator = &query.resources.stringAllocator;
      // The 15 input bytes are five groups of three, which makes 20 characters and no "=" padding.
      // The format name is accepted with a capital letter.
      auto encoded = test::callLambda<RuntimeString>(backend, unit.function, allocator, view("bytes to encode"), view("Base64"));
      EXPECT_EQ(bytesOf(encoded), "Ynl0ZXMgdG8gZW5jb2Rl");
      RuntimeString text = view("a long byte string");
      // Positions count from 1, so start 3 is offset 2, and 14 bytes from there leave out the
      // final "ng" of the 18.
      auto cut = test::callLambda<RuntimeString>(backend, piece, text, int32_t{3}, int32_t{14});
      // The result points into the input instead of a copy, so it is valid only as long as the
      // input's bytes are.
      EXPECT_EQ(cut.data(), text.data() + 2);
      EXPECT_EQ(bytesOf(cut), "long byte stri");
      // Bits count from the lowest one of the first byte: 0x02 is 00000010, so bit 1 is set. One
      // byte has bits 0 to 7, which makes 8 the first position out of range.
      EXPECT_EQ(test::callLambda<int32_t>(backend, bit, view("\x02"), int32_t{1}), 1);
      // A bit beyond the value is an array subscript error, as PostgreSQL raises it.
      EXPECT_EQ(ir::test::sqlstateOf([&] { test::callLambda<int32_t>(backend, bit, view("\x02"), int32_t{8}); }), "2202E");
   });
}

TEST_F(GeneratedByteStrings, GeneratedCodeWritesTheHexFormThroughTheSink) {
   test::runOnVMThread([&] {
      StringAllocator* allocator = &query.resources.stringAllocator;
      Type type(TypeTag::Bytea, false);
      const Type* valueType = &type;
      norda::test::RecordingSink sink;
      OutputCallback write = &norda::test::RecordingSink::write;
      // The sink crosses into generated code as two plain pointers, the callback and the state it
      // works on.
      test::callLambda<uint8_t>(backend, output, allocator, reinterpret_cast<void*>(write), static_cast<void*>(&sink), valueType, view("\x01\xFE"));
      EXPECT_EQ(sink.text, "\\x01fe");
      // The space is asked for once and in full: two characters for the prefix and two for each of
      // the two bytes, 6 in all.
      EXPECT_EQ(sink.reserved, std::vector<uint64_t>{6});
   });
}

}
}
