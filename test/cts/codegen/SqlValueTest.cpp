// Tests of generated SQL values: merging at join points (phis only where values differ, the
// condition as null indicator where it decides), the merged type, preserving temporary strings
// in generated code, and reading constants.
#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/codegen/builder/StringRuntimeProxy.hpp"
#include "ir/Opcode.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/types/RuntimeString.hpp"
#include "test/ir/IRTestSupport.hpp"
#include "test/ir/VMBackendTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include "ProxyTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using ir::IRValue;

// Checks SqlValue mostly by inspecting the IR it emits, and the preserving of strings also by
// running compiled code. Merge tests build incoming values in a join block and look at which phis
// appear, with which value per predecessor and which resulting type. The string tests compile one
// small function and feed it temporary, inline, lasting and NULL strings. A missing null indicator
// means the value is never NULL, and the tests tell it apart from a constant false one.
const Type integerType(TypeTag::Integer, false);
const Type nullableInteger(TypeTag::Integer, true);

// A join block with predecessors "then", "else" and "other"; the parameters x, y, z (Int32) and the
// condition c (Int1) are values arriving from them.
class GeneratedValueTest : public ::testing::Test {
   protected:
   // The predecessor blocks stay empty and serve as phi labels. Making join the current block
   // sends whatever merge emits there, which is what lets emitted() count it.
   GeneratedValueTest() : unit({{"x", ir::Type::Int32, 1}, {"y", ir::Type::Int32, 1}, {"z", ir::Type::Int32, 1}, {"c", ir::Type::Int1, 0}}, true, ir::Type::Int32) {
      for (const char* name : {"then", "else", "other"}) blocks.push_back(unit.ir.createBlock(name, unit.function));
      join = unit.ir.createBlock("join", unit.function);
      unit.ir.currentBlock = join;
   }
   values::RawValue raw(IRValue value) { return {&codegen, value}; }
   values::RawValue argument(uint32_t i) { return raw(unit.argument(i)); }
   values::RawValue constant(bool truth) { return raw(unit.ir.constInt1(truth)); }
   bool isPhi(IRValue value) const { return unit.ir.opcodeOf(value) == ir::Opcode::Phi; }
   // Constants are not instructions of the block, so creating them in a test does not change this
   // count.
   size_t emitted() const { return unit.ir.block(join).instructions.size(); }

   ir::test::UnitBuilder unit;
   CodeGen codegen{unit.ir};
   std::vector<ir::BlockId> blocks;
   ir::BlockId join = 0;
};

TEST_F(GeneratedValueTest, EqualValuesMergeWithoutPhis) {
   SqlValue x{argument(0), {}, integerType};
   std::vector<SqlValue::Incoming> incoming{{blocks[0], x}, {blocks[1], x}};
   SqlValue merged = SqlValue::merge(codegen, incoming, argument(3), "m");
   EXPECT_EQ(merged.data.value, x.data.value);
   // Neither side has a null indicator, so the result has none either, and the condition passed in
   // goes unused.
   EXPECT_EQ(merged.nullIndicator.value, IRValue::None);
   EXPECT_EQ(emitted(), 0u);
   // An empty list of incoming values yields a default type and needs no condition.
   EXPECT_EQ(SqlValue::merge(codegen, {}, {}, "none").type, Type());
}

