// Translated units as machine code: calls of C++ functions of every System V signature class,
// exceptions of run-time functions through generated frames, control flow with loop-carried
// values and split blocks, memory through index paths, calls through lambda holders, and errors.
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"
#include "test/cts/infra/LLVMTestSupport.hpp"
#include "test/ir/IRTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace norda::codegen::test {
namespace {

using namespace ir;
using ir::test::sqlstateOf;
using ir::test::UnitBuilder;

// Every parameter is narrower than its register or has its own signedness, so a wrong extension
// changes the sum: the byte 0xFF must count as -1 in a but as 255 in c.
int64_t sumNarrow(int8_t a, int16_t b, uint8_t c, uint16_t d, bool e, int32_t f) {
   return a + b + c + d + e + f;
}
// Exchanging the halves shows whether both registers arrive and return in the right order, which
// an identity function would not.
data128_t swapHalves(data128_t v) {
   return {v.high, v.low};
}
// Five integer registers taken: the 16-byte value goes on the stack, the last integer in the
// sixth register.
data128_t oneRegisterLeft(int64_t a, int64_t b, int64_t c, int64_t d, int64_t e, data128_t v, int64_t g) {
   // The low half depends on the first five integers and the high half on g, so the failing half
   // tells which argument was misplaced.
   return {v.low + static_cast<uint64_t>(a + b + c + d + e), v.high * static_cast<uint64_t>(g)};
}
// Six integers use up the integer registers, so both 16-byte values are read from the stack. One
// is subtracted and the other multiplied, so exchanging them changes the result.
int64_t noRegisterLeft(int64_t a, int64_t b, int64_t c, int64_t d, int64_t e, int64_t f, data128_t v, data128_t w) {
   return a + b + c + d + e + f + static_cast<int64_t>(v.low - v.high + w.low * w.high);
}
// The doubles use floating-point registers while n and the two halves of v use integer ones, so
// the parameters are counted in two separate sequences.
double mixed(double x, int64_t n, data128_t v, double y) {
   return x * static_cast<double>(n) + static_cast<double>(v.low) - y * static_cast<double>(v.high);
}
// Has a side effect as well as a result: advance changes the object through self, so a test can
// see that the right pointer arrived.
struct Counter {
   int64_t value;
   // The form of a member function: the object first.
   static data128_t advance(Counter* self, data128_t step, int16_t factor) {
      self->value += static_cast<int64_t>(step.low) * factor;
      return {static_cast<uint64_t>(self->value), step.high};
   }
};
int8_t negateByte(int8_t value) {
   // The value is widened to int before the negation, so -128 becomes 128 and wraps back to -128
   // in the cast.
   return static_cast<int8_t>(-value);
}
// Offers three ways out for the tests: an SQL error for negative input, a plain standard exception
// for zero, and three times the value otherwise.
int64_t failIfNegative(int64_t value) {
   if (value < 0) throw RuntimeException(makeSqlstate("22003"), LocalizedString::fromText("negative"));
   if (value == 0) throw std::out_of_range("zero");
   return value * 3;
}

// A unit whose function f passes its parameters on to a run-time function and returns its result.
struct Forwarding {
   // One parameter list describes both the generated function and the callee, so each argument has
   // to be received and passed on under the same convention. The symbol is the key under which the
   // link finds the address; it need not be the real mangled name of the C++ function.
   Forwarding(const char* symbol, const void* address, uint8_t resultKind, uint8_t resultSigned, std::vector<ParameterInfo> parameters)
      : unit(parameters, true, resultKind) {
      callee = unit.ir.declareExternalFunction(symbol, 0, resultKind, resultSigned, parameters, address, 0);
      std::vector<IRValue> arguments;
      for (uint32_t i = 0; i < parameters.size(); ++i) arguments.push_back(unit.argument(i));
      unit.ir.ret(unit.ir.call(callee, arguments));
   }
   UnitBuilder unit;
   IRFunction callee;
};

// The signedness decides how a narrow value is extended when it is passed to a C++ function. The
// shared name "p" is enough because the tests address parameters by index.
ParameterInfo parameter(uint8_t kind, bool isSigned = true) {
   return {"p", kind, static_cast<uint8_t>(isSigned)};
}

// The parameter chooses between quick and optimised code generation, so each TEST_P here checks
// both.
class LLVMTranslationTest : public testing::TestWithParam<bool> {};

TEST_P(LLVMTranslationTest, NarrowIntegersAreExtendedAsTheirSignednessSays) {
   Forwarding call("_ZN5norda7codegen4test9sumNarrowEasht", reinterpret_cast<const void*>(&sumNarrow), Type::Int64, 1,
                   {parameter(Type::Int8), parameter(Type::Int16), parameter(Type::Int8, false), parameter(Type::Int16, false),
                    parameter(Type::Int1, false), parameter(Type::Int32)});
   CompiledUnit compiled(call.unit.ir, GetParam());
   // The function type takes unsigned narrow integers, so the test hands over plain bit patterns
   // and the signedness comes from the declared parameters alone.
   auto f = compiled.get<int64_t(uint8_t, uint16_t, uint8_t, uint16_t, bool, int32_t)>(call.unit.function);
   // The same bits mean different numbers by declaration: 0xFF is -1 and then 255, 0x8000 is
   // -32768 and 0xFFFF is 65535. The sum is 33015.
   EXPECT_EQ(f(0xFF, 0x8000, 0xFF, 0xFFFF, true, -7), -1 - 32768 + 255 + 65535 + 1 - 7);
}

// g++ callers may leave the upper bits of a narrow argument as they like.
TEST_P(LLVMTranslationTest, GeneratedFunctionsReadNarrowArgumentsInTheirOwnWidth) {
   UnitBuilder unit({parameter(Type::Int8), parameter(Type::Int16)});
   unit.ir.ret(unit.ir.add(unit.ir.sext(unit.argument(0), Type::Int64), unit.ir.zext(unit.argument(1), Type::Int64)));
   CompiledUnit compiled(unit.ir, GetParam());
   // Called through a type with 64-bit parameters so that the upper bits really hold other data.
   // Only 0x80 of the first argument and 0x0002 of the second may count, read as -128 and 2.
   auto f = compiled.get<int64_t(uint64_t, uint64_t)>(unit.function);
   EXPECT_EQ(f(0x12345680, 0xFFFF0002), -128 + 2);
}

TEST_P(LLVMTranslationTest, SixteenByteValuesTravelInTwoRegistersAndComeBackInRaxRdx) {
   Forwarding call("swapHalves", reinterpret_cast<const void*>(&swapHalves), Type::Data128, 0, {parameter(Type::Data128)});
   CompiledUnit compiled(call.unit.ir, GetParam());
   auto f = compiled.get<data128_t(data128_t)>(call.unit.function);
   // A data128_t is initialised with its low half first, so {1, 2} has low 1 and high 2.
   EXPECT_EQ(f({1, 2}), (data128_t{2, 1}));
}

TEST_P(LLVMTranslationTest, ASixteenByteValueGoesOnTheStackWhenOneRegisterIsLeft) {
   // System V never splits such a value between a register and the stack. With one integer
   // register left, it goes to the stack as a whole, and the integer after it still takes that
   // register.
   std::vector<ParameterInfo> parameters(5, parameter(Type::Int64));
   parameters.push_back(parameter(Type::Data128));
   parameters.push_back(parameter(Type::Int64));
   Forwarding call("oneRegisterLeft", reinterpret_cast<const void*>(&oneRegisterLeft), Type::Data128, 0, parameters);
   CompiledUnit compiled(call.unit.ir, GetParam());
   auto f = compiled.get<decltype(oneRegisterLeft)>(call.unit.function);
   // The low half is 100 + (1 + 2 + 3 + 4 + 5) = 115 and the high half 7 * 6 = 42.
   EXPECT_EQ(f(1, 2, 3, 4, 5, {100, 7}, 6), (data128_t{115, 42}));
}

TEST_P(LLVMTranslationTest, SixteenByteValuesGoOnTheStackWhenNoRegisterIsLeft) {
   std::vector<ParameterInfo> parameters(6, parameter(Type::Int64));
   parameters.push_back(parameter(Type::Data128));
   parameters.push_back(parameter(Type::Data128));
   Forwarding call("noRegisterLeft", reinterpret_cast<const void*>(&noRegisterLeft), Type::Int64, 1, parameters);
   CompiledUnit compiled(call.unit.ir, GetParam());
   auto f = compiled.get<decltype(noRegisterLeft)>(call.unit.function);
   // The integers add up to 21, the first pair gives 50 - 8 = 42 and the second 3 * 4 = 12,
   // together 75.
   EXPECT_EQ(f(1, 2, 3, 4, 5, 6, {50, 8}, {3, 4}), 21 + 42 + 12);
   EXPECT_EQ(f(0, 0, 0, 0, 0, 0, {9, 9}, {1, 1}), 1);
}

// Two calls of one function share the stack copies of their 16-byte arguments.
TEST_P(LLVMTranslationTest, CallsOfOneFunctionShareTheStackCopies) {
   std::vector<ParameterInfo> parameters(6, parameter(Type::Int64));
   parameters.push_back(parameter(Type::Data128));
   parameters.push_back(parameter(Type::Data128));
   UnitBuilder unit(parameters);
   IRCodegen& ir = unit.ir;
   IRFunction callee = ir.declareExternalFunction("noRegisterLeft", 0, Type::Int64, 1, parameters,
                                                  reinterpret_cast<const void*>(&noRegisterLeft), 0);
   std::vector<IRValue> arguments;
   for (uint32_t i = 0; i < parameters.size(); ++i) arguments.push_back(unit.argument(i));
   IRValue first = ir.call(callee, arguments);
   // The second call passes the two values the other way round. If it still saw the stack contents
   // of the first call, the difference would be 0.
   std::swap(arguments[6], arguments[7]);
   ir.ret(ir.sub(first, ir.call(callee, arguments)));
   CompiledUnit compiled(ir, GetParam());
   auto f = compiled.get<decltype(noRegisterLeft)>(unit.function);
   // (50 - 8 + 3 * 4) - (3 - 4 + 50 * 8)
   EXPECT_EQ(f(1, 2, 3, 4, 5, 6, {50, 8}, {3, 4}), 54 - 399);
}

TEST_P(LLVMTranslationTest, DoublesTakeTheirOwnRegistersBesideIntegersAndSixteenByteValues) {
   Forwarding call("mixed", reinterpret_cast<const void*>(&mixed), Type::Float64, 0,
                   {parameter(Type::Float64), parameter(Type::Int64), parameter(Type::Data128), parameter(Type::Float64)});
   CompiledUnit compiled(call.unit.ir, GetParam());
   auto f = compiled.get<decltype(mixed)>(call.unit.function);
   // The sum is 6 + 10 - 0.5 = 15.5. All steps are exact in binary, so comparing for equality is
   // sound.
   EXPECT_EQ(f(1.5, 4, {10, 2}, 0.25), 1.5 * 4 + 10 - 0.5);
}

TEST_P(LLVMTranslationTest, MemberFunctionsTakeTheObjectFirstAndNoHiddenResult) {
   // A 16-byte result returns in two registers, so the object stays the first argument. With a
   // hidden result pointer in front, self would receive that pointer instead.
   Forwarding call("_ZN5norda7codegen4test7Counter7advanceEPS2_NS_9data128_tEs", reinterpret_cast<const void*>(&Counter::advance),
                   Type::Data128, 0, {parameter(Type::Ptr), parameter(Type::Data128), parameter(Type::Int16)});
   CompiledUnit compiled(call.unit.ir, GetParam());
   auto f = compiled.get<decltype(Counter::advance)>(call.unit.function);
   Counter counter{10};
   // The counter goes from 10 by 5 * -3 to -5, and the low half returns the new value. The high
   // half 99 is passed through unchanged.
   EXPECT_EQ(f(&counter, {5, 99}, -3), (data128_t{static_cast<uint64_t>(-5), 99}));
   EXPECT_EQ(counter.value, -5);
}

TEST_P(LLVMTranslationTest, ASignedNarrowResultIsSignExtendedByTheCallee) {
   UnitBuilder unit({parameter(Type::Int8, false)}, true, Type::Int64);
   // The outer parameter is unsigned while the callee declares signed parameter and result, so the
   // extension must follow the callee's declaration and not the argument's origin.
   IRFunction negate = unit.ir.declareExternalFunction("negateByte", 0, Type::Int8, 1, std::vector{parameter(Type::Int8)},
                                                       reinterpret_cast<const void*>(&negateByte), FunctionFlags::Pure);
   IRValue argument = unit.argument(0);
   unit.ir.ret(unit.ir.sext(unit.ir.call(negate, std::span(&argument, 1)), Type::Int64));
   CompiledUnit compiled(unit.ir, GetParam());
   auto f = compiled.get<int64_t(uint8_t)>(unit.function);
   // The byte 0xFB has to arrive as -5; if the result were zero-extended, it would be 251.
   EXPECT_EQ(f(5), -5);
   EXPECT_EQ(f(0x80), -128);
}

TEST_P(LLVMTranslationTest, ExceptionsOfRunTimeFunctionsReachTheCallerThroughGeneratedFrames) {
   Forwarding call("failIfNegative", reinterpret_cast<const void*>(&failIfNegative), Type::Int64, 1, {parameter(Type::Int64)});
   CompiledUnit compiled(call.unit.ir, GetParam());
   auto f = compiled.get<int64_t(int64_t)>(call.unit.function);
   EXPECT_EQ(f(2), 6);
   // Unwinding passes through the generated function, which needs unwind information for its
   // frame; without it the program would terminate instead of reaching the handler.
   EXPECT_EQ(sqlstateOf([&] { f(-1); }), "22003");
   // A standard exception takes the same way and keeps its type, so generated frames do not depend
   // on RuntimeException.
   EXPECT_THROW(f(0), std::out_of_range);
}

// sum over i < n of i / d: the division splits the loop body, whose values reach the loop's phis.
TEST_P(LLVMTranslationTest, LoopCarriedValuesAndSplitBlocksMeetInPhis) {
   UnitBuilder unit;
   IRCodegen& ir = unit.ir;
   BlockId loop = ir.createBlock("loop", unit.function);
   BlockId body = ir.createBlock("body", unit.function);
   BlockId done = ir.createBlock("done", unit.function);
   ir.br(loop);
   ir.currentBlock = loop;
   // The phis are made before the values of the next round exist, with two incoming slots that are
   // filled after the body is built. They come first in the block, as LLVM requires.
   IRValue index = ir.phi(Type::Int64, 2, "i");
   IRValue total = ir.phi(Type::Int64, 2, "total");
   ir.condBr(ir.slt(index, unit.argument(0)), body, done);
   ir.currentBlock = body;
   IRValue nextTotal = ir.add(total, ir.sdiv(index, unit.argument(1)));
   IRValue nextIndex = ir.add(index, ir.constInt64(1));
   ir.br(loop);
   ir.setPhiIncoming(index, 0, ir.constInt64(0), unit.entry);
   // The edge is given by the IR block body. Since the division splits that block, the LLVM phi
   // must name its last piece, which holds the branch back to the loop.
   ir.setPhiIncoming(index, 1, nextIndex, body);
   ir.setPhiIncoming(total, 0, ir.constInt64(0), unit.entry);
   ir.setPhiIncoming(total, 1, nextTotal, body);
   ir.currentBlock = done;
   ir.ret(total);
   CompiledUnit compiled(ir, GetParam());
   auto f = compiled.get<int64_t(int64_t, int64_t)>(unit.function);
   EXPECT_EQ(f(10, 3), 0 + 0 + 0 + 1 + 1 + 1 + 2 + 2 + 2 + 3);
   // With n = 0 the body is never entered, so the zero divisor does no harm.
   EXPECT_EQ(f(0, 0), 0);
   // The first round computes 0 / 0, which raises the division error 22012.
   EXPECT_EQ(sqlstateOf([&] { f(1, 0); }), "22012");
}

TEST_P(LLVMTranslationTest, SwitchesTellSixtyFourBitCasesApart) {
   UnitBuilder unit({parameter(Type::Int64)});
   IRCodegen& ir = unit.ir;
   std::vector<std::pair<IRValue, BlockId>> cases;
   // Cut to 32 bits, 2^40 would become 0 and 2^40 + 1 would become 1, the same as the first case.
   // Distinct results therefore show that the whole word is compared.
   std::vector<int64_t> values = {1, int64_t{1} << 40, (int64_t{1} << 40) + 1, -1};
   for (size_t i = 0; i < values.size(); ++i) {
      BlockId target = ir.createBlock("case", unit.function);
      cases.emplace_back(ir.constInt64(values[i]), target);
   }
   BlockId otherwise = ir.createBlock("otherwise", unit.function);
   ir.switchOn(unit.argument(0), otherwise, cases);
   for (size_t i = 0; i < cases.size(); ++i) {
      ir.currentBlock = cases[i].second;
      // Case i returns 10 + i, so no case shares the 0 of the default block.
      ir.ret(ir.constInt64(static_cast<int64_t>(i) + 10));
   }
   ir.currentBlock = otherwise;
   ir.ret(ir.constInt64(0));
   CompiledUnit compiled(ir, GetParam());
   auto f = compiled.get<int64_t(int64_t)>(unit.function);
   for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(f(values[i]), static_cast<int64_t>(i) + 10);
   EXPECT_EQ(f(2), 0);
}

// A prefetch only reads ahead, also of an address past the data: what follows reads the same values.
TEST_P(LLVMTranslationTest, APrefetchChangesNothingThatFollows) {
   UnitBuilder unit({parameter(Type::Ptr)});
   IRCodegen& ir = unit.ir;
   IRValue address = unit.argument(0);
   // One mebibyte past the given address, counted in bytes because the element type is Int8. The
   // address is only prefetched and never loaded, since the memory there may not be mapped.
   IRValue far = ir.gep(Type(Type::Int8), address, std::vector<IRValue>{ir.constInt64(1 << 20)});
   ir.callIntrinsic(Intrinsic::Prefetch, std::span(&address, 1));
   ir.callIntrinsic(Intrinsic::Prefetch, std::span(&far, 1));
   ir.ret(ir.load(Type(Type::Int64), address, {}));
   CompiledUnit compiled(ir, GetParam());
   auto f = compiled.get<int64_t(const int64_t*)>(unit.function);
   const int64_t value = -5;
   EXPECT_EQ(f(&value), -5);
}

// {int8, int64, int16} in a stack slot: members through their mapped element indices, a flag as one byte.
TEST_P(LLVMTranslationTest, IndexPathsReachStructMembersPastTheirFillers) {
   UnitBuilder unit({parameter(Type::Int64), parameter(Type::Ptr)});
   IRCodegen& ir = unit.ir;
   Type members[] = {Type(Type::Int8), Type(Type::Int64), Type(Type::Int16)};
   // Not packed, so the layout follows C++ alignment: offsets 0, 8 and 16, and 24 bytes in all.
   Type record = Type::structOf(members, false);
   IRValue slot = ir.createAlloca(record);
   // The first index 0 stays at the record the pointer refers to, the second is the member number.
   // Fillers are elements of the LLVM struct too, so member 1 has to be mapped to element 2 and
   // member 2 to element 3.
   auto path = [&](int32_t member) { return std::vector<IRValue>{ir.constInt64(0), ir.constInt32(member)}; };
   IRValue x = unit.argument(0);
   ir.store(record, slot, x, path(1));
   ir.store(record, slot, ir.trunc(x, Type::Int16), path(2));
   // The flag is an Int1 stored into an Int8 member, so it must be written as a full byte of 0 or
   // 1; the buffer check below reads that byte.
   ir.store(record, slot, ir.isZero(x), path(0));
   // The caller's buffer gets a copy of the record, read back by C++ at the offsets 0, 8 and 16.
   ir.callIntrinsic(Intrinsic::Memcpy, std::vector<IRValue>{unit.argument(1), slot, ir.constInt64(24), ir.constInt64(8)});
   IRValue sum = ir.add(ir.load(record, slot, path(1)), ir.sext(ir.load(record, slot, path(2)), Type::Int64));
   ir.ret(ir.add(sum, ir.zext(ir.load(Type(Type::Int1), ir.gep(record, slot, path(0)), {}), Type::Int64)));
   CompiledUnit compiled(ir, GetParam());
   auto f = compiled.get<int64_t(int64_t, uint8_t*)>(unit.function);
   uint8_t buffer[24] = {};
   // The low 16 bits of 0x1FFFF are 0xFFFF, which reads back as -1, and the flag is 0 because x is
   // not zero. The sum is 0x1FFFF - 1 + 0.
   EXPECT_EQ(f(0x1FFFF, buffer), 0x1FFFF - 1);
   int64_t middle;
   int16_t last;
   std::memcpy(&middle, buffer + 8, 8);
   std::memcpy(&last, buffer + 16, 2);
   EXPECT_EQ(buffer[0], 0);
   EXPECT_EQ(middle, 0x1FFFF);
   EXPECT_EQ(last, -1);
   // For x = 0 both integers add nothing and the flag is 1, so the result is the flag alone.
   EXPECT_EQ(f(0, buffer), 1);
   EXPECT_EQ(buffer[0], 1);
}

// Adds 1 when a holder was passed, so the results show that the last argument really arrived.
int64_t twiceThroughHolder(int64_t x, const void* holder) {
   return x * 2 + (holder != nullptr);
}

// Calls through holders load the entry word at every call, so a new entry redirects them; a
// referenced function without a holder of its own is compiled into the same module.
TEST_P(LLVMTranslationTest, LambdaCallsLoadTheHolderEntryAndPassTheHolderLast) {
   UnitBuilder unit({parameter(Type::Int64)});
   IRCodegen& ir = unit.ir;
   // The second parameter receives the holder, which callLambda appends to the arguments. Here it
   // is declared but not read.
   IRFunction helper = ir.defineFunction("helper", Type::Int64, std::vector{parameter(Type::Int64), parameter(Type::Ptr)});
   // The entry address is the first word of a holder. The generated code embeds the address of
   // this array, so it must live as long as the function is called.
   const void* external[3] = {reinterpret_cast<const void*>(&twiceThroughHolder), nullptr, nullptr};
   IRValue x = unit.argument(0);
   IRValue viaExternal = ir.callLambda(ir.constPtr(external), Type::Int64, std::span(&x, 1));
   IRValue viaHelper = ir.callLambda(ir.functionRef(helper), Type::Int64, std::span(&viaExternal, 1));
   ir.ret(viaHelper);
   ir.currentBlock = ir.createBlock("entry", helper);
   ir.ret(ir.add(ir.getArgument(0), ir.constInt64(1000)));
   // The code embeds addresses of elements of this vector, so it must not grow or move after the
   // unit is compiled.
   std::vector<const void*> holders(ir.functions.size() * 3, nullptr);
   CompiledUnit compiled(ir, GetParam(), {unit.function}, {}, &holders);
   // The entry can be filled in only now, as the address of helper is known after compilation.
   // Calling f earlier would jump through a null entry.
   holders[static_cast<uint32_t>(helper) - 1] = reinterpret_cast<const void*>(compiled.get<void>(helper));
   auto f = compiled.get<int64_t(int64_t)>(unit.function);
   // The external call gives 20 * 2 + 1 = 41 and helper adds 1000.
   EXPECT_EQ(f(20), 1041);
   holders[static_cast<uint32_t>(helper) - 1] = reinterpret_cast<const void*>(&twiceThroughHolder);
   // With the entry replaced and nothing recompiled, the second call gives 41 * 2 + 1 = 83.
   EXPECT_EQ(f(20), 83);
}

// A packed struct has no fillers: its members sit at 0, 1 and 9.
TEST_P(LLVMTranslationTest, PackedStructsLayTheirMembersEndToEnd) {
   UnitBuilder unit({parameter(Type::Ptr), parameter(Type::Int64)}, true, Type::Void);
   IRCodegen& ir = unit.ir;
   Type members[] = {Type(Type::Int8), Type(Type::Int64), Type(Type::Int16)};
   Type record = Type::structOf(members, true);
   auto path = [&](int32_t member) { return std::vector<IRValue>{ir.constInt64(0), ir.constInt32(member)}; };
   ir.store(record, unit.argument(0), ir.trunc(unit.argument(1), Type::Int8), path(0));
   ir.store(record, unit.argument(0), unit.argument(1), path(1));
   ir.store(record, unit.argument(0), ir.trunc(unit.argument(1), Type::Int16), path(2));
   ir.retVoid();
   CompiledUnit compiled(ir, GetParam());
   // Exactly 1 + 8 + 2 bytes. With a padded layout the stores at offsets 8 and 16 would run past
   // the end.
   uint8_t buffer[11] = {};
   compiled.get<void(uint8_t*, int64_t)>(unit.function)(buffer, 0x0102030405060708);
   int64_t middle;
   int16_t last;
   // The wide member starts at the odd offset 1, where an int64_t may not be read directly, so the
   // bytes are copied out.
   std::memcpy(&middle, buffer + 1, 8);
   std::memcpy(&last, buffer + 9, 2);
   // x86 stores the lowest byte first, and the truncated stores keep the low bits: 0x08 for one
   // byte and 0x0708 for two.
   EXPECT_EQ(buffer[0], 0x08);
   EXPECT_EQ(middle, 0x0102030405060708);
   EXPECT_EQ(last, 0x0708);
}

// Must agree with the descriptor in the test below: 16 bytes, with value at offset 0 and next at
// 8.
struct Node {
   int64_t value;
   Node* next;
};

// A class whose member points back to the class: the second node's value through the first.
TEST_P(LLVMTranslationTest, ClassesMayPointToThemselves) {
   static ClassDescriptor descriptor{"norda::codegen::test::Node", 16, 3, {}};
   Type node = Type::classOf(descriptor);
   // The class type has to exist before a member can be a pointer to it, so the descriptor starts
   // without members and is completed here, before any code uses the type.
   descriptor.members = {Type(Type::Int64), node.pointerTo()};
   UnitBuilder unit({parameter(Type::Ptr)});
   IRCodegen& ir = unit.ir;
   // Member 1 of the first node is the pointer; the next load takes member 0 from where it points.
   // Reading the first node by mistake would give 1 instead of 42.
   IRValue next = ir.load(node, unit.argument(0), std::vector<IRValue>{ir.constInt64(0), ir.constInt32(1)});
   ir.ret(ir.load(node, next, std::vector<IRValue>{ir.constInt64(0), ir.constInt32(0)}));
   CompiledUnit compiled(ir, GetParam());
   Node second{42, nullptr};
   Node first{1, &second};
   EXPECT_EQ(compiled.get<int64_t(Node*)>(unit.function)(&first), 42);
}

// Exchange, add and compare-exchange on a 64-bit word, then an atomic store and load of it.
TEST_P(LLVMTranslationTest, AtomicOperationsGiveThePreviousContent) {
   UnitBuilder unit({parameter(Type::Ptr), parameter(Type::Int64)});
   IRCodegen& ir = unit.ir;
   IRValue word = unit.argument(0);
   // With the cell at 3 and the argument 9, the exchange gives 3 and leaves 9; the add gives 9 and
   // leaves 14.
   IRValue old = ir.atomicXchg(word, unit.argument(1));
   IRValue beforeAdd = ir.atomicAdd(word, ir.constInt64(5));
   // Unlike exchange and add, this gives a success flag. It expects 9 + 5 = 14, finds it and
   // writes 100. The next one expects 7, finds 100 and must leave the word alone.
   IRValue swapped = ir.atomicCmpXchg(word, ir.add(unit.argument(1), ir.constInt64(5)), ir.constInt64(100));
   IRValue failed = ir.atomicCmpXchg(word, ir.constInt64(7), ir.constInt64(200));
   IRValue stored = ir.add(ir.loadAtomic(Type(Type::Int64), word, {}), ir.constInt64(1));
   ir.storeAtomic(Type(Type::Int64), word, stored, {});
   // Success of the first compare-exchange counts 1 and of the second 2, so the expected 1 means
   // that only the first one wrote.
   IRValue flags = ir.add(ir.zext(swapped, Type::Int64), ir.shl(ir.zext(failed, Type::Int64), ir.constInt64(1)));
   // Scaling by 1000 and 10 keeps the parts apart in one return value: 3 * 1000 + 9 * 10 + 1 =
   // 3091.
   ir.ret(ir.add(ir.add(ir.mul(old, ir.constInt64(1000)), ir.mul(beforeAdd, ir.constInt64(10))), flags));
   CompiledUnit compiled(ir, GetParam());
   int64_t cell = 3;
   EXPECT_EQ(compiled.get<int64_t(int64_t*, int64_t)>(unit.function)(&cell, 9), 3000 + 90 + 1);
   // The load sees 100, and 101 is stored back.
   EXPECT_EQ(cell, 101);
}

// Constant data of the unit, and a 16-byte constant of a word and an address.
TEST_P(LLVMTranslationTest, GlobalDataAndHeaderPointersAreConstantsOfTheModule) {
   UnitBuilder unit({parameter(Type::Int64)}, true, Type::Data128);
   IRCodegen& ir = unit.ir;
   const int32_t table[] = {11, 22, 33, 44};
   IRValue data = ir.addGlobalData(Type::Int32, table, sizeof(table), 16, "table");
   static const char text[] = "header";
   IRValue header = ir.hdrPtrConstant(6, ir.constPtr(text));
   // A single index steps through the Int32 elements, so the argument selects an entry of the
   // table.
   IRValue element = ir.load(Type(Type::Int32), data, std::vector<IRValue>{unit.argument(0)});
   IRValue low = ir.add(ir.extractD128(header, 0), ir.sext(element, Type::Int64));
   ir.ret(ir.constructD128(low, ir.extractD128(header, 1)));
   CompiledUnit compiled(ir, GetParam());
   auto f = compiled.get<data128_t(int64_t)>(unit.function);
   // The low half is the constant word 6 plus the entry 33. The high half must be the address of
   // text itself, unchanged.
   EXPECT_EQ(f(2), (data128_t{39, reinterpret_cast<uint64_t>(text)}));
   EXPECT_EQ(f(3).low, 50u);
}

// Gives the module in LLVM's textual form, so that tests can look for single pieces of it. Such
// searches depend on how LLVM spells types and attributes.
std::string moduleText(const LLVMTranslator& translator) {
   std::string text;
   llvm::raw_string_ostream out(text);
   translator.getModule()->module->print(out, nullptr);
   return out.str();
}

// Aggregates get explicit fillers unless packed; blocks keep their label names; run-time
// functions are only declared, with their address in the symbol map.
TEST(LLVMTranslationModuleTest, TheModuleShowsLayoutsLabelsAndDeclarations) {
   UnitBuilder unit({parameter(Type::Int64)});
   IRCodegen& ir = unit.ir;
   Type members[] = {Type(Type::Int8), Type(Type::Int64), Type(Type::Int16)};
   // The two slots are never used; they are created so that both struct layouts appear in the
   // printed module. Nothing is optimised here, so they stay.
   ir.createAlloca(Type::structOf(members, false));
   ir.createAlloca(Type::structOf(members, true));
   IRValue x = unit.argument(0);
   IRFunction external = ir.declareExternalFunction("failIfNegative", 0, Type::Int64, 1, std::vector{parameter(Type::Int64)},
                                                    reinterpret_cast<const void*>(&failIfNegative), FunctionFlags::Pure);
   BlockId next = ir.createBlock("next", unit.function);
   ir.br(next);
   ir.currentBlock = next;
   ir.ret(ir.call(external, std::span(&x, 1)));
   // The translator is used directly, because the test looks at the module before any code is
   // generated.
   LLVMTranslator translator(ir, {unit.function}, {}, [](IRFunction) -> const void* { return nullptr; });
   translator.translate();
   std::string text = moduleText(translator);
   // Seven filler bytes bring the i64 to offset 8, and six after the i16 round the size up to 24,
   // a multiple of the alignment.
   EXPECT_NE(text.find("alloca { i8, [7 x i8], i64, i16, [6 x i8] }"), std::string::npos) << text;
   EXPECT_NE(text.find("alloca <{ i8, i64, i16 }>"), std::string::npos) << text;
   EXPECT_NE(text.find("next_"), std::string::npos) << text;
   EXPECT_EQ(text.find("pendingValues"), std::string::npos) << text;
   // The trailing # refers to an attribute group. The memory(none) searched for next is the LLVM
   // form of the Pure flag given at the declaration.
   EXPECT_NE(text.find("declare i64 @failIfNegative(i64) #"), std::string::npos) << text;
   EXPECT_NE(text.find("memory(none)"), std::string::npos) << text;
   EXPECT_NE(text.find("\"probe-stack\"=\"inline-asm\""), std::string::npos) << text;
   EXPECT_EQ(translator.getExternalSymbols().at("failIfNegative"), reinterpret_cast<const void*>(&failIfNegative));
   // Nothing refers to another function of the unit, so there is none left to compile with it.
   EXPECT_TRUE(translator.getFurtherFunctions().empty());
}

TEST(LLVMTranslationErrorTest, InstructionsWithoutAnLLVMFormRaiseAnInternalError) {
   UnitBuilder unit({parameter(Type::Ptr)}, true, Type::Data128);
   // The builder accepts the 16-byte atomic load without complaint; the error is due only in
   // translate, as an exception with the internal state XX000.
   unit.ir.ret(unit.ir.loadAtomic(Type(Type::Data128), unit.argument(0), {}));
   LLVMTranslator translator(unit.ir, {unit.function}, {}, [](IRFunction) -> const void* { return nullptr; });
   EXPECT_EQ(sqlstateOf([&] { translator.translate(); }), "XX000");
}

// The builder takes any kinds; what LLVM has no instruction for is an internal error of the query.
TEST(LLVMTranslationErrorTest, OperandKindsWithoutAnLLVMFormRaiseAnInternalError) {
   // In order: a truncation to a wider type, an addition of two widths, a float conversion of an
   // integer, a float addition of integers, and a bit cast between 32 and 64 bits.
   const std::function<IRValue(IRCodegen&, IRValue, IRValue)> cases[] = {
      [](IRCodegen& ir, IRValue narrow, IRValue) { return ir.trunc(narrow, Type::Int64); },
      [](IRCodegen& ir, IRValue narrow, IRValue wide) { return ir.add(narrow, wide); },
      [](IRCodegen& ir, IRValue narrow, IRValue) { return ir.fp2sint(narrow, Type::Int64); },
      [](IRCodegen& ir, IRValue, IRValue wide) { return ir.fadd(wide, wide); },
      [](IRCodegen& ir, IRValue narrow, IRValue) { return ir.fpBitcast(narrow, Type::Float64); },
   };
   for (const auto& build : cases) {
      // Each case gets its own unit, so one faulty instruction cannot hide another. The result is
      // dropped, which shows that unused instructions are translated as well.
      UnitBuilder unit({parameter(Type::Int32), parameter(Type::Int64)}, true, Type::Void);
      build(unit.ir, unit.argument(0), unit.argument(1));
      unit.ir.retVoid();
      LLVMTranslator translator(unit.ir, {unit.function}, {}, [](IRFunction) -> const void* { return nullptr; });
      EXPECT_EQ(sqlstateOf([&] { translator.translate(); }), "XX000");
   }
}

TEST(LLVMTranslationErrorTest, AFailedCompilationLeavesTheUnitCompilable) {
   Forwarding call("failIfNegative", reinterpret_cast<const void*>(&failIfNegative), Type::Int64, 1, {parameter(Type::Int64)});
   {
      LLVMTranslator translator(call.unit.ir, {call.unit.function}, {}, [](IRFunction) -> const void* { return nullptr; });
      translator.translate();
      MachineCodeCompiler compiler(true, 0);
      // Without the run-time function's address the link fails.
      EXPECT_EQ(sqlstateOf([&] { compiler.compile(translator.getModule()->module, {}); }), "XX000");
   }
   // Translates the same unit a second time, now with the address supplied by CompiledUnit. This
   // works only if the first translation left the unit unchanged.
   CompiledUnit compiled(call.unit.ir, true);
   EXPECT_EQ(compiled.get<int64_t(int64_t)>(call.unit.function)(5), 15);
}

// Applies to the TEST_P cases; the module and error tests above are plain tests and run once.
INSTANTIATE_TEST_SUITE_P(Optimisation, LLVMTranslationTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Optimized" : "Cheap"; });

}
}
