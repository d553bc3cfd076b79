// The VM backend on units that call real C++ run-time functions and lambdas: calls of several
// calling-convention classes, native code entering VM functions through their holders, callbacks
// from run-time functions into VM code, and exceptions of run-time functions reaching the caller.
#include "IRTestSupport.hpp"
#include "VMBackendTestSupport.hpp"
#include "infra/util/Data128.hpp"
#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace norda;
using namespace norda::codegen;
using namespace norda::codegen::test;
using norda::codegen::ir::BlockId;
using norda::codegen::ir::IRCodegen;
using norda::codegen::ir::IRFunction;
using norda::codegen::ir::IRValue;
using norda::codegen::ir::ParameterInfo;
using norda::codegen::ir::Type;
using norda::codegen::ir::test::sqlstateOf;
using norda::codegen::ir::test::UnitBuilder;

namespace {

// Lets VM code and native C++ code call each other in both directions and checks values and
// exceptions that cross the border. The small functions here are the native side, each with a
// different mix of words, doubles and 16-byte values. ForwardingUnit wraps one of them in a
// compiled VM function; other tests build their units by hand. Native code reaches a VM function
// through the entry in its LambdaHolder and passes that holder as the last argument. A unit must
// be compiled before its holder is fetched, and its backend must outlive the calls.
int64_t mixWords(int64_t a, int64_t b) { return a * 31 + b; }
// The halves are combined independently: the low sum wraps modulo 2^64 without a carry into the
// high half. Different operations on the two halves make a swap of them show up in the result.
data128_t addParts(data128_t a, data128_t b) { return {a.low + b.low, a.high ^ b.high}; }
double hypotenuse(double a, double b) { return std::sqrt(a * a + b * b); }
bool sameValue(data128_t a, data128_t b) { return a == b; }
// The pointer is ignored, so callers may pass null. The value goes into the message so that a test
// can tell whether the argument arrived intact.
void failWithInvalidParameter(void*, int64_t value) {
   throw RuntimeException(makeSqlstate("22023"), LocalizedString("test", "bad value {0}", value));
}

// f(parameters...) returns what the run-time function returns for the same arguments.
struct ForwardingUnit {
   // Emits a body that passes its own arguments on in order and returns the call's result, then
   // compiles it, so the object is ready to be called once constructed. The native function's real
   // signature must match the kinds given here, as the address carries no type to check against.
   ForwardingUnit(const void* address, uint8_t resultKind, std::vector<ParameterInfo> parameters)
      : unit(parameters, true, resultKind) {
      // The symbol name is the same for each unit; what differs is the address.
      IRFunction external = unit.ir.declareExternalFunction("_ZN5norda4test7runtimeEv", 0, resultKind, 0, parameters, address, 0);
      std::vector<IRValue> arguments;
      for (uint32_t i = 0; i < parameters.size(); ++i) arguments.push_back(unit.argument(i));
      IRValue result = unit.ir.call(external, arguments);
      // A void call yields no value, so its result must not be used as a return operand.
      if (resultKind == Type::Void)
         unit.ir.retVoid();
      else
         unit.ir.ret(result);
      backend.compile(unit.ir, {unit.function}, nullptr);
   }