TEST_F(GeneratedValueTest, ANullBranchUnderTheConditionTakesTheConditionAsNullIndicator) {
   // This NULL carries no data value at all, just the constant true as indicator.
   SqlValue null{{}, constant(true), nullableInteger};
   SqlValue x{argument(0), constant(false), integerType};
   std::vector<SqlValue::Incoming> incoming{{blocks[0], null}, {blocks[1], x}};
   SqlValue merged = SqlValue::merge(codegen, incoming, argument(3), "m");
   // The first incoming value belongs to the condition being true. It is NULL there and not NULL
   // on the other branch, so the condition itself already says whether the result is NULL and no
   // phi is needed for it.
   EXPECT_EQ(merged.nullIndicator.value, unit.argument(3));
   EXPECT_EQ(merged.type, nullableInteger);
   ASSERT_TRUE(isPhi(merged.data.value));
   ir::RecordView phi = unit.ir.record(merged.data.value);
   ASSERT_EQ(phi.phiCount(), 2u);
   // The NULL branch contributes a placeholder of the type.
   EXPECT_TRUE(unit.ir.isConstant(phi.phiValue(0)));
   EXPECT_EQ(phi.phiBlock(0), blocks[0]);
   EXPECT_EQ(phi.phiValue(1), unit.argument(0));
   EXPECT_EQ(phi.phiBlock(1), blocks[1]);
   // One instruction, the data phi: the null indicator added none.
   EXPECT_EQ(emitted(), 1u);

   // Without a null indicator on the other branch the condition does not decide.
   SqlValue plain{argument(1), {}, integerType};
   std::vector<SqlValue::Incoming> other{{blocks[0], null}, {blocks[1], plain}};
   SqlValue withPhi = SqlValue::merge(codegen, other, argument(3), "n");
   ASSERT_TRUE(isPhi(withPhi.nullIndicator.value));
   ir::RecordView nullPhi = unit.ir.record(withPhi.nullIndicator.value);
   ASSERT_EQ(nullPhi.phiCount(), 2u);
   EXPECT_EQ(nullPhi.phiValue(0), unit.ir.constInt1(true));
   // A phi needs a value for each predecessor, so the missing indicator is filled in as constant
   // false. Comparing IRValues works here because asking for the same constant again gives the
   // same value.
   EXPECT_EQ(nullPhi.phiValue(1), unit.ir.constInt1(false));
}

TEST_F(GeneratedValueTest, DifferingNullIndicatorsOfThreeValuesMeetInOnePhi) {
   // The three indicators are of different kinds: a run-time value, a constant and none. A
   // condition can tell two branches apart but not three, so the one passed below cannot stand in
   // for the phi.
   SqlValue x{argument(0), argument(3), nullableInteger};
   SqlValue y{argument(1), constant(true), nullableInteger};
   SqlValue z{argument(2), {}, integerType};
   std::vector<SqlValue::Incoming> incoming{{blocks[0], x}, {blocks[1], y}, {blocks[2], z}};
   SqlValue merged = SqlValue::merge(codegen, incoming, argument(3), "m");
   ASSERT_TRUE(isPhi(merged.nullIndicator.value));
   ir::RecordView nullPhi = unit.ir.record(merged.nullIndicator.value);
   ASSERT_EQ(nullPhi.phiCount(), 3u);
   EXPECT_EQ(nullPhi.phiValue(0), unit.argument(3));
   EXPECT_EQ(nullPhi.phiValue(2), unit.ir.constInt1(false));
   EXPECT_EQ(nullPhi.phiBlock(2), blocks[2]);
   EXPECT_EQ(unit.ir.record(merged.data.value).phiCount(), 3u);
   EXPECT_EQ(merged.type, nullableInteger);
   // One phi for the data and one for the null indicators.
   EXPECT_EQ(emitted(), 2u);
}

TEST_F(GeneratedValueTest, TheMergedTypeIsTheFirstNullableOne) {
   SqlValue x{argument(0), {}, integerType};
   SqlValue y{argument(1), argument(3), nullableInteger};
   // The nullable value comes second on purpose: taking the type of the first incoming value would
   // give the plain integer type.
   std::vector<SqlValue::Incoming> incoming{{blocks[0], x}, {blocks[1], y}};
   EXPECT_EQ(SqlValue::merge(codegen, incoming, {}, "m").type, nullableInteger);
   std::vector<SqlValue::Incoming> neither{{blocks[0], x}, {blocks[1], SqlValue{argument(1), {}, integerType}}};
   EXPECT_EQ(SqlValue::merge(codegen, neither, {}, "n").type, integerType);
}

