// The VM backend on hand-built units: straight-line code, loops whose phis are copied on their
// edges, dense and sparse switches, internal and recursive calls, stack memory, function
// references, the lambdas it hands out, and the dump of a small function.
#include "IRTestSupport.hpp"
#include "VMBackendTestSupport.hpp"
#include "ir/StackSlotResize.hpp"
#include "ir/VMCodeObject.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace norda;
using namespace norda::codegen;
using namespace norda::codegen::test;
using norda::codegen::ir::BlockId;
using norda::codegen::ir::IRCodegen;
using norda::codegen::ir::IRFunction;
using norda::codegen::ir::IRValue;
using norda::codegen::ir::ParameterInfo;
using norda::codegen::ir::resizeStackSlot;
using norda::codegen::ir::Type;
using norda::codegen::ir::test::sqlstateOf;
using norda::codegen::ir::test::UnitBuilder;

namespace {

// A unit that compiles its function "f" on construction's demand.
struct CompiledUnit {
   // The defaults give "f" two 64-bit parameters and a 64-bit result. An empty parameter list is a
   // function without arguments, and any result kind other than Int64 has to be passed here,
   // because the type asked of call has to agree with it.
   explicit CompiledUnit(std::vector<ParameterInfo> parameters = {{"x", Type::Int64, 1}, {"y", Type::Int64, 1}},
                         uint8_t resultKind = Type::Int64)
      : unit(std::move(parameters), true, resultKind) {}

   // An empty list stands for "f" alone, so a test that wants to compile no function at all has to
   // call the backend directly. Functions that are only called or referenced need not be listed,
   // since the backend translates them when it reaches them.
   void compile(std::vector<IRFunction> functions = {}) {
      if (functions.empty()) functions = {unit.function};
      backend.compile(unit.ir, functions, &dump);
   }
   // The argument types are deduced from the values passed, so a test spells int32_t{3} or
   // int64_t{3} to match the declared parameter; a bare literal would pass an int where a 64-bit
   // parameter is expected.
   template <class R, class... Arguments>
   R call(Arguments... arguments) {
      return callLambda<R>(backend, unit.function, arguments...);
   }