   // Declared before the backend, so it is built first and destroyed last.
   UnitBuilder unit;
   VMBackend backend{Backend::nullResolver};
};

TEST(VMBackendNativeCallTest, VMCodeCallsRunTimeFunctionsOfEachClass) {
   // Four signatures cover integer words, 16-byte values, doubles, and a bool result from two
   // 16-byte arguments.
   ForwardingUnit words(reinterpret_cast<const void*>(&mixWords), Type::Int64,
                        {{"a", Type::Int64, 1}, {"b", Type::Int64, 1}});
   ForwardingUnit wide(reinterpret_cast<const void*>(&addParts), Type::Data128,
                       {{"a", Type::Data128, 0}, {"b", Type::Data128, 0}});
   ForwardingUnit doubles(reinterpret_cast<const void*>(&hypotenuse), Type::Float64,
                          {{"a", Type::Float64, 0}, {"b", Type::Float64, 0}});
   ForwardingUnit compare(reinterpret_cast<const void*>(&sameValue), Type::Int1,
                          {{"a", Type::Data128, 0}, {"b", Type::Data128, 0}});
   runOnVMThread([&] {
      EXPECT_EQ(callLambda<int64_t>(words.backend, words.unit.function, int64_t{-7}, int64_t{5}), -7 * 31 + 5);
      data128_t a{0xFFFFFFFFFFFFFFFF, 0x1234}, b{2, 0x1030};
      // The low halves, 2^64 - 1 and 2, wrap to 1, and the high half stays 0x1234 ^ 0x1030 =
      // 0x0204, which shows that no carry leaked into it.
      EXPECT_EQ(callLambda<data128_t>(wide.backend, wide.unit.function, a, b), (data128_t{1, 0x1234 ^ 0x1030}));
      EXPECT_EQ(callLambda<double>(doubles.backend, doubles.unit.function, 3.0, 4.0), 5.0);
      EXPECT_TRUE(callLambda<bool>(compare.backend, compare.unit.function, a, a));
      EXPECT_FALSE(callLambda<bool>(compare.backend, compare.unit.function, a, b));
   });
}

struct Interval {
   data128_t value;
   // Uses this, from and to in different places, so that arguments shifted by one position would
   // change the result.
   data128_t shifted(int64_t from, int64_t to) const {
      return {value.low + static_cast<uint64_t>(from), value.high - static_cast<uint64_t>(to)};
   }
};

// The entry point of a non-virtual member function (the first word of its member-function pointer).
template <class F>
const void* entryOf(F member) {
   // Mirrors the member-function pointer of the Itanium C++ ABI: a word for the function and one
   // for the adjustment of this. For a virtual function the first word would be a vtable offset
   // and not an address, hence the limit to non-virtual members. The adjustment is dropped, which
   // fits a function called on its own class.
   struct {
      uintptr_t pointer;
      ptrdiff_t adjustment;
   } raw;
   // Stops the build where member-function pointers have another size, since the copy below would
   // then read the wrong bytes.
   static_assert(sizeof(raw) == sizeof(member));
   std::memcpy(&raw, &member, sizeof raw);
   return reinterpret_cast<const void*>(raw.pointer);
}

// A member function returning 16 bytes through its result pointer, declared as such in the IR.
TEST(VMBackendNativeCallTest, VMCodeCallsAMemberFunctionReturningSixteenBytes) {
   // In the IR the object is an ordinary first parameter of pointer kind, followed by the declared
   // ones.
   std::vector<ParameterInfo> parameters{{"this", Type::Ptr, 0}, {"from", Type::Int64, 1}, {"to", Type::Int64, 1}};
   UnitBuilder unit(parameters, true, Type::Data128);
   IRFunction external = unit.ir.declareExternalFunction("_ZNK5norda8Interval7shiftedEll", 1, Type::Data128, 0, parameters,
                                                         entryOf(&Interval::shifted), 0);
   unit.ir.ret(unit.ir.call(external, std::vector<IRValue>{unit.argument(0), unit.argument(1), unit.argument(2)}));
   VMBackend backend(Backend::nullResolver);
   backend.compile(unit.ir, {unit.function}, nullptr);
   Interval interval{{100, 200}};
   runOnVMThread([&] {
      // 100 + 5 = 105 in the low half and 200 - 7 = 193 in the high half.
      EXPECT_EQ(callLambda<data128_t>(backend, unit.function, &interval, int64_t{5}, int64_t{7}), (data128_t{105, 193}));
   });
}

// Native code calls VM functions as it calls any lambda: entry(arguments..., holder).
TEST(VMBackendNativeCallTest, NativeCodeCallsVMFunctionsThroughTheirHoldersEntries) {
   ForwardingUnit doubles(reinterpret_cast<const void*>(&hypotenuse), Type::Float64,
                          {{"a", Type::Float64, 0}, {"b", Type::Float64, 0}});
   ForwardingUnit words(reinterpret_cast<const void*>(&mixWords), Type::Int64,
                        {{"a", Type::Int64, 1}, {"b", Type::Int64, 1}});
   runOnVMThread([&] {
      const LambdaHolder* hypotenuseHolder = doubles.backend.getFunction(doubles.unit.function).getHolder();
      // The cast has to spell out the exact signature with the holder added at the end, because
      // the entry is an untyped address. The const_cast is needed as reinterpret_cast may not
      // remove the const.
      auto hypotenuseEntry = reinterpret_cast<double (*)(double, double, const LambdaHolder*)>(
         const_cast<void*>(hypotenuseHolder->entry.load()));
      EXPECT_EQ(hypotenuseEntry(6.0, 8.0, hypotenuseHolder), 10.0);
      const LambdaHolder* wordsHolder = words.backend.getFunction(words.unit.function).getHolder();
      auto wordsEntry = reinterpret_cast<int64_t (*)(int64_t, int64_t, const LambdaHolder*)>(
         const_cast<void*>(wordsHolder->entry.load()));
      // The operands are weighted differently, so swapped arguments would give -91 and not 59.
      EXPECT_EQ(wordsEntry(2, -3, wordsHolder), 2 * 31 - 3);
   });
}

// Signedness is the VM function's own business: its entry is that of the unsigned Lambda signature.
TEST(VMBackendNativeCallTest, AFunctionOfSignedNarrowParametersHasTheEntryOfItsLambdaSignature) {
   // The parameters are marked signed, and slt must see them so: as unsigned bytes -1 would be
   // 255, and the first expectation below would fail.
   UnitBuilder unit({{"a", Type::Int8, 1}, {"b", Type::Int8, 1}}, true, Type::Int1);
   unit.ir.ret(unit.ir.slt(unit.argument(0), unit.argument(1)));
   VMBackend backend(Backend::nullResolver);
   backend.compile(unit.ir, {unit.function}, nullptr);
   const LambdaHolder* holder = backend.getFunction(unit.function).getHolder();
   auto entry = reinterpret_cast<bool (*)(int8_t, int8_t, const LambdaHolder*)>(const_cast<void*>(holder->entry.load()));
   runOnVMThread([&] {
      EXPECT_TRUE(entry(-1, 1, holder));
      EXPECT_FALSE(entry(1, -1, holder));
   });
}

// A function of a signature that native code never calls still has an entry: one that refuses.
TEST(VMBackendNativeCallTest, AnEntryOfASignatureWithoutThunkRefusesTheCall) {
   UnitBuilder unit({{"x", Type::Int32, 1}, {"y", Type::Int32, 1}}, true, Type::Int32);
   unit.ir.ret(unit.ir.add(unit.argument(0), unit.argument(1)));
   VMBackend backend(Backend::nullResolver);
   backend.compile(unit.ir, {unit.function}, nullptr);
   const LambdaHolder* holder = backend.getFunction(unit.function).getHolder();
   auto entry = reinterpret_cast<int32_t (*)(int32_t, int32_t, const LambdaHolder*)>(const_cast<void*>(holder->entry.load()));
   runOnVMThread([&] {
      // The function itself compiles and works when called through callLambda; only the native
      // entry refuses. The entry is a real function that raises XX000, so a stray call ends in an
      // error and not in a jump through a null pointer.
      EXPECT_EQ(callLambda<int32_t>(backend, unit.function, int32_t{2}, int32_t{3}), 5);
      EXPECT_EQ(sqlstateOf([&] { entry(2, 3, holder); }), "XX000");
   });
}

// A run-time function that takes a lambda and calls it n times, as native code calls any lambda.
int64_t sumOfCalls(Lambda lambda, int64_t n) {
   // The holder is needed twice: it supplies the entry, and it goes along with each call as the
   // last argument. With n of 0 or less the lambda is not called and the sum is 0.
   const LambdaHolder* holder = lambda.getHolder();
   auto entry = reinterpret_cast<int64_t (*)(int64_t, const LambdaHolder*)>(const_cast<void*>(holder->entry.load()));
   int64_t sum = 0;
   for (int64_t i = 1; i <= n; ++i) sum += entry(i, holder);
   return sum;
}

// Has to take the trailing holder although it has no use for it, since lambda callers pass one
// after the arguments.
int64_t tripleNatively(int64_t x, const LambdaHolder*) { return 3 * x; }

// square(v) = v * v; f(n) passes square to sumOfCalls, which calls back into the VM.
TEST(VMBackendNativeCallTest, ARunTimeFunctionCallsAVMFunctionBackThroughItsHolder) {
   UnitBuilder unit({{"n", Type::Int64, 1}}, true, Type::Int64);
   IRCodegen& ir = unit.ir;
   IRFunction square = ir.defineFunction("square", Type::Int64, std::vector<ParameterInfo>{{"v", Type::Int64, 1}});
   // Creating the block does not make it current: the code that follows still goes into the entry
   // block of f, and only the assignment to currentBlock further down moves on to square.
   BlockId squareEntry = ir.createBlock("entry", square);
   IRFunction external = ir.declareExternalFunction("_ZN5norda10sumOfCallsENS_6LambdaEl", 0, Type::Int64, 1,
                                                    std::vector<ParameterInfo>{{"lambda", Type::Ptr, 0}, {"n", Type::Int64, 1}},
                                                    reinterpret_cast<const void*>(&sumOfCalls), 0);
   // functionRef turns square into a lambda value that can be passed as a pointer argument.
   ir.ret(ir.call(external, std::vector<IRValue>{ir.functionRef(square), unit.argument(0)}));
   // From here on getArgument refers to square's parameter, so f must be complete before the
   // switch.
   ir.currentBlock = squareEntry;
   ir.ret(ir.mul(ir.getArgument(0), ir.getArgument(0)));
   VMBackend backend(Backend::nullResolver);
   // Only f is listed, as the test asks for no holder of square; f reaches it through functionRef.
   backend.compile(unit.ir, {unit.function}, nullptr);
   // The sum of the squares from 1 to 10 is 385, so one nested VM call is made for each of the ten
   // values.
   runOnVMThread([&] { EXPECT_EQ(callLambda<int64_t>(backend, unit.function, int64_t{10}), 385); });
}

// f(lambda, x) calls the lambda directly: a VM function of the same unit, or native code.
TEST(VMBackendNativeCallTest, VMCodeCallsLambdasOfVMAndNativeCode) {
   UnitBuilder unit({{"lambda", Type::Ptr, 0}, {"x", Type::Int64, 1}}, true, Type::Int64);
   IRCodegen& ir = unit.ir;
   IRFunction square = ir.defineFunction("square", Type::Int64, std::vector<ParameterInfo>{{"v", Type::Int64, 1}});
   BlockId squareEntry = ir.createBlock("entry", square);
   // The callee is known only at run time. The call site states the result kind and the argument
   // kinds, and the lambda passed in has to match them.
   ir.ret(ir.callLambda(unit.argument(0), Type::Int64, std::vector<IRValue>{unit.argument(1)}));
   ir.currentBlock = squareEntry;
   ir.ret(ir.mul(ir.getArgument(0), ir.getArgument(0)));
   VMBackend backend(Backend::nullResolver);
   // square is listed as well, because the test fetches its holder with getFunction.
   backend.compile(unit.ir, {unit.function, square}, nullptr);
   // Setting the entry is enough to make a native function callable as a lambda from VM code.
   LambdaHolder native;
   native.entry = reinterpret_cast<const void*>(&tripleNatively);
   runOnVMThread([&] {
      const LambdaHolder* vm = backend.getFunction(square).getHolder();
      // The same compiled call site serves both kinds of callee: (-9) * (-9) = 81 through the VM
      // function and 3 * -9 = -27 through the native one.
      EXPECT_EQ(callLambda<int64_t>(backend, unit.function, vm, int64_t{-9}), 81);
      EXPECT_EQ(callLambda<int64_t>(backend, unit.function, static_cast<const LambdaHolder*>(&native), int64_t{-9}), -27);
   });
}

// Lambdas of doubles and 16-byte values, held by another backend, called from VM code.
TEST(VMBackendNativeCallTest, VMCodeCallsLambdasOfDoublesAndSixteenByteValues) {
   // The callee lives in a different backend from its caller, so the holder must carry all that is
   // needed to find the callee's code.
   ForwardingUnit doubles(reinterpret_cast<const void*>(&hypotenuse), Type::Float64,
                          {{"a", Type::Float64, 0}, {"b", Type::Float64, 0}});
   UnitBuilder doubleCaller({{"lambda", Type::Ptr, 0}, {"a", Type::Float64, 0}, {"b", Type::Float64, 0}}, true, Type::Float64);
   doubleCaller.ir.ret(doubleCaller.ir.callLambda(doubleCaller.argument(0), Type::Float64,
                                                  std::vector<IRValue>{doubleCaller.argument(1), doubleCaller.argument(2)}));
   VMBackend doubleBackend(Backend::nullResolver);
   doubleBackend.compile(doubleCaller.ir, {doubleCaller.function}, nullptr);
   // d128 f(lambda, a) calls a lambda that takes one 16-byte value: the holder of
   // plusOne(a) = addParts(a, {1, 0xFF}) of a third backend.
   UnitBuilder wideCaller({{"lambda", Type::Ptr, 0}, {"a", Type::Data128, 0}}, true, Type::Data128);
   wideCaller.ir.ret(wideCaller.ir.callLambda(wideCaller.argument(0), Type::Data128, std::vector<IRValue>{wideCaller.argument(1)}));
   VMBackend wideBackend(Backend::nullResolver);
   wideBackend.compile(wideCaller.ir, {wideCaller.function}, nullptr);
   UnitBuilder plusOne({{"a", Type::Data128, 0}}, true, Type::Data128);
   IRFunction external = plusOne.ir.declareExternalFunction("_ZN5norda8addPartsENS_9data128_tES0_", 0, Type::Data128, 0,
                                                            std::vector<ParameterInfo>{{"a", Type::Data128, 0}, {"b", Type::Data128, 0}},
                                                            reinterpret_cast<const void*>(&addParts), 0);
   // The second operand is a constant of the unit, which leaves plusOne with a single 16-byte
   // parameter, the signature that wideCaller calls.
   plusOne.ir.ret(plusOne.ir.call(external, std::vector<IRValue>{plusOne.argument(0), plusOne.ir.constData128({1, 0xFF})}));
   VMBackend plusOneBackend(Backend::nullResolver);
   plusOneBackend.compile(plusOne.ir, {plusOne.function}, nullptr);
   runOnVMThread([&] {
      const LambdaHolder* hypotenuseHolder = doubles.backend.getFunction(doubles.unit.function).getHolder();
      EXPECT_EQ(callLambda<double>(doubleBackend, doubleCaller.function, hypotenuseHolder, 5.0, 12.0), 13.0);
      const LambdaHolder* plusOneHolder = plusOneBackend.getFunction(plusOne.function).getHolder();
      // 41 + 1 = 42 in the low half, and 0xF0 ^ 0xFF = 0x0F in the high half.
      EXPECT_EQ(callLambda<data128_t>(wideBackend, wideCaller.function, plusOneHolder, data128_t{41, 0xF0}), (data128_t{42, 0x0F}));
   });
}

TEST(VMBackendNativeCallTest, ALambdaCallOfAnUnsupportedSignatureFailsTheCompilation) {
   UnitBuilder unit({{"lambda", Type::Ptr, 0}, {"x", Type::Int32, 1}}, true, Type::Int32);
   // The call site itself is what cannot be compiled: two Int32 arguments and an Int32 result. The
   // error has to come from compile, before anything runs.
   unit.ir.ret(unit.ir.callLambda(unit.argument(0), Type::Int32, std::vector<IRValue>{unit.argument(1), unit.argument(1)}));
   VMBackend backend(Backend::nullResolver);
   try {
      backend.compile(unit.ir, {unit.function}, nullptr);
      ADD_FAILURE() << "compiled";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(toString(error.state), "XX000");
      // The message must name the offending signature, so that whoever hits the error can see
      // which one lacks support.
      EXPECT_NE(std::string(error.message.original()).find("C(i32,i32,i32)"), std::string::npos) << error.message.original();
   }
   // A failed compilation must leave no code behind in the backend.
   EXPECT_EQ(backend.getCode(), nullptr);
}

// The run-time function's exception passes through the VM unchanged, to the caller of f.
TEST(VMBackendNativeCallTest, AnExceptionOfARunTimeFunctionReachesTheCaller) {
   ForwardingUnit failing(reinterpret_cast<const void*>(&failWithInvalidParameter), Type::Void,
                          {{"context", Type::Ptr, 0}, {"value", Type::Int64, 1}});
   runOnVMThread([&] {
      const LambdaHolder* holder = failing.backend.getFunction(failing.unit.function).getHolder();
      // Calling through the entry makes the exception cross both borders: out of the native
      // function into the VM, and out of the VM into this native caller.
      auto entry = reinterpret_cast<void (*)(void*, int64_t, const LambdaHolder*)>(const_cast<void*>(holder->entry.load()));
      try {
         entry(nullptr, 17, holder);
         // Reached only if the exception was swallowed on the way; without it the test would pass
         // silently.
         ADD_FAILURE() << "returned";
      } catch (const RuntimeException& error) {
         EXPECT_EQ(toString(error.state), "22023");
         // Finding the 17 shows that the argument got through and that the original exception
         // arrived, not a replacement with the same state.
         EXPECT_NE(std::string(error.message.original()).find("17"), std::string::npos) << error.message.original();
      }
      // The second route starts the VM directly on packed arguments, without the native entry. The
      // result pointer is null because the function returns void.
      std::vector<uint8_t> arguments = packArguments(static_cast<void*>(nullptr), int64_t{3});
      EXPECT_EQ(sqlstateOf([&] { runVMLambda(failing.backend.getFunction(failing.unit.function), nullptr, arguments.data()); }),
                "22023");
   });
}

}