TEST_F(GeneratedValueTest, ConstantsOfSixteenByteKindsAreRead) {
   std::string bytes = "twenty bytes of text";
   ASSERT_EQ(bytes.size(), 20u);
   // Twenty bytes do not fit inline, so the 16-byte string holds a pointer to the characters and
   // the constant made from it does too. The local variable bytes therefore has to outlive the
   // reads.
   RuntimeString text = RuntimeString::view(bytes.data(), 20);
   data128_t stored;
   std::memcpy(static_cast<void*>(&stored), &text, 16);
   const Type varchar(TypeTag::Varchar, true);
   SqlValue string{raw(unit.ir.constData128(stored)), constant(false), varchar};
   data128_t read{0, 0};
   ASSERT_TRUE(string.getConstant(read));
   RuntimeString readText;
   std::memcpy(static_cast<void*>(&readText), &read, 16);
   EXPECT_EQ(readText.length(), 20u);
   EXPECT_EQ(std::string(readText.data(), readText.length()), bytes);
   // The same address, not just equal text: the constant came back bit for bit.
   EXPECT_EQ(readText.data(), bytes.data());

   // Reading succeeds for a 16-byte constant known not to be NULL. Each case breaks one part of
   // that: the indicator is unknown or true, the constant is of another kind, or the data is not a
   // constant.
   struct Case {
      const char* name;
      SqlValue value;
   } refused[] = {
      {"a null indicator that may be true", SqlValue{raw(unit.ir.constData128(stored)), argument(3), varchar}},
      {"a constant NULL", SqlValue{raw(unit.ir.constData128(stored)), constant(true), varchar}},
      {"an integer constant", SqlValue{raw(unit.ir.constInt32(4)), {}, integerType}},
      {"no constant", SqlValue{argument(0), {}, integerType}},
   };
   for (auto& c : refused) EXPECT_FALSE(c.value.getConstant(read)) << c.name;
}

TEST(PreserveStringTest, TheProxyTakesTheAllocatorTheStringAndTheNullFlag) {
   using P = proxy::StringRuntime::CpreserveTempString;
   constexpr uint8_t I1 = ir::Type::Int1, D128 = ir::Type::Data128, PTR = ir::Type::Ptr;
   test::expectProxyRow({P::object(), P::binding(), "data128", {"norda::StringAllocator*", "data128", "int1"},
                         {{PTR, 0}, {D128, 0}, {I1, 0}}});
}

// f(allocator, text, isNull) returns the data of the preserved nullable varchar value.
struct CompiledPreserve {
   // The CodeGen is needed just while the body is emitted; afterwards run() uses the compiled
   // function. The checks are EXPECTs because fatal gtest assertions cannot be used in a
   // constructor.
   CompiledPreserve()
      : unit({{"allocator", ir::Type::Ptr, 0}, {"text", ir::Type::Data128, 0}, {"isNull", ir::Type::Int1, 0}}, true, ir::Type::Data128) {
      CodeGen codegen(unit.ir);
      SqlValue text{{&codegen, unit.argument(1)}, {&codegen, unit.argument(2)}, Type(TypeTag::Varchar, true)};
      SqlValue preserved = text.makePersistent(codegen, {&codegen, unit.argument(0)}, true);
      // Preserving replaces the data alone; indicator and type pass through unchanged.
      EXPECT_EQ(preserved.nullIndicator.value, text.nullIndicator.value);
      EXPECT_EQ(preserved.type, text.type);
      unit.ir.ret(preserved.data.value);
      backend.compile(unit.ir, {unit.function}, nullptr);
   }

   RuntimeString run(StringAllocator& allocator, RuntimeString text, bool isNull) {
      return test::callLambda<RuntimeString>(backend, unit.function, &allocator, text, isNull);
   }

   ir::test::UnitBuilder unit;
   VMBackend backend{Backend::nullResolver};
};

// Half-open range check against the allocator's own buffer. The sizeof gives the full length
// because the buffer is an array member and not a pointer.
bool liesIn(const char* bytes, const BumpAllocator& bump) {
   return bytes >= bump.buffer && bytes < bump.buffer + sizeof bump.buffer;
}