   UnitBuilder unit;
   // A reference into unit, which therefore has to be declared, and so constructed, before it.
   IRCodegen& ir = unit.ir;
   // This resolver leaves functions to the backend itself. A test that wants references answered
   // from elsewhere builds a second backend with its own resolver over the same unit.
   VMBackend backend{Backend::nullResolver};
   std::string dump;
};

// sum(n) = 0 + 1 + … + (n - 1) over a loop whose header holds the counter and the sum as phis.
TEST(VMBackendTest, ALoopCarriesItsValuesThroughPhis) {
   CompiledUnit c({{"n", Type::Int64, 1}});
   IRCodegen& ir = c.ir;
   BlockId header = ir.createBlock("header", c.unit.function);
   BlockId body = ir.createBlock("body", c.unit.function);
   BlockId exit = ir.createBlock("exit", c.unit.function);
   ir.br(header);
   ir.currentBlock = header;
   // The phis reserve two incoming slots now and are filled in further down, because the values
   // for the back edge come from the body, which does not exist yet.
   IRValue i = ir.phi(Type::Int64, 2, "i");
   IRValue sum = ir.phi(Type::Int64, 2, "sum");
   ir.condBr(ir.slt(i, c.unit.argument(0)), body, exit);
   ir.currentBlock = body;
   IRValue nextSum = ir.add(sum, i);
   IRValue nextI = ir.add(i, ir.constInt64(1));
   ir.br(header);
   // Slot 0 is the edge from the entry and slot 1 the back edge. Both phis have to use the body's
   // results, so that the sum adds the counter before it is incremented.
   ir.setPhiIncoming(i, 0, ir.constInt64(0), c.unit.entry);
   ir.setPhiIncoming(i, 1, nextI, body);
   ir.setPhiIncoming(sum, 0, ir.constInt64(0), c.unit.entry);
   ir.setPhiIncoming(sum, 1, nextSum, body);
   ir.currentBlock = exit;
   ir.ret(sum);
   c.compile();
   runOnVMThread([&] {
      // For n = 0 the header leaves at once with the initial sum 0. For n = 2 the body runs with i
      // = 0 and i = 1 and the sum becomes 1 = 2 * 1 / 2. Declaring n as int64_t widens the listed
      // ints to the parameter's size.
      for (int64_t n : {0, 1, 2, 10, 1000}) EXPECT_EQ(c.call<int64_t>(n), n * (n - 1) / 2) << n;
   });
}

// Two phis that exchange their values on the back edge, which is a conditional branch into the
// header, and a third that chains from one of them: the copies of an edge happen at once.
TEST(VMBackendTest, PhisThatSwapOnAConditionalBackEdgeGetTheirOldValues) {
   CompiledUnit c({{"n", Type::Int64, 1}});
   IRCodegen& ir = c.ir;
   BlockId loop = ir.createBlock("loop", c.unit.function);
   BlockId exit = ir.createBlock("exit", c.unit.function);
   ir.br(loop);
   ir.currentBlock = loop;
   IRValue a = ir.phi(Type::Int64, 2, "a");
   IRValue b = ir.phi(Type::Int64, 2, "b");
   IRValue previousA = ir.phi(Type::Int64, 2, "previousA");
   IRValue i = ir.phi(Type::Int64, 2, "i");
   // The counter is incremented before the compare, so the block runs at least once, and n = 1
   // leaves without taking the back edge.
   IRValue nextI = ir.add(i, ir.constInt64(1));
   // The block branches to itself or out, so the phi copies belong to the taken back edge alone.
   // The exit block still reads a, b and previousA, and copies made on the way out as well would
   // change the result.
   ir.condBr(ir.slt(nextI, c.unit.argument(0)), loop, exit);
   ir.setPhiIncoming(a, 0, ir.constInt64(1), c.unit.entry);
   ir.setPhiIncoming(a, 1, b, loop);
   ir.setPhiIncoming(b, 0, ir.constInt64(2), c.unit.entry);
   ir.setPhiIncoming(b, 1, a, loop);
   ir.setPhiIncoming(previousA, 0, ir.constInt64(0), c.unit.entry);
   ir.setPhiIncoming(previousA, 1, a, loop);
   ir.setPhiIncoming(i, 0, ir.constInt64(0), c.unit.entry);
   ir.setPhiIncoming(i, 1, nextI, loop);
   ir.currentBlock = exit;
   // One decimal digit per phi, so a wrong value in any of the three can be told from the result:
   // a is the hundreds, b the tens, previousA the units.
   IRValue packed = ir.add(ir.mul(a, ir.constInt64(100)), ir.add(ir.mul(b, ir.constInt64(10)), previousA));
   ir.ret(packed);
   c.compile();
   runOnVMThread([&] {
      // After k passes through the back edge a, b are swapped k times and previousA is the a
      // before the last pass.
      EXPECT_EQ(c.call<int64_t>(int64_t{1}), 120);
      // The first pass has a = 1, b = 2, previousA = 0; the back edge turns them into 2, 1, 1,
      // which packs to 211. Copying one after the other, a := b and then b := a, would lose the
      // old a and give 222.
      EXPECT_EQ(c.call<int64_t>(int64_t{2}), 211);
      EXPECT_EQ(c.call<int64_t>(int64_t{3}), 122);
      EXPECT_EQ(c.call<int64_t>(int64_t{4}), 211);
   });
}

// fib(n) with (a, b) := (b, a + b) on an unconditional back edge.
TEST(VMBackendTest, ChainedPhisOnAnUnconditionalBackEdge) {
   CompiledUnit c({{"n", Type::Int32, 1}}, Type::Int64);
   IRCodegen& ir = c.ir;
   BlockId header = ir.createBlock("header", c.unit.function);
   BlockId body = ir.createBlock("body", c.unit.function);
   BlockId exit = ir.createBlock("exit", c.unit.function);
   ir.br(header);
   ir.currentBlock = header;
   IRValue a = ir.phi(Type::Int64, 2, "a");
   IRValue b = ir.phi(Type::Int64, 2, "b");
   IRValue i = ir.phi(Type::Int32, 2, "i");
   // With n = 0 the compare fails on entry and the result is the initial a, which is 0.
   ir.condBr(ir.ult(i, c.unit.argument(0)), body, exit);
   ir.currentBlock = body;
   IRValue next = ir.add(a, b);
   IRValue nextI = ir.add(i, ir.constInt32(1));
   ir.br(header);
   ir.setPhiIncoming(a, 0, ir.constInt64(0), c.unit.entry);
   // a takes the b from before the edge while b is itself overwritten with next, so the copy into
   // a has to read b before the copy into b happens. The counter is a 32-bit phi beside two 64-bit
   // ones, so the copies of one edge differ in width.
   ir.setPhiIncoming(a, 1, b, body);
   ir.setPhiIncoming(b, 0, ir.constInt64(1), c.unit.entry);
   ir.setPhiIncoming(b, 1, next, body);
   ir.setPhiIncoming(i, 0, ir.constInt32(0), c.unit.entry);
   ir.setPhiIncoming(i, 1, nextI, body);
   ir.currentBlock = exit;
   ir.ret(a);
   c.compile();
   runOnVMThread([&] {
      EXPECT_EQ(c.call<int64_t>(int32_t{0}), 0);
      EXPECT_EQ(c.call<int64_t>(int32_t{1}), 1);
      EXPECT_EQ(c.call<int64_t>(int32_t{10}), 55);
      // When the loop ends here, b already holds the following Fibonacci number,
      // 4660046610375530309, which still fits in a signed 64-bit value, so no addition on the way
      // wraps.
      EXPECT_EQ(c.call<int64_t>(int32_t{90}), 2880067194370816120);
   });
}

// A switch over `kind` with the given case values: case i returns 100 + i through a merge block
// whose phi takes one value per case block, the default returns -1.
struct SwitchUnit {
   // The case blocks are created before the switch that names them and get their branches to the
   // merge block afterwards. Duplicate values are passed on as they are, which the test of the
   // refusal depends on.
   SwitchUnit(uint8_t kind, const std::vector<int64_t>& values) : c({{"x", kind, 1}}) {
      IRCodegen& ir = c.ir;
      BlockId merge = ir.createBlock("merge", c.unit.function);
      BlockId otherwise = ir.createBlock("otherwise", c.unit.function);
      std::vector<std::pair<IRValue, BlockId>> cases;
      std::vector<BlockId> caseBlocks;
      for (size_t i = 0; i < values.size(); ++i) {
         BlockId block = ir.createBlock("case", c.unit.function);
         caseBlocks.push_back(block);
         cases.push_back({constantOf(kind, values[i]), block});
      }
      ir.switchOn(c.unit.argument(0), otherwise, cases);
      for (BlockId block : caseBlocks) {
         ir.currentBlock = block;
         ir.br(merge);
      }
      ir.currentBlock = otherwise;
      ir.br(merge);
      ir.currentBlock = merge;
      // One incoming value per case plus a last one for the default. With no cases the phi has
      // just the default's value.
      IRValue result = ir.phi(Type::Int64, static_cast<uint32_t>(values.size() + 1), "result");
      for (size_t i = 0; i < caseBlocks.size(); ++i)
         ir.setPhiIncoming(result, static_cast<uint32_t>(i), ir.constInt64(static_cast<int64_t>(100 + i)), caseBlocks[i]);
      // The default uses the slot after the cases, index values.size(), so the case with index i
      // keeps slot i and the result 100 + i.
      ir.setPhiIncoming(result, static_cast<uint32_t>(values.size()), ir.constInt64(-1), otherwise);
      ir.ret(result);
   }

   // A case constant needs the same type as the value switched on, so the 64-bit table entry is
   // narrowed to the kind. The listed values fit their kind, so the casts do not change them.
   IRValue constantOf(uint8_t kind, int64_t value) {
      switch (kind) {
         case Type::Int8: return c.ir.constInt8(static_cast<int8_t>(value));
         case Type::Int16: return c.ir.constInt16(static_cast<int16_t>(value));
         case Type::Int32: return c.ir.constInt32(static_cast<int32_t>(value));
         default: return c.ir.constInt64(value);
      }
   }

