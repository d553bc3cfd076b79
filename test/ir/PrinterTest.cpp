// Golden IR text: whole units, value references, constants, globals and every instruction form.
#include "IRTestSupport.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace norda::codegen::ir;
using namespace norda::codegen::ir::test;

namespace {

// The tests only look at the printed form of such a pointer, so a fixed number gives the same text
// on each run, which the address of a real object would not. For example, 255 comes out as 0xff.
const void* fakeAddress(uint64_t address) { return reinterpret_cast<const void*>(address); }

// Names are switched on here, yet nothing is printed: the blank lines that separate sections in
// the other expected texts appear only when there is content.
TEST(IRPrinter, AnEmptyUnitPrintsNothing) { EXPECT_EQ(IRCodegen(true).toString(), ""); }

// With names switched off the global loses its name and prints as a bare @, while the function
// name and the parameter name value survive, because the declaration carries them itself.
TEST(IRPrinter, GlobalsAndDeclarationsWithoutDefinitions) {
   IRCodegen ir(false);
   ir.addGlobalData(Type::Int8, "abc", 3, 1, "ignored");
   ParameterInfo parameter{"value", Type::Int64, 1};
   // A declaration of an external function prints its name without an id and its parameter without
   // a number, unlike the defined function in the next test, whose parameters print as state_0 and
   // n_1.
   ir.declareExternalFunction("_Z6helperl", 0, Type::Int32, 1, std::span(&parameter, 1), fakeAddress(255), 0);
   EXPECT_EQ(ir.toString(), "@ = \"abc\"\n\ndeclare int32 @_Z6helperl(int64 %value) = 0xff;\n");
}

// Pins the order of the sections: globals, then one declare line for each function whether
// external or defined, then the bodies. The numbers in the text follow creation order, so moving a
// builder call in this test changes the expected string.
TEST(IRPrinter, AWholeUnit) {
   IRCodegen ir(true);
   ir.addGlobalData(Type::Int8, "abc", 3, 1, "text");
   // The size passed below is in bytes, 8 for two int32 elements; the printer divides the data by
   // the element kind and shows two entries.
   int32_t numbers[] = {1, 2};
   ir.addGlobalData(Type::Int32, numbers, sizeof(numbers), 4, "numbers");
   ParameterInfo parameter{"value", Type::Int64, 1};
   IRFunction helper =
      ir.declareExternalFunction("_Z6helperl", 0, Type::Int32, 1, std::span(&parameter, 1), fakeAddress(0xff), 0);
   ParameterInfo parameters[] = {{"state", Type::Ptr, 0}, {"n", Type::Int64, 1}};
   // The helper took function id 1, so this one is id 2 and prints as main_2.
   IRFunction main = ir.defineFunction("main", Type::Int64, parameters);
   // Labels count from 0 within the function, in creation order. The third block has an empty
   // name, so its label is just _2.
   BlockId entry = ir.createBlock("entry", main), loop = ir.createBlock("loop", main), done = ir.createBlock("", main);
   ir.currentBlock = entry;
   // The two arguments hold numbers 0 and 1, so the slot becomes acc_2. It prints ahead of the
   // entry_0 label although entry is the current block, and its count of 4 shows as int64[4].
   IRValue slot = ir.createAlloca(Type(Type::Int64), "acc", 4, 8);
   IRValue n = ir.getArgument(1);
   // No name is given, so the result is referred to by its number alone, %3.
   IRValue result = ir.call(helper, std::span(&n, 1));
   IRValue wide = ir.sext(result, Type::Int64, "wide");
   // The constant 10 prints inline and takes no number in the function: wide is 4 and small is 5.
   IRValue small = ir.slt(wide, ir.constInt64(10), "small");
   // A branch yields no value but still uses up number 6, which is why the phi that follows is
   // i_7.
   ir.condBr(small, loop, done);
   ir.currentBlock = loop;
   // The phi reserves its one incoming slot when it is created; the value and its source block are
   // filled in by the next call.
   IRValue i = ir.phi(Type::Int64, 1, "i");
   ir.setPhiIncoming(i, 0, wide, entry);
   ir.store(Type(Type::Int64), slot, i, {});
   ir.br(done);
   ir.currentBlock = done;
   // The store took number 8 and the branch 9, so the load is r_10. The return then refers to it
   // by that name.
   ir.ret(ir.load(Type(Type::Int64), slot, {}, "r"));
   expectRecordsTileTheStream(ir);
   EXPECT_EQ(ir.toString(), R"(@text = "abc"
@numbers = [int32 1,int32 2]

declare int32 @_Z6helperl(int64 %value) = 0xff;
declare int64 @main_2(ptr %state_0, int64 %n_1);

define int64 @main_2(ptr %state_0, int64 %n_1)
  ptr %acc_2 = alloca int64[4] align 8
entry_0:
  int32 %3 = call _Z6helperl(int64 %n_1)
  int64 %wide_4 = sext int32 %3
  int1 %small_5 = slt int64 %wide_4, int64 10
  br int1 %small_5 loop_1, _2
loop_1:
  int64 %i_7 = phi [entry_0,int64 %wide_4]
  store int64 ptr %acc_2 int64 %i_7
  br _2
_2:
  int64 %r_10 = load int64 ptr %acc_2
  ret int64 %r_10
)");
}

// Integer constants print as the unsigned value of their own width, so -1 reads 255 as int8 and
// 4294967295 as int32. Floats print with six decimals and no exponent, even for -1e20.
TEST(IRPrinter, ValueReferencesAndConstants) {
   UnitBuilder unit;
   IRCodegen& ir = unit.ir;
   // This constant is the first global value of the unit and takes number 0, which matters for the
   // last entry of the table below.
   IRValue pointer = ir.constPtr(fakeAddress(0x10));
   // Braced initialisers run from top to bottom, so the entries are created in the order listed.
   // After the pointer above, the constants and the function reference take numbers 1 to 12, and
   // the global data becomes g_13. A new constant placed before it shifts that number.
   struct Case {
      IRValue value;
      const char* text;
   } cases[] = {
      {ir.constInt1(true), "int1 true"},
      {ir.constInt1(false), "int1 false"},
      {ir.constInt8(-1), "int8 255"},
      {ir.constInt16(-2), "int16 65534"},
      {ir.constInt32(-1), "int32 4294967295"},
      {ir.constInt64(-1), "int64 18446744073709551615"},
      {ir.constFloat64(0.5), "float64 0.500000"},
      {ir.constFloat64(-1e20), "float64 -100000000000000000000.000000"},
      {ir.constData128({1, 0}), "data128 {1, 0}"},
      {pointer, "ptr 0x10"},
      {ir.constPtr(nullptr), "ptr 0x0"},
      {ir.hdrPtrConstant(7, pointer), "data128 hdrPtr {7, ptr 0x10}"},
      {ir.functionRef(unit.function), "ptr lambdaPtr f_1"},
      {unit.argument(0), "int64 %x_0"},
      {ir.addGlobalData(Type::Int8, "q", 1, 1, "g"), "ptr %g_13"},
   };
   for (const Case& c : cases) EXPECT_EQ(unit.value(c.value), c.text);
   // With names off a value prints as its number alone, %0, while a block label keeps the
   // underscore, _0.
   UnitBuilder unnamed({{"x", Type::Int64, 1}}, false);
   EXPECT_EQ(unnamed.value(unnamed.argument(0)), "int64 %0");
   EXPECT_EQ(unnamed.ir.block(unnamed.entry).getLabel(), "_0");
}

// Int8 data prints as quoted text unless it holds a control byte, as 1, 9 and 0x7f show; one such
// byte turns the whole array into numbers. Bytes from 0x80 up stay inside the quotes. Numbers of
// int8 data carry no type, those of wider kinds do.
TEST(IRPrinter, GlobalDataForms) {
   struct Case {
      uint8_t kind;
      // Wider elements are read in little-endian order: 1, 0, 0xff, 0xff as int16 gives 1 and
      // 65535.
      std::vector<uint8_t> bytes;
      const char* line;
   } cases[] = {
      {Type::Int8, {'a', 'b', 'c'}, "@ = \"abc\""},
      {Type::Int8, {1, 2, 255}, "@ = [1,2,255]"},
      {Type::Int8, {'a', 0x09}, "@ = [97,9]"},
      {Type::Int8, {'a', 0x7f}, "@ = [97,127]"},
      {Type::Int8, {0x80, 0xff, ' '}, "@ = \"\x80\xff \""},
      {Type::Int8, {}, "@ = \"\""},
      {Type::Int16, {1, 0, 0xff, 0xff}, "@ = [int16 1,int16 65535]"},
      {Type::Int64, {2, 0, 0, 0, 0, 0, 0, 0}, "@ = [int64 2]"},
   };
   for (const Case& c : cases) {
      // A fresh unit for each case keeps earlier globals out of the text. The second newline
      // expected below is the blank line that closes the globals section, printed even though
      // nothing follows it.
      IRCodegen ir(false);
      ir.addGlobalData(c.kind, c.bytes.data(), c.bytes.size(), 1);
      EXPECT_EQ(ir.toString(), std::string(c.line) + "\n\n");
   }
}

// All the forms up to the first switch go into the entry block. The arguments hold numbers 0 to 2,
// so the first instruction prints as 3.
TEST(IRPrinter, InstructionForms) {
   UnitBuilder unit({{"x", Type::Int64, 1}, {"p", Type::Ptr, 0}, {"d", Type::Data128, 0}});
   IRCodegen& ir = unit.ir;
   IRValue x = unit.argument(0), p = unit.argument(1), d = unit.argument(2);
   // The entry block has label 0, so these two get labels 1 and 2, and the unnamed one prints as
   // _2.
   BlockId next = ir.createBlock("next", unit.function), other = ir.createBlock("", unit.function);
   ParameterInfo parameter{"v", Type::Int64, 0};
   IRFunction sink = ir.declareExternalFunction("sink", 0, Type::Void, 0, std::span(&parameter, 1), fakeAddress(1), 0);
   IRValue two = ir.constInt64(2);
   std::vector<IRValue> arguments{x, two};
   // The second case jumps to the same block that the switch uses as its default, so _2 appears
   // twice in the expected line.
   std::pair<IRValue, BlockId> cases[] = {{ir.constInt64(1), next}, {two, other}};
   // The two indices have different widths on purpose of the format: each index prints with its
   // own type, int64 0 and then int32 1.
   std::vector<IRValue> path{ir.constInt64(0), ir.constInt32(1)};
   std::vector<Type> members{Type(Type::Int8), Type(Type::Int64)};
   Type pair = Type::structOf(members, true);
   // The table is filled from top to bottom, and each instruction takes the next number even when
   // it yields no value. The call to sink uses up 10 unseen, so the lambda call after it prints as
   // %11; the nested isZero takes 4 before the select gets 5.
   struct Case {
      IRValue value;
      const char* line;
   } forms[] = {
      {ir.extractD128(d, 1, "hi"), "int64 %hi_3 = extract.d128 data128 %d_2, 1"},
      {ir.select(ir.isZero(x), x, two, "s"), "int64 %s_5 = select int1 %4, int64 %x_0, int64 2"},
      {ir.longMulDiv(x, x, two, "m"), "int64 %m_6 = longmuldiv int64 %x_0, int64 %x_0, int64 2"},
      {ir.atomicCmpXchg(p, x, two, "c"), "int1 %c_7 = atomic cmp xchg ptr %p_1 expected=int64 %x_0 desired=int64 2"},
      {ir.atomicAdd(p, x, "a"), "int64 %a_8 = atomic add ptr %p_1, int64 %x_0"},
      {ir.gep(pair, p, path, "g"), "ptr %g_9 = gep <{int8, int64}> ptr %p_1, int64 0, int32 1"},
      {ir.call(sink, std::span(&x, 1)), "call sink(int64 %x_0)"},
      {ir.callLambda(p, Type::Int64, arguments), "int64 %11 = calllambda {ptr %p_1} (int64 %x_0, int64 2)"},
      {ir.callLambda(p, Type::Void, {}), "calllambda {ptr %p_1} ()"},
      {ir.callIntrinsic(Intrinsic::Memcpy, std::vector<IRValue>{p, p, two}), "callintrinsic memcpy(ptr %p_1, ptr %p_1, int64 2)"},
      {ir.callIntrinsic(Intrinsic::Memset, {}), "callintrinsic memset()"},
      {ir.callIntrinsic(Intrinsic::Prefetch, std::span(&p, 1)), "callintrinsic prefetch(ptr %p_1)"},
      {ir.constructD128(x, x, "w"), "data128 %w_16 = construct.d128 int64 %x_0, int64 %x_0"},
      {ir.fp2sint(ir.sint2fp(x, "f"), Type::Int32, "i"), "int32 %i_18 = fp2sint float64 %f_17"},
      {ir.phi(Type::Int64, 0, "empty"), "int64 %empty_19 = phi"},
      {ir.switchOn(x, other, {}), "switch int64 %x_0 default=_2"},
   };
   for (const Case& c : forms) EXPECT_EQ(unit.line(c.value), c.line);
   // The last form above was a switch, which ends the entry block, so each further terminator gets
   // a block of its own.
   ir.currentBlock = next;
   EXPECT_EQ(unit.line(ir.switchOn(x, other, cases)), "switch int64 %x_0 default=_2, int64 1 label=next_1, int64 2 label=_2");
   ir.currentBlock = other;
   // This instruction both yields a value and ends its block. The second switch took number 21, so
   // the result is l_22.
   EXPECT_EQ(unit.line(ir.longMulDivBr(x, x, x, next, other, "l")),
             "int64 %l_22 = longmuldivbr int64 %x_0, int64 %x_0, int64 %x_0, cont=next_1, overflow=_2");
   BlockId last = ir.createBlock("last", unit.function);
   ir.currentBlock = last;
   EXPECT_EQ(unit.line(ir.retVoid()), "ret");
   BlockId end = ir.createBlock("end", unit.function);
   ir.currentBlock = end;
   EXPECT_EQ(unit.line(ir.unreachable()), "unreachable");
   // The current block already ends in unreachable, yet a slot can still be created, since slots
   // print ahead of the first block. A count of 0 leaves out the bracketed number, unlike the
   // int64[4] of the whole-unit test.
   IRValue slot = ir.createAlloca(Type(Type::Data128), "v", 0, 16);
   std::ostringstream text;
   unit.ir.print(text);
   EXPECT_NE(text.str().find("  ptr %v_25 = alloca data128 align 16\n"), std::string::npos) << text.str();
   EXPECT_EQ(ir.record(slot).allocaCount(), 0u);
   expectRecordsTileTheStream(ir);
}

}