TEST(PreserveStringTest, GeneratedCodeCopiesATemporaryStringIntoQueryMemory) {
   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   StringAllocator& allocator = resources.stringAllocator;
   const std::string longText = "a string too long to be kept inline";
   const std::string shortText = "twelve bytes";
   RuntimeString temporary = allocator.createString(longText.data(), static_cast<uint32_t>(longText.size()), StringLifetime::Temporary);
   BumpAllocator& bump = resources.getThreadBumpAllocator();
   // Makes the later check meaningful: a copy outside the bump buffer proves something only if the
   // original was inside it.
   ASSERT_TRUE(liesIn(temporary.data(), bump));
   // The cases below differ in just one respect each from the string that must be copied: its
   // length, its lifetime or its null flag.
   CompiledPreserve compiled;

   struct Case {
      const char* name;
      RuntimeString input;
      bool isNull;
      bool copied;
   } cases[] = {
      {"a temporary long string", temporary, false, true},
      {"an inline string", RuntimeString(shortText.data(), 12), false, false},
      {"a long string in lasting memory", RuntimeString::view(longText.data(), static_cast<uint32_t>(longText.size())), false, false},
      {"a NULL", temporary, true, false},
   };
   std::vector<RuntimeString> results;
   // The compiled function runs on a VM thread; the results are collected there and compared
   // afterwards on the test's thread.
   test::runOnVMThread([&] {
      for (const Case& c : cases) results.push_back(compiled.run(allocator, c.input, c.isNull));
   });
   ASSERT_EQ(results.size(), std::size(cases));
   for (size_t i = 0; i < results.size(); ++i) {
      const Case& c = cases[i];
      const RuntimeString& result = results[i];
      SCOPED_TRACE(c.name);
      if (!c.copied) {
         // An uncopied string must come back bit for bit. For the NULL case this means it still
         // refers to temporary memory, so its text must not be read later.
         EXPECT_EQ(result.words[0], c.input.words[0]);
         EXPECT_EQ(result.words[1], c.input.words[1]);
         continue;
      }
      // The copy keeps the first word, while the second must have lost the temporary bit and must
      // lead to bytes outside the bump buffer.
      EXPECT_EQ(result.words[0], c.input.words[0]);
      EXPECT_EQ(result.words[1] & RuntimeString::temporaryBit, 0u);
      EXPECT_FALSE(liesIn(result.data(), bump));
   }
   // The copy outlives the bump allocator's reset and the reuse of its bytes.
   bump.releaseAll();
   // From here on the temporary string's characters are gone. The next line reads results[0], so
   // the copied case has to stay first in the table.
   std::memset(bump.buffer, 'x', longText.size());
   EXPECT_EQ(std::string(results[0].data(), results[0].length()), longText);
}

TEST_F(GeneratedValueTest, PreservingEmitsNothingUnlessAskedForADynamicString) {
   // A dummy pointer is enough, because the code of this test is inspected and never run.
   values::RawValue allocator = raw(unit.ir.constInt64(0));
   struct Case {
      const char* name;
      SqlValue value;
      bool preserve;
   } cases[] = {
      {"an integer", SqlValue{argument(0), {}, integerType}, true},
      {"a string not asked for", SqlValue{raw(unit.ir.constData128(data128_t{3, 0})), argument(3), Type(TypeTag::Varchar, true)}, false},
   };
   for (const Case& c : cases) {
      SqlValue result = c.value.makePersistent(codegen, allocator, c.preserve);
      EXPECT_EQ(result.data.value, c.value.data.value) << c.name;
      EXPECT_EQ(result.nullIndicator.value, c.value.nullIndicator.value) << c.name;
      EXPECT_EQ(result.type, c.value.type) << c.name;
   }
   // An integer has nothing to copy even when asked, and a string is left alone when not asked
   // for, so neither case produced a call.
   EXPECT_EQ(emitted(), 0u);

   // A string that is never NULL passes the constant false as its null flag.
   SqlValue text{raw(unit.ir.constData128(data128_t{3, 0})), {}, Type(TypeTag::Varchar, false)};
   SqlValue preserved = text.makePersistent(codegen, allocator, true);
   // The value still has no null indicator; the constant false below exists purely as the call's
   // third argument, after the allocator and the string.
   EXPECT_EQ(preserved.nullIndicator.value, IRValue::None);
   ir::RecordView call = unit.ir.record(preserved.data.value);
   ASSERT_EQ(call.opcode(), ir::Opcode::Call);
   ASSERT_EQ(call.argumentCount(), 3u);
   EXPECT_EQ(call.argument(2), unit.ir.constInt1(false));
   EXPECT_EQ(emitted(), 1u);
}

TEST_F(GeneratedValueTest, TheTypeLogicIsThatOfTheTag) {
   SqlValue x{argument(0), {}, integerType};
   // Compares addresses, so the value must hand out the very object registered for the tag and not
   // an equal copy.
   EXPECT_EQ(&x.getTypeLogic(), &TypeLogic::get(TypeTag::Integer));
}

}
}