   CompiledUnit c;
};

// One row of the parameterised test: the switch to build, the inputs to try, and the lowering
// expected of the backend.
struct SwitchCase {
   const char* name;
   uint8_t kind;
   std::vector<int64_t> values;
   // Inputs that hit no case.
   std::vector<int64_t> misses;
   // Whether the backend is expected to lower the switch to a jump table; if not, the code must
   // have no table at all.
   bool usesTable;
};

class VMSwitchTest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(VMSwitchTest, EveryCaseReachesItsBlockAndEveryOtherValueTheDefault) {
   const SwitchCase& param = GetParam();
   SwitchUnit s(param.kind, param.values);
   s.c.compile();
   EXPECT_EQ(!s.c.backend.getCode()->jumpTables.empty(), param.usesTable);
   // The size is computed only for rows that expect a table. The rows with the extremes of int64
   // are not among them, so the subtraction below cannot overflow. For the values 5 and 7 it gives
   // 7 - 5 + 2 = 4, one entry more than the three numbers from 5 to 7.
   if (param.usesTable) {
      // The table spans the values, never more.
      auto [low, high] = std::minmax_element(param.values.begin(), param.values.end());
      EXPECT_EQ(s.c.backend.getCode()->jumpTables[0].size(), static_cast<size_t>(*high - *low + 2));
   }
   runOnVMThread([&] {
      // The input is narrowed to the width of the parameter before the call, since the argument
      // type of the call is deduced from the value handed over.
      auto call = [&](int64_t x) -> int64_t {
         switch (param.kind) {
            case Type::Int8: return s.c.call<int64_t>(static_cast<int8_t>(x));
            case Type::Int16: return s.c.call<int64_t>(static_cast<int16_t>(x));
            case Type::Int32: return s.c.call<int64_t>(static_cast<int32_t>(x));
            default: return s.c.call<int64_t>(x);
         }
      };
      for (size_t i = 0; i < param.values.size(); ++i)
         EXPECT_EQ(call(param.values[i]), static_cast<int64_t>(100 + i)) << param.values[i];
      // The misses include holes between cases and neighbours just outside the lowest and highest
      // value, where an error in a range check or a comparison would show.
      for (int64_t miss : param.misses) EXPECT_EQ(call(miss), -1) << miss;
   });
}

// Adding a multiple of this leaves the low 32 bits alone: 1, two32 + 1 and -two32 + 1 differ as
// 64-bit values but are the same once truncated.
constexpr int64_t two32 = int64_t{1} << 32;
constexpr int64_t int64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t int64Max = std::numeric_limits<int64_t>::max();

// Rows expect a table where the values fill most of their range, such as 300, 301 and 303 with
// three of four, and none where they are spread out, such as -128, -1, 0, 1 and 127 over 256
// numbers. The row's name becomes part of the test's name, so it has to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
   Cases, VMSwitchTest,
   ::testing::Values(
      SwitchCase{"denseWithAHole", Type::Int32, {5, 7}, {6, 4, 8, 0, -1, 1 << 30}, true},
      SwitchCase{"negativeNarrowValues", Type::Int8, {-1, 0, 1, -128, 127}, {2, -2, 126, -127}, false},
      SwitchCase{"narrowDense", Type::Int8, {-2, -1, 0, 1, 2}, {3, -3, 127, -128}, true},
      SwitchCase{"shortDense", Type::Int16, {300, 301, 303}, {302, 299, 304, -300}, true},
      SwitchCase{"int32Extremes", Type::Int32, {INT32_MIN, INT32_MAX, 0}, {1, -1, INT32_MIN + 1}, false},
      SwitchCase{"sparse", Type::Int32, {1, 1000, 1000000, -5, 77, 123456789, 42}, {0, 2, 999, 1001, -4, 78, 43}, false},
      // Values equal in their low 32 bits must not meet, in a table or a tree.
      SwitchCase{"wideValuesInATable", Type::Int64, {two32 * 1024, two32 * 1024 + 1, two32 * 1024 + 3}, {0, 1, 3, two32 * 1025, two32 * 1024 + 2, -1}, true},
      SwitchCase{"wideValuesThatCollideWhenTruncated", Type::Int64, {1, two32 + 1, 2 * two32 + 1, -two32 + 1}, {0, 2, 3 * two32 + 1, two32}, false},
      SwitchCase{"wideExtremes", Type::Int64, {int64Min, int64Max, 0, -1, 1}, {2, -2, int64Min + 1, int64Max - 1}, false},
      SwitchCase{"wideDenseAroundZero", Type::Int64, {-2, -1, 0, 1}, {2, -3, two32 - 1, two32, -two32}, true}),
   [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

// The value 3 is given at positions 0 and 2, which would ask for both 100 and 102.
TEST(VMBackendTest, ASwitchWithTheSameCaseValueTwiceIsRefused) {
   SwitchUnit s(Type::Int32, {3, 4, 3});
   EXPECT_EQ(sqlstateOf([&] { s.c.compile(); }), "XX000");
   // Nothing was compiled by this backend before, so after the refusal there is no code object,
   // not even a partial one.
   EXPECT_EQ(s.c.backend.getCode(), nullptr);
}

// The switch has only its default edge, and the merge block is entered from a single predecessor.
TEST(VMBackendTest, ASwitchWithoutCasesGoesToItsDefault) {
   SwitchUnit s(Type::Int32, {});
   s.c.compile();
   EXPECT_TRUE(s.c.backend.getCode()->jumpTables.empty());
   runOnVMThread([&] { EXPECT_EQ(s.c.call<int64_t>(int32_t{0}), -1); });
}

// fact(n) = n <= 1 ? 1 : n * fact(n - 1), and isEven/isOdd calling each other.
TEST(VMBackendTest, FunctionsCallThemselvesAndEachOther) {
   CompiledUnit c({{"n", Type::Int64, 1}});
   IRCodegen& ir = c.ir;
   BlockId base = ir.createBlock("base", c.unit.function);
   BlockId step = ir.createBlock("step", c.unit.function);
   // The compare is signed and includes 1, so zero and negative inputs also end in the base block
   // instead of recursing.
   ir.condBr(ir.sle(c.unit.argument(0), ir.constInt64(1)), base, step);
   ir.currentBlock = base;
   ir.ret(ir.constInt64(1));
   ir.currentBlock = step;
   IRValue smaller = ir.sub(c.unit.argument(0), ir.constInt64(1));
   IRValue inner = ir.call(c.unit.function, std::vector<IRValue>{smaller});
   // The argument is read again after the inner call has returned, so each activation has to keep
   // its own n while the callees below it run.
   ir.ret(ir.mul(c.unit.argument(0), inner));

   std::vector<ParameterInfo> one{{"n", Type::Int32, 1}};
   // Both functions are defined before either has a body, because each body calls the other one.
   IRFunction isEven = ir.defineFunction("isEven", Type::Int1, one);
   IRFunction isOdd = ir.defineFunction("isOdd", Type::Int1, one);
   // The two bodies differ only in the function they call and in their answer for zero. isEven(1)
   // calls isOdd(0), which returns false.
   for (auto [function, other, atZero] : {std::tuple{isEven, isOdd, true}, std::tuple{isOdd, isEven, false}}) {
      BlockId entry = ir.createBlock("entry", function);
      BlockId zero = ir.createBlock("zero", function);
      BlockId more = ir.createBlock("more", function);
      // getArgument names no function, so the current block has to be set to a block of the
      // function being built before the argument is asked for.
      ir.currentBlock = entry;
      IRValue n = ir.getArgument(0);
      ir.condBr(ir.eq(n, ir.constInt32(0)), zero, more);
      ir.currentBlock = zero;
      ir.ret(ir.constInt1(atZero));
      ir.currentBlock = more;
      ir.ret(ir.call(other, std::vector<IRValue>{ir.sub(n, ir.constInt32(1))}));
   }
   // isOdd is left out on purpose: it is reached through the call in isEven, and the checks at the
   // end look at what such a function gets.
   c.compile({c.unit.function, isEven});
   runOnVMThread([&] {
      EXPECT_EQ(c.call<int64_t>(int64_t{1}), 1);
      EXPECT_EQ(c.call<int64_t>(int64_t{5}), 120);
      // 20! is the largest factorial that fits in a signed 64-bit integer.
      EXPECT_EQ(c.call<int64_t>(int64_t{20}), 2432902008176640000);
      for (int32_t n : {0, 1, 2, 7, 100}) EXPECT_EQ(callLambda<bool>(c.backend, isEven, n), n % 2 == 0) << n;
   });
   // isOdd was translated as a callee only: it has code but no handed-out holder.
   LambdaHolder* odd = c.backend.getFunction(isOdd).getHolder();
   EXPECT_EQ(odd->context, nullptr);
   EXPECT_EQ(odd->owner, nullptr);
   // f, isEven and isOdd, each translated once although the two call each other in a cycle.
   EXPECT_EQ(c.backend.getCode()->functions.size(), 3u);
}

// g(a: int8, b: int64, c: int32) = a * 1000000 + b * 1000 + c, called from f with arguments of
// three sizes that the call packs without padding.
TEST(VMBackendTest, AnInternalCallPacksArgumentsOfEverySize) {
   CompiledUnit c({{"x", Type::Int64, 1}});
   IRCodegen& ir = c.ir;
   IRFunction g = ir.defineFunction("g", Type::Int64, std::vector<ParameterInfo>{{"a", Type::Int8, 1}, {"b", Type::Int64, 1}, {"c", Type::Int32, 1}});
   BlockId gEntry = ir.createBlock("entry", g);
   ir.currentBlock = gEntry;
   // The narrow arguments are sign-extended inside g. The byte -3 has to arrive as -3; a zero
   // extension would make it 253 and turn the result positive.
   IRValue a = ir.sext(ir.getArgument(0), Type::Int64), b = ir.getArgument(1), c32 = ir.sext(ir.getArgument(2), Type::Int64);
   ir.ret(ir.add(ir.add(ir.mul(a, ir.constInt64(1000000)), ir.mul(b, ir.constInt64(1000))), c32));
   // Building g moved the current block away from f, so it is set back before f's own code is
   // emitted.
   ir.currentBlock = c.unit.entry;
   IRValue x = c.unit.argument(0);
   ir.ret(ir.call(g, std::vector<IRValue>{ir.constInt8(-3), x, ir.trunc(x, Type::Int32)}));
   c.compile();
   // The factors 1000000, 1000 and 1 keep the three arguments apart, so an argument read from the
   // wrong place or with the wrong width changes the sum.
   runOnVMThread([&] { EXPECT_EQ(c.call<int64_t>(int64_t{7}), -3000000 + 7000 + 7); });
}

// A stack array of four int32 written through a variable index and summed back through constant
// indices and a struct member reached through a gep.
TEST(VMBackendTest, StackMemoryThroughVariableAndConstantIndices) {
   CompiledUnit c({{"i", Type::Int32, 1}, {"v", Type::Int32, 1}}, Type::Int32);
   IRCodegen& ir = c.ir;
   Type array = Type(Type::Int32).arrayOf(4);
   IRValue slot = ir.createAlloca(array, "a");
   // Fills the array with 10, 20, 30 and 40. The leading index 0 selects the array itself and the
   // second one its element.
   for (int k = 0; k < 4; ++k)
      ir.store(array, slot, ir.constInt32(10 * (k + 1)), std::vector<IRValue>{ir.constInt32(0), ir.constInt32(k)});
   // Overwrites one element through an index known only at run time. No bounds check is emitted,
   // so the caller has to pass 0 to 3.
   ir.store(array, slot, c.unit.argument(1), std::vector<IRValue>{ir.constInt32(0), c.unit.argument(0)});
   Type pair = Type::structOf(std::vector<Type>{Type::Int8, Type::Int32}, false);
   IRValue record = ir.createAlloca(pair, "p");
   ir.store(pair, record, ir.constInt32(5), std::vector<IRValue>{ir.constInt32(0), ir.constInt32(1)});
   // The member was written through two constant indices and is read back through a computed
   // address with the single index 0, so both ways have to reach the same offset within the
   // struct.
   IRValue member = ir.gep(pair, record, std::vector<IRValue>{ir.constInt32(0), ir.constInt32(1)});
   IRValue sum = ir.load(Type::Int32, member, std::vector<IRValue>{ir.constInt32(0)});
   for (int k = 0; k < 4; ++k)
      sum = ir.add(sum, ir.load(array, slot, std::vector<IRValue>{ir.constInt32(0), ir.constInt32(k)}));
   // Reads the same element through the variable index again. Its weight of 1000 separates it from
   // the sum over constant indices, so the two ways of addressing are checked against each other.
   IRValue again = ir.load(array, slot, std::vector<IRValue>{ir.constInt32(0), c.unit.argument(0)});
   ir.ret(ir.add(sum, ir.mul(again, ir.constInt32(1000))));
   c.compile();
   runOnVMThread([&] {
      EXPECT_EQ(c.call<int32_t>(int32_t{0}, int32_t{1}), 5 + 1 + 20 + 30 + 40 + 1000);
      // The last element becomes -7: the elements sum to 53, the member adds 5, and the second
      // read adds -7 * 1000, which makes -6942.
      EXPECT_EQ(c.call<int32_t>(int32_t{3}, int32_t{-7}), 5 + 10 + 20 + 30 - 7 - 7000);
   });
}

// A stack array resized after its uses were emitted gets the final size in the frame: its last byte and the slot
// made after it are apart. Only an array slot can be resized, and not to no elements.
TEST(VMBackendTest, AResizedStackArrayHoldsItsFinalSize) {
   CompiledUnit c({{"v", Type::Int8, 1}}, Type::Int64);
   IRCodegen& ir = c.ir;
   // The slot starts with a single byte, while the stores below already treat it as an array of
   // 64.
   IRValue block = ir.createAlloca(Type::Int8, "block", 1, 16);
   IRValue after = ir.createAlloca(Type::Int64, "after");
   // Stored before the bytes of the block are written and loaded after them, so a block that
   // overlapped this slot in the frame would spoil the 5.
   ir.store(Type::Int64, after, ir.constInt64(5), std::vector<IRValue>{ir.constInt32(0)});
   Type bytes = Type(Type::Int8).arrayOf(64);
   // Writes the first and the last byte of the final size. Byte 63 lies far outside the slot as it
   // was created.
   for (int32_t k : {0, 63}) ir.store(bytes, block, c.unit.argument(0), std::vector<IRValue>{ir.constInt32(0), ir.constInt32(k)});
   IRValue last = ir.sext(ir.load(bytes, block, std::vector<IRValue>{ir.constInt32(0), ir.constInt32(63)}), Type::Int64);
   IRValue kept = ir.load(Type::Int64, after, std::vector<IRValue>{ir.constInt32(0)});
   ir.ret(ir.add(ir.mul(last, ir.constInt64(100)), kept));
   // The resize has to come before compile, which lays out the frame with the size it finds then.
   resizeStackSlot(ir, block, 64, 64);
   // Both refused calls come before the compile, which then has to succeed with the size of 64
   // still in force.
   EXPECT_EQ(sqlstateOf([&] { resizeStackSlot(ir, after, 8, 8); }), "XX000");
   EXPECT_EQ(sqlstateOf([&] { resizeStackSlot(ir, block, 0, 16); }), "XX000");
   c.compile();
   runOnVMThread([&] {
      EXPECT_EQ(c.call<int64_t>(int8_t{-1}), -100 + 5);
      EXPECT_EQ(c.call<int64_t>(int8_t{7}), 700 + 5);
   });
}

// Overflow-checked arithmetic as a branch and as a value with its flag.
TEST(VMBackendTest, OverflowBranchesAndFlags) {
   CompiledUnit c({{"x", Type::Int32, 1}, {"y", Type::Int32, 1}});
   IRCodegen& ir = c.ir;
   BlockId fine = ir.createBlock("fine", c.unit.function);
   BlockId overflow = ir.createBlock("overflow", c.unit.function);
   // The checked addition ends the current block. Its value is used only in the block reached
   // without overflow.
   IRValue sum = ir.saddBr(c.unit.argument(0), c.unit.argument(1), fine, overflow);
   ir.currentBlock = overflow;
   ir.ret(ir.constInt64(-1));
   ir.currentBlock = fine;
   auto [product, flag] = ir.smulOverflow(c.unit.argument(0), c.unit.argument(1));
   // The sum is weighted by 10, the flag by 1 and the product by 1000. For 3 and 4 that is 70 + 0
   // + 12000.
   IRValue wide = ir.add(ir.mul(ir.sext(sum, Type::Int64), ir.constInt64(10)), ir.zext(flag, Type::Int64));
   ir.ret(ir.add(wide, ir.mul(ir.sext(product, Type::Int64), ir.constInt64(1000))));
   c.compile();
   runOnVMThread([&] {
      EXPECT_EQ(c.call<int64_t>(int32_t{3}, int32_t{4}), 70 + 12000);
      EXPECT_EQ(c.call<int64_t>(INT32_MAX, int32_t{1}), -1);
      // 65536 * 65536 overflows: the flag is set and the product wraps to 0.
      EXPECT_EQ(c.call<int64_t>(int32_t{65536}, int32_t{65536}), 1310720 + 1);
   });
}

TEST(VMBackendTest, ALongMulDivByZeroRaisesDivisionByZero) {
   CompiledUnit c({{"x", Type::Int64, 1}, {"y", Type::Int64, 1}});
   IRCodegen& ir = c.ir;
   BlockId fine = ir.createBlock("fine", c.unit.function);
   BlockId overflow = ir.createBlock("overflow", c.unit.function);
   // Computes x * 2^40 / y with the product held wider than 64 bits, and takes the overflow edge
   // if the quotient does not fit.
   IRValue quotient = ir.longMulDivBr(c.unit.argument(0), ir.constInt64(int64_t{1} << 40), c.unit.argument(1), fine, overflow);
   ir.currentBlock = overflow;
   ir.ret(ir.constInt64(-1));
   ir.currentBlock = fine;
   ir.ret(quotient);
   c.compile();
   runOnVMThread([&] {
      EXPECT_EQ(c.call<int64_t>(int64_t{3}, int64_t{1} << 20), 3 << 20);
      // The product is 2^80 and dividing by 1 leaves it there, so the quotient does not fit and
      // the overflow block returns -1.
      EXPECT_EQ(c.call<int64_t>(int64_t{1} << 40, int64_t{1}), -1);
      // A zero divisor takes neither edge: it is raised as an error out of the running code.
      EXPECT_EQ(sqlstateOf([&] { c.call<int64_t>(int64_t{1}, int64_t{0}); }), "22012");
   });
}

// 128-bit constants, their halves, and a 128-bit phi.
TEST(VMBackendTest, Data128ValuesAndTheirHalves) {
   CompiledUnit c({{"x", Type::Int64, 1}});
   IRCodegen& ir = c.ir;
   IRValue constant = ir.constData128(norda::data128_t{0x1111, 0x2222});
   // Takes the low half from the argument and the high half from the constant, so the equality
   // depends on the low half alone. It adds 1 for 0x1111 and nothing for 5.
   IRValue built = ir.constructD128(c.unit.argument(0), ir.extractD128(constant, 1));
   IRValue equal = ir.eq(built, constant);
   IRValue low = ir.extractD128(built, 0);
   IRValue high = ir.extractD128(built, 1);
   ir.ret(ir.add(ir.add(low, high), ir.zext(equal, Type::Int64)));
   c.compile();
   runOnVMThread([&] {
      EXPECT_EQ(c.call<int64_t>(int64_t{0x1111}), 0x1111 + 0x2222 + 1);
      EXPECT_EQ(c.call<int64_t>(int64_t{5}), 5 + 0x2222);
   });
}

// f returns the address of g's holder; g is translated and its holder filled though only the
// address was taken.
TEST(VMBackendTest, AFunctionReferenceIsTheHolderOfATranslatedFunction) {
   CompiledUnit c({}, Type::Ptr);
   IRCodegen& ir = c.ir;
   IRFunction g = ir.defineFunction("g", Type::Int64, std::vector<ParameterInfo>{{"v", Type::Int64, 1}});
   BlockId gEntry = ir.createBlock("entry", g);
   ir.currentBlock = c.unit.entry;
   // The reference is emitted while g's entry block is still empty. What counts is that g has its
   // body by the time of the compile.
   ir.ret(ir.functionRef(g));
   ir.currentBlock = gEntry;
   ir.ret(ir.mul(ir.getArgument(0), ir.constInt64(3)));
   c.compile();
   runOnVMThread([&] {
      auto* holder = c.call<LambdaHolder*>();
      EXPECT_EQ(holder, c.backend.getFunction(g).getHolder());
      EXPECT_EQ(holder->owner, &c.backend);
      // A handed-out entry takes the declared arguments followed by the holder it belongs to, so
      // the cast has to name that trailing parameter. The result is 14 * 3.
      auto entry = reinterpret_cast<int64_t (*)(int64_t, const LambdaHolder*)>(const_cast<void*>(holder->entry.load()));
      EXPECT_EQ(entry(int64_t{14}, holder), 42);
   });
}

TEST(VMBackendTest, AReferenceTheResolverAnswersUsesItsLambda) {
   CompiledUnit c({}, Type::Ptr);
   IRCodegen& ir = c.ir;
   IRFunction g = ir.defineFunction("g", Type::Int64, std::vector<ParameterInfo>{});
   BlockId gEntry = ir.createBlock("entry", g);
   ir.currentBlock = c.unit.entry;
   ir.ret(ir.functionRef(g));
   ir.currentBlock = gEntry;
   ir.ret(ir.constInt64(3));
   // The holder stays empty, because only its address is compared and it is never called.
   LambdaHolder elsewhere;
   // This backend is used in place of the one in c. The resolver answers for g and returns an
   // empty lambda for anything else.
   VMBackend backend([&](IRFunction function) { return function == g ? Lambda(&elsewhere) : Lambda(); });
   backend.compile(c.ir, {c.unit.function}, nullptr);
   // g has a body that could be translated, but the resolver's answer comes first, so only f
   // becomes code.
   EXPECT_EQ(backend.getCode()->functions.size(), 1u);
   runOnVMThread([&] { EXPECT_EQ(callLambda<LambdaHolder*>(backend, c.unit.function), &elsewhere); });
}

TEST(VMBackendTest, AReferenceToAFunctionWithoutBodyIsRefused) {
   CompiledUnit c({}, Type::Ptr);
   // Defined without a single block, so there is nothing to translate for the reference to point
   // at.
   IRFunction declared = c.ir.defineFunction("declared", Type::Void, std::vector<ParameterInfo>{});
   c.ir.ret(c.ir.functionRef(declared));
   EXPECT_EQ(sqlstateOf([&] { c.compile(); }), "XX000");
}

TEST(VMBackendTest, ACallOfARunTimeFunctionNamesTheMissingSignature) {
   CompiledUnit c({{"x", Type::Int64, 1}});
   IRCodegen& ir = c.ir;
   // It only supplies an address for the declaration. The compile fails before any code could call
   // it.
   static int runtimeFunction = 0;
   IRFunction external = ir.declareExternalFunction("_ZN5norda7someFunEd", 0, Type::Int16, 0,
                                                    std::vector<ParameterInfo>{{"v", Type::Float64, 0}}, &runtimeFunction, 0);
   IRValue wide = ir.zext(ir.call(external, std::vector<IRValue>{ir.constFloat64(1.5)}), Type::Int64);
   ir.ret(ir.add(wide, c.unit.argument(0)));
   // Caught by hand because the message is checked along with the state. The signature in it lists
   // the result type first and then the parameters.
   try {
      c.compile();
      ADD_FAILURE() << "compiled";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(toString(error.state), "XX000");
      EXPECT_NE(std::string(error.message.original()).find("no call of a run-time function of the signature C(i16,f64)"), std::string::npos)
         << error.message.original();
   }
}

TEST(VMBackendTest, AFailedCompileKeepsThePreviousCode) {
   CompiledUnit c({{"x", Type::Int64, 1}});
   c.ir.ret(c.ir.add(c.unit.argument(0), c.ir.constInt64(2)));
   c.compile();
   IRFunction bodiless = c.ir.defineFunction("nobody", Type::Void, std::vector<ParameterInfo>{});
   // Compiles into the backend that already holds code for f, with a function that has no body as
   // its only root.
   EXPECT_EQ(sqlstateOf([&] { c.backend.compile(c.ir, {bodiless}, nullptr); }), "XX000");
   // The lambda handed out by the first compile is called after the failure and still has to run
   // the old code.
   runOnVMThread([&] { EXPECT_EQ(c.call<int64_t>(int64_t{40}), 42); });
}

TEST(VMBackendTest, TheBackendReportsNoStackSizeAndAFootprintThatGrowsWithTheCode) {
   CompiledUnit empty({{"x", Type::Int64, 1}});
   empty.ir.ret(empty.unit.argument(0));
   // Goes to the backend directly, because the fixture's compile would replace the empty list with
   // "f".
   empty.backend.compile(empty.ir, {}, &empty.dump);
   EXPECT_FALSE(empty.backend.getMaxStackSize().has_value());
   EXPECT_TRUE(empty.backend.getCode()->functions.empty());
   EXPECT_NE(empty.dump.find("globals (0 bytes)"), std::string::npos);
   uint64_t small = empty.backend.getMemoryFootprint();

   CompiledUnit big({{"x", Type::Int64, 1}});
   IRValue value = big.unit.argument(0);
   // Each round depends on the one before and the last value is returned, so all of the arithmetic
   // is needed. The code is never run, and its overflow does not matter.
   for (int i = 0; i < 200; ++i) value = big.ir.mul(big.ir.add(value, big.ir.constInt64(i + 2)), big.unit.argument(0));
   big.ir.ret(value);
   // The same function is listed twice, which has to be accepted and still leave its holder owned
   // by the backend.
   big.compile({big.unit.function, big.unit.function});
   EXPECT_GT(big.backend.getMemoryFootprint(), small);
   EXPECT_EQ(big.backend.getFunction(big.unit.function).getHolder()->owner, &big.backend);
}

// The dump of a small function: a constant materialised at its use, a compare feeding a
// conditional branch, and two returns.
TEST(VMBackendTest, TheDumpOfASmallFunction) {
   CompiledUnit c({{"x", Type::Int32, 1}}, Type::Int32);
   IRCodegen& ir = c.ir;
   BlockId small = ir.createBlock("small", c.unit.function);
   BlockId large = ir.createBlock("large", c.unit.function);
   ir.condBr(ir.slt(c.unit.argument(0), ir.constInt32(10)), small, large);
   ir.currentBlock = small;
   ir.ret(ir.add(c.unit.argument(0), ir.constInt32(1)));
   ir.currentBlock = large;
   ir.ret(ir.constInt32(10));
   c.compile();
   // The dump is compared as a whole, so a change of slot numbers, opcode names or spacing breaks
   // this test. The constant 10 is loaded once in each block that uses it, at 0 and at 5, while
   // the 1 of the addition is read from slot 8 without a load. condbr continues at 3 if slot 24 is
   // true and at 5 otherwise. The 36 bytes of registers end after the 4-byte result in slot 32.
   EXPECT_EQ(c.dump,
             "globals (0 bytes):\n"
             "function 0:\n"
             "  registers: 36\n"
             "  argument 0: 4 bytes, slot 16\n"
             "     0     |  cload32 20 10 0 0\n"
             "     1     |  icmp_slt32 24 16 20 0\n"
             "     2     |  condbr 24 3 5 0\n"
             "     3     |  add32 32 16 8 0\n"
             "     4     |  ret_i32 32 0 0 0\n"
             "     5     |  cload32 20 10 0 0\n"
             "     6     |  ret_i32 20 0 0 0\n");
   runOnVMThread([&] {
      EXPECT_EQ(c.call<int32_t>(int32_t{3}), 4);
      EXPECT_EQ(c.call<int32_t>(int32_t{30}), 10);
   });
}

}

namespace {

// Global data read through a 64-bit and a narrow variable index, an atomic load through a
// variable index, and atomics, memset, memcpy and select on stack memory.
TEST(VMBackendTest, GlobalDataAtomicsAndIntrinsics) {
   CompiledUnit c({{"i", Type::Int64, 1}, {"j", Type::Int8, 1}});
   IRCodegen& ir = c.ir;
   const int64_t table[] = {11, 22, 33, 44};
   IRValue global = ir.addGlobalData(Type::Int64, table, sizeof(table), 8);
   Type array = Type(Type::Int64).arrayOf(4);
   IRValue byWide = ir.load(array, global, std::vector<IRValue>{ir.constInt32(0), c.unit.argument(0)});
   // The index is a single byte used to address 8-byte elements, so it has to be widened before it
   // is scaled.
   IRValue byNarrow = ir.load(array, global, std::vector<IRValue>{ir.constInt32(0), c.unit.argument(1)});
   IRValue atomically = ir.loadAtomic(array, global, std::vector<IRValue>{ir.constInt32(0), c.unit.argument(1)});

   IRValue cell = ir.createAlloca(Type::Int64, "cell");
   ir.store(Type::Int64, cell, ir.constInt64(5), std::vector<IRValue>{ir.constInt32(0)});
   // The cell goes 5, 15, 100, 7. The addition and the exchange each return the value from before,
   // 5 and 15.
   IRValue before = ir.atomicAdd(cell, ir.constInt64(10));
   IRValue swapped = ir.atomicXchg(cell, ir.constInt64(100));
   IRValue exchanged = ir.atomicCmpXchg(cell, ir.constInt64(100), ir.constInt64(7));
   // The cell holds 7 by now and no longer the expected 100, so this exchange fails and must leave
   // the 7 in place for the load that follows.
   IRValue failed = ir.atomicCmpXchg(cell, ir.constInt64(100), ir.constInt64(8));
   IRValue after = ir.load(Type::Int64, cell, std::vector<IRValue>{ir.constInt32(0)});

   Type bytes = Type(Type::Int8).arrayOf(16);
   IRValue source = ir.createAlloca(bytes, "source");
   IRValue target = ir.createAlloca(bytes, "target");
   ir.callIntrinsic(ir::Intrinsic::Memset, std::vector<IRValue>{source, ir.constInt8(3), ir.constInt64(16)});
   ir.callIntrinsic(ir::Intrinsic::Memcpy, std::vector<IRValue>{target, source, ir.constInt32(16)});
   // Reads the last of the 16 bytes, so a fill or a copy that stopped short would show.
   IRValue copied = ir.sext(ir.load(bytes, target, std::vector<IRValue>{ir.constInt32(0), ir.constInt32(15)}), Type::Int64);
   // The success flags of the two exchanges become numbers: 1000 if the first one worked, and an
   // extra 1 if the second one did when it should not have.
   IRValue chosen = ir.select(exchanged, ir.constInt64(1000), ir.constInt64(2000));
   IRValue notChosen = ir.select(failed, ir.constInt64(1), ir.constInt64(0));

   IRValue result = ir.add(ir.mul(byWide, ir.constInt64(1000000)), ir.mul(byNarrow, ir.constInt64(10000)));
   result = ir.add(result, ir.mul(atomically, ir.constInt64(100)));
   result = ir.add(result, ir.mul(ir.add(ir.add(before, swapped), after), ir.constInt64(100000000)));
   result = ir.add(result, ir.add(ir.add(copied, chosen), notChosen));
   ir.ret(result);
   c.compile();
   runOnVMThread([&] {
      // before 5, swapped 15, after 7: 27 × 10^8; 33 × 10^6 + 22 × 10^4 + 22 × 100 + 3 + 1000.
      EXPECT_EQ(c.call<int64_t>(int64_t{2}, int8_t{1}), 2700000000 + 33000000 + 220000 + 2200 + 3 + 1000);
   });
}

// The number 200 names no intrinsic. The compile still succeeds and the error appears only if the
// instruction is reached.
TEST(VMBackendTest, AnUnknownIntrinsicBecomesUnreachable) {
   CompiledUnit c({}, Type::Void);
   c.ir.callIntrinsic(static_cast<ir::Intrinsic>(200), std::vector<IRValue>{});
   c.ir.retVoid();
   c.compile();
   EXPECT_EQ(c.backend.getCode()->instructions.front().opcode, VMOpcode::Unreachable);
   runOnVMThread([&] { EXPECT_EQ(sqlstateOf([&] { c.call<int64_t>(); }), "XX000"); });
}

// Interpreted code does not read ahead: a prefetch leaves no instruction, and what follows runs as before.
TEST(VMBackendTest, APrefetchLeavesNoInstruction) {
   CompiledUnit c({{"p", Type::Int64, 0}});
   // The address travels as a 64-bit integer parameter and is turned into a pointer in the unit.
   IRValue address = c.ir.int2ptr(c.unit.argument(0));
   c.ir.callIntrinsic(ir::Intrinsic::Prefetch, std::span(&address, 1));
   // With an empty index list the load reads at the address itself.
   c.ir.ret(c.ir.load(Type::Int64, address, std::vector<IRValue>{}));
   c.compile();
   // An intrinsic the backend does not know would leave an Unreachable here and raise when the
   // function is called.
   for (const auto& instruction : c.backend.getCode()->instructions) EXPECT_NE(instruction.opcode, VMOpcode::Unreachable);
   int64_t value = 42;
   runOnVMThread([&] { EXPECT_EQ(c.call<int64_t>(reinterpret_cast<int64_t>(&value)), 42); });
}

// A 128-bit header constant carries its word and the address of global data.
TEST(VMBackendTest, AHeaderPointerConstantHoldsTheWordAndTheAddress) {
   CompiledUnit c({}, Type::Int64);
   IRCodegen& ir = c.ir;
   const int64_t payload = 77;
   IRValue global = ir.addGlobalData(Type::Int64, &payload, sizeof(payload), 8);
   IRValue header = ir.hdrPtrConstant(0x1234, global);
   // Half 1 is the address and half 0 the word. The address has to be that of the data as laid out
   // for the running code, since the load goes through it.
   IRValue address = ir.int2ptr(ir.extractD128(header, 1));
   IRValue loaded = ir.load(Type::Int64, address, std::vector<IRValue>{ir.constInt32(0)});
   ir.ret(ir.add(ir.extractD128(header, 0), loaded));
   c.compile();
   runOnVMThread([&] { EXPECT_EQ(c.call<int64_t>(), 0x1234 + 77); });
}

// Building a header pointer constant leaves the zero constants that follow it zero.
TEST(VMBackendTest, AHeaderPointerConstantKeepsZeroConstantsZero) {
   CompiledUnit c({}, Type::Int64);
   IRCodegen& ir = c.ir;
   const char text[] = "a text longer than twelve bytes";
   IRValue header = ir.hdrPtrConstant(0x1234, ir.addGlobalData(Type::Int8, text, sizeof(text), 1));
   IRValue slot = ir.createAlloca(Type(Type::Data128));
   ir.store(Type(Type::Data128), slot, header, {});
   IRValue zero = ir.createAlloca(Type(Type::Int64));
   // This zero is made after the header constant. It goes through memory and is added to the word,
   // so anything other than zero in it moves the result away from 0x1234.
   ir.store(Type(Type::Int64), zero, ir.constInt64(0), {});
   IRValue word = ir.extractD128(ir.load(Type(Type::Data128), slot, {}), 0);
   ir.ret(ir.add(word, ir.load(Type(Type::Int64), zero, {})));
   c.compile();
   runOnVMThread([&] { EXPECT_EQ(c.call<int64_t>(), 0x1234); });
}

}

namespace {

TEST(VMBackendTest, EndlessRecursionStopsWithTheStackDepthError) {
   CompiledUnit c({{"n", Type::Int64, 1}});
   IRCodegen& ir = c.ir;
   // There is no base case, and the addition after the call keeps each frame needed until its
   // callee returns, so the depth grows until the limit is hit.
   ir.ret(ir.add(ir.call(c.unit.function, std::vector<IRValue>{ir.add(c.unit.argument(0), ir.constInt64(1))}),
                 ir.constInt64(1)));
   c.compile();
   // The limit has to surface as an ordinary error that can be caught here, not as an overflow of
   // the thread's stack.
   runOnVMThread([&] { EXPECT_EQ(sqlstateOf([&] { c.call<int64_t>(int64_t{0}); }), "54001"); });
}

// Dead-code elimination keeps an unused flag with its operation, and the pair becomes one
// instruction that writes the value.
TEST(VMBackendTest, AnOverflowOperationWhoseFlagIsUnusedStillWritesItsValue) {
   CompiledUnit c({{"x", Type::Int32, 1}, {"y", Type::Int32, 1}}, Type::Int32);
   auto [sum, flag] = c.ir.saddOverflow(c.unit.argument(0), c.unit.argument(1));
   (void)flag;
   c.ir.ret(sum);
   // Runs before the compile, so the backend gets the operation with a flag that nothing reads.
   c.ir.eliminateDeadCode();
   c.compile();
   EXPECT_NE(c.dump.find("sadd32overflow"), std::string::npos) << c.dump;
   runOnVMThread([&] {
      EXPECT_EQ(c.call<int32_t>(int32_t{40}, int32_t{2}), 42);
      // With the flag ignored the sum simply wraps and no error is raised.
      EXPECT_EQ(c.call<int32_t>(INT32_MAX, int32_t{1}), INT32_MIN);
   });
}

// The code object is only read: threads that call one lambda at once each run in their own frame.
TEST(VMBackendTest, ManyThreadsCallOneLambdaAtOnce) {
   CompiledUnit c({{"n", Type::Int64, 1}});
   IRCodegen& ir = c.ir;
   BlockId header = ir.createBlock("header", c.unit.function);
   BlockId body = ir.createBlock("body", c.unit.function);
   BlockId exit = ir.createBlock("exit", c.unit.function);
   ir.br(header);
   ir.currentBlock = header;
   IRValue i = ir.phi(Type::Int64, 2, "i");
   IRValue sum = ir.phi(Type::Int64, 2, "sum");
   ir.condBr(ir.slt(i, c.unit.argument(0)), body, exit);
   ir.currentBlock = body;
   IRValue nextSum = ir.add(sum, ir.mul(i, i));
   IRValue nextI = ir.add(i, ir.constInt64(1));
   ir.br(header);
   ir.setPhiIncoming(i, 0, ir.constInt64(0), c.unit.entry);
   ir.setPhiIncoming(i, 1, nextI, body);
   ir.setPhiIncoming(sum, 0, ir.constInt64(0), c.unit.entry);
   ir.setPhiIncoming(sum, 1, nextSum, body);
   ir.currentBlock = exit;
   ir.ret(sum);
   c.compile();
   constexpr int threads = 8;
   // Mismatches and exceptions are counted across the threads and checked once at the end.
   std::atomic<int> wrong{0};
   {
      // The inner scope ends the workers' lifetime: a jthread joins when it is destroyed, so the
      // counter is read only after each of them has finished.
      std::vector<std::jthread> workers;
      for (int t = 0; t < threads; ++t)
         workers.emplace_back([&, t] {
            // An exception that left the thread's function would terminate the process, so it is
            // counted as a failure instead.
            try {
               runOnVMThread([&] {
                  // Each thread shifts its inputs by its own number, so threads running side by
                  // side tend to work on different n, and a frame shared between them would give
                  // wrong sums. For n + t = 3 the expected value is 2 * 3 * 5 / 6 = 5, which is 0
                  // + 1 + 4.
                  for (int64_t n = 0; n < 200; ++n)
                     if (c.call<int64_t>(n + t) != (n + t - 1) * (n + t) * (2 * (n + t) - 1) / 6) ++wrong;
               });
            } catch (...) {
               ++wrong;
            }
         });
   }
   EXPECT_EQ(wrong.load(), 0);
}

}
