// Tests of VM code calling real C++ functions of each calling-convention class, of native code
// calling VM functions back through Lambda holders, and of exceptions crossing both ways.
#include "infra/util/RuntimeException.hpp"
#include "ir/CallSignatureLookup.hpp"
#include "ir/TrampolineRegistry.hpp"
#include "ir/VMNativeCallWriter.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/types/RuntimeString.hpp"
#include "test/ir/VMTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace norda::codegen {
namespace {

using enum CallTypeCode;
using test::runOnVMThread;

// The narrow integers keep their signedness, while 4- and 8-byte ones of either sign share a code.
// Bool is matched by its type before the sizes are looked at. Whatever matches nothing counts as a
// 16-byte value, so a type of another size needs its own case ahead of the last one.
template <class T>
constexpr CallTypeCode codeOf() {
   if constexpr (std::is_void_v<T>) return V;
   else if constexpr (std::is_same_v<T, bool>) return I1;
   else if constexpr (std::is_same_v<T, uint8_t>) return I8;
   else if constexpr (std::is_same_v<T, int8_t>) return S8;
   else if constexpr (std::is_same_v<T, uint16_t>) return I16;
   else if constexpr (std::is_same_v<T, int16_t>) return S16;
   else if constexpr (sizeof(T) == 4 && std::is_integral_v<T>) return I32;
   else if constexpr (sizeof(T) == 8 && std::is_integral_v<T>) return I64;
   else if constexpr (std::is_pointer_v<T>) return P;
   else if constexpr (std::is_same_v<T, double>) return F64;
   else return D128;
}

// Signed and unsigned kinds share a return because it copies bytes and extends nothing.
VMOpcode returnOf(CallTypeCode code) {
   switch (code) {
      case I1: return VMOpcode::RetI1;
      case I8:
      case S8: return VMOpcode::RetI8;
      case I16:
      case S16: return VMOpcode::RetI16;
      case I32: return VMOpcode::RetI32;
      case I64: return VMOpcode::RetI64;
      case P: return VMOpcode::RetP;
      case F64: return VMOpcode::RetF64;
      case D128: return VMOpcode::RetD128;
      default: return VMOpcode::RetVoid;
   }
}

// A VM function that takes the arguments, calls the function through the call_ opcode of its
// signature and returns the result; frameSize beyond its slots forces a register file on the heap.
template <class R, class... A>
R callWithFrame(uint32_t frameSize, R (*function)(A...), std::type_identity_t<A>... arguments) {
   // The result comes first in a signature, then the arguments. The argument types come from the
   // function alone, as type_identity_t takes the values out of deduction; a plain 1 passed for an
   // int64_t is thus converted and does not clash.
   CallSignature signature = CallSignature::of({codeOf<R>(), codeOf<A>()...});
   auto opcode = findExternalCallOpcode(signature);
   if (!opcode) throw std::logic_error("no opcode for " + printSignature(signature, "C"));
   std::vector<VMArgument> records;
   std::vector<uint32_t> slots;
   std::vector<uint8_t> block;
   // One call per argument keeps three lists in step: its record, its slot and its bytes in the
   // block. Slots are 16 bytes apart from 16 on, while the block is packed: an int32_t followed by
   // a pointer gets the slots 16 and 32 but takes 12 bytes.
   [[maybe_unused]] auto add = [&](const auto& value) {
      uint32_t slot = 16 + 16 * static_cast<uint32_t>(slots.size());
      records.push_back({static_cast<uint32_t>(sizeof(value)), slot});
      slots.push_back(slot);
      auto* bytes = reinterpret_cast<const uint8_t*>(&value);
      block.insert(block.end(), bytes, bytes + sizeof(value));
   };
   (add(arguments), ...);
   uint32_t resultSlot = 16 + 16 * static_cast<uint32_t>(slots.size());
   VMCodeObject code;
   // The slots set the least size. Two arguments put the result at 48 and need 64 bytes, and a
   // larger frameSize adds unused space behind that.
   uint32_t entry = code.addFunction(std::max(resultSlot + 16, frameSize), records);
   appendExternalCall(code, *opcode, resultSlot, slots, reinterpret_cast<const void*>(function));
   code.append({returnOf(codeOf<R>()), resultSlot});
   alignas(16) uint8_t result[16] = {};
   // The extra byte belongs to no record. It keeps the vector from being empty, so data() points
   // to storage even for a function without arguments.
   block.push_back(0);
   code.run(entry, result, block.data());
   // The result buffer has room for the widest kind, and the leading bytes are copied out as R.
   if constexpr (!std::is_void_v<R>) {
      R value;
      std::memcpy(&value, result, sizeof(R));
      return value;
   }
}
template <class R, class... A>
R callFromVM(R (*function)(A...), std::type_identity_t<A>... arguments) {
   return callWithFrame(0, function, arguments...);
}

// What the last recording callee received, widened to 64 bits. It is thread-local, so the
// expectations have to stand inside the function given to runOnVMThread.
thread_local std::vector<uint64_t> seen;

RuntimeString joinSix(void* p, int64_t a, int64_t b, void* q, int32_t c, bool flag) {
   RuntimeString s;
   // The factors differ, so swapped or lost arguments change the sum. For p = 1000, a = 5 and c =
   // -1 it is 1000 + 15 - 7 = 1008, and a c that was not sign-extended would show here.
   s.words[0] = reinterpret_cast<uintptr_t>(p) + static_cast<uint64_t>(a) * 3 + static_cast<uint64_t>(c) * 7;
   s.words[1] = reinterpret_cast<uintptr_t>(q) - static_cast<uint64_t>(b) + (flag ? 1 : 0);
   return s;
}
// Five pointers leave one integer register: the string travels on the stack.
void fivePointersAndString(void* a, void* b, void* c, void* d, void* e, RuntimeString s) {
   seen = {reinterpret_cast<uintptr_t>(a), reinterpret_cast<uintptr_t>(b), reinterpret_cast<uintptr_t>(c),
           reinterpret_cast<uintptr_t>(d), reinterpret_cast<uintptr_t>(e), s.words[0], s.words[1]};
}
// The third 16-byte value finds one register left and goes to the stack.
void int32AndThreeValues(int32_t x, data128_t a, data128_t b, data128_t c) {
   seen = {static_cast<uint64_t>(x), a.low, a.high, b.low, b.high, c.low, c.high};
}
// The six integers take the six integer registers, so g has to come from the stack while the
// result goes back in registers. With 1 to 6 and g = {0xF0F0, 0x0F0F} the low half is 21 ^ 0xF0F0
// = 0xF0E5 and the high half 0x0F09.
data128_t sixIntegersAndValue(int64_t a, int64_t b, int64_t c, int64_t d, int64_t e, int64_t f, data128_t g) {
   return {static_cast<uint64_t>(a + b + c + d + e + f) ^ g.low, g.high - static_cast<uint64_t>(f)};
}
data128_t makeValue() { return {0x1122334455667788u, 0x99AABBCCDDEEFF00u}; }
double weigh(double a, double b) { return a * 3.0 - b; }
// Pointers and flags count against the integer registers, doubles against the floating-point ones,
// so the position in the list does not tell the register. The doubles are recorded as their bits
// for an exact comparison.
void floatsAmongIntegers(void* p, double a, double b, bool flag) {
   seen = {reinterpret_cast<uintptr_t>(p), std::bit_cast<uint64_t>(a), std::bit_cast<uint64_t>(b), flag};
}
int16_t negativeDifference(void*, int64_t a, int64_t b) { return static_cast<int16_t>(a - b); }
// The value is widened with its sign: -1 must arrive as 64 set bits. The unsigned twin below gets
// the same 16 bits and must yield 65535.
void takeSigned16(void*, int16_t x) { seen = {static_cast<uint64_t>(static_cast<int64_t>(x))}; }
void takeUnsigned16(void*, uint16_t x) { seen = {x}; }
void takeSigned8(int8_t x) { seen = {static_cast<uint64_t>(static_cast<int64_t>(x))}; }
bool sameByte(uint8_t a, uint8_t b) { return a == b; }
// The first six arguments fill the integer registers and the other ten go to the stack, where
// bytes, a flag, an int32_t and pointers follow each other and each must be found in its own
// place.
void sixteen(void* p1, void* p2, void* p3, void* p4, int32_t i1, void* p5, void* p6, uint8_t b1, uint8_t b2, uint8_t b3,
             uint8_t b4, bool flag, int32_t i2, void* p7, void* p8, void* p9) {
   seen = {reinterpret_cast<uintptr_t>(p1), reinterpret_cast<uintptr_t>(p2), reinterpret_cast<uintptr_t>(p3),
           reinterpret_cast<uintptr_t>(p4), static_cast<uint64_t>(i1), reinterpret_cast<uintptr_t>(p5),
           reinterpret_cast<uintptr_t>(p6), b1, b2, b3, b4, flag, static_cast<uint64_t>(i2),
           reinterpret_cast<uintptr_t>(p7), reinterpret_cast<uintptr_t>(p8), reinterpret_cast<uintptr_t>(p9)};
}

// Makes small numbers into pointers for callees that treat them as numbers and do not follow them.
void* pointer(uintptr_t value) { return reinterpret_cast<void*>(value); }

TEST(VMNativeCallTest, SixteenByteValuesTravelInRegistersOrOnTheStackAsTheCompilerPassesThem) {
   runOnVMThread([] {
      RuntimeString s = callFromVM(&joinSix, pointer(1000), int64_t{5}, int64_t{9}, pointer(2000), int32_t{-1}, true);
      // The same function called directly gives the expected value, so the compiler's own call is
      // the measure for the VM's.
      RuntimeString direct = joinSix(pointer(1000), 5, 9, pointer(2000), -1, true);
      EXPECT_EQ(s.words[0], direct.words[0]);
      EXPECT_EQ(s.words[1], direct.words[1]);

      RuntimeString text("hello, world", 12);
      callFromVM(&fivePointersAndString, pointer(1), pointer(2), pointer(3), pointer(4), pointer(5), text);
      EXPECT_EQ(seen, (std::vector<uint64_t>{1, 2, 3, 4, 5, text.words[0], text.words[1]}));

      callFromVM(&int32AndThreeValues, int32_t{7}, data128_t{1, 2}, data128_t{3, 4}, data128_t{5, 6});
      EXPECT_EQ(seen, (std::vector<uint64_t>{7, 1, 2, 3, 4, 5, 6}));

      data128_t g{0xF0F0, 0x0F0F};
      EXPECT_EQ(callFromVM(&sixIntegersAndValue, int64_t{1}, int64_t{2}, int64_t{3}, int64_t{4}, int64_t{5}, int64_t{6}, g),
                sixIntegersAndValue(1, 2, 3, 4, 5, 6, g));
      EXPECT_EQ(callFromVM(&makeValue), makeValue());
   });
}

TEST(VMNativeCallTest, FloatsIntegersAndNarrowValuesKeepTheirClassesAndSigns) {
   runOnVMThread([] {
      // 2.5 * 3 - 0.25 = 7.25; swapped arguments would give -1.75.
      EXPECT_EQ(callFromVM(&weigh, 2.5, 0.25), 7.25);
      callFromVM(&floatsAmongIntegers, pointer(42), -1.5, 1e300, true);
      EXPECT_EQ(seen, (std::vector<uint64_t>{42, std::bit_cast<uint64_t>(-1.5), std::bit_cast<uint64_t>(1e300), 1}));
      EXPECT_EQ(callFromVM(&negativeDifference, pointer(0), int64_t{3}, int64_t{10}), -7);
      callFromVM(&takeSigned16, pointer(0), int16_t{-1});
      EXPECT_EQ(seen, (std::vector<uint64_t>{~uint64_t{0}}));
      callFromVM(&takeUnsigned16, pointer(0), uint16_t{0xFFFF});
      EXPECT_EQ(seen, (std::vector<uint64_t>{65535}));
      callFromVM(&takeSigned8, int8_t{-128});
      EXPECT_EQ(seen, (std::vector<uint64_t>{static_cast<uint64_t>(int64_t{-128})}));
      // 200 has its top bit set, so the bytes compare equal only if both arrive extended in the
      // same way.
      EXPECT_TRUE(callFromVM(&sameByte, uint8_t{200}, uint8_t{200}));
      EXPECT_FALSE(callFromVM(&sameByte, uint8_t{200}, uint8_t{201}));
      callFromVM(&sixteen, pointer(1), pointer(2), pointer(3), pointer(4), int32_t{5}, pointer(6), pointer(7), uint8_t{8},
                 uint8_t{9}, uint8_t{10}, uint8_t{11}, true, int32_t{-13}, pointer(14), pointer(15), pointer(16));
      // The flag is recorded as 1, and the -13 behind it must keep its sign although it was passed
      // on the stack.
      EXPECT_EQ(seen, (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1, static_cast<uint64_t>(int64_t{-13}), 14, 15, 16}));
   });
}

bool isPositive(int64_t x) { return x > 0; }
uint16_t lowHalf(void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

// The result of a narrow kind overwrites exactly its bytes of slot A.
TEST(VMNativeCallTest, NarrowResultsWriteOnlyTheirWidth) {
   // The field slot is what all 8 bytes of the result slot must hold after the call. A true from
   // isPositive replaces one byte of the set bits, and the low half of 0xABCD1234 replaces two
   // with 0x1234.
   struct Case {
      VMOpcode opcode;
      const void* function;
      uint64_t argument;
      uint64_t slot;
   } cases[] = {
      {*findExternalCallOpcode(CallSignature::of({I1, I64})), reinterpret_cast<const void*>(&isPositive), 5, 0xFFFFFFFFFFFFFF01},
      {*findExternalCallOpcode(CallSignature::of({I16, P})), reinterpret_cast<const void*>(&lowHalf), 0xABCD1234, 0xFFFFFFFFFFFF1234},
   };
   runOnVMThread([&] {
      for (const Case& c : cases) {
         VMCodeObject code;
         uint32_t entry = code.addFunction(48, {{8, 16}});
         // All bits are set before the call, so that an extension of the narrow result into the
         // upper bytes would clear some of them.
         code.append(VMInstruction::withLiteral(VMOpcode::CLoad64, 32, ~uint64_t{0}));
         const uint32_t slots[] = {16};
         appendExternalCall(code, c.opcode, 32, slots, c.function);
         // The return reads the full 8 bytes and not the width of the result, since the untouched
         // bytes are what is checked.
         code.append({VMOpcode::RetI64, 32});
         uint64_t result = 0;
         code.run(entry, &result, &c.argument);
         EXPECT_EQ(result, c.slot) << c.opcode;
      }
   });
}

struct Interval {
   data128_t value;
   data128_t get() const { return value; }
   // Each bound changes a different half: 5 and 7 on {100, 200} give 105 and 193, so exchanged
   // arguments or halves show.
   RuntimeString slice(int64_t from, int64_t to) const {
      RuntimeString s;
      s.words[0] = value.low + static_cast<uint64_t>(from);
      s.words[1] = value.high - static_cast<uint64_t>(to);
      return s;
   }
};

// The entry point of a non-virtual member function (the Itanium member-function pointer's first word).
template <class F>
const void* entryOf(F member) {
   // The struct mirrors the two words of a member-function pointer. The first is a code address
   // for a non-virtual function only; for a virtual one it is not an address and could not be
   // called this way.
   struct {
      uintptr_t pointer;
      ptrdiff_t adjustment;
   } raw;
   static_assert(sizeof(raw) == sizeof(member));
   std::memcpy(&raw, &member, sizeof raw);
   return reinterpret_cast<const void*>(raw.pointer);
}

TEST(VMNativeCallTest, MemberFunctionsReturningSixteenBytesUseTheMemberForm) {
   ir::FunctionInfo get;
   get.name = "get";
   get.resultKind = ir::Type::Data128;
   // With index 1 the msret position follows that of the object, as the expected opcode names
   // below show: p, then msret, then the other parameters.
   get.resultPointerIndex = 1;
   get.parameters = {{"this", ir::Type::Ptr, 0}};
   // The copy keeps the result settings of get, so the two descriptions differ in their parameters
   // alone.
   ir::FunctionInfo slice = get;
   slice.parameters.push_back({"from", ir::Type::Int64, 1});
   slice.parameters.push_back({"to", ir::Type::Int64, 1});
   EXPECT_EQ(getVMOpcodeName(static_cast<uint32_t>(requireExternalCallOpcode(get))), std::string("call_msretpmsret"));
   EXPECT_EQ(getVMOpcodeName(static_cast<uint32_t>(requireExternalCallOpcode(slice))), std::string("call_msretpmsreti64i64"));

   Interval interval{{100, 200}};
   runOnVMThread([&] {
      VMCodeObject code;
      // Three 8-byte fields without padding, so the struct serves as the packed block of both
      // functions. The entry for get has one record and reads just the object's address.
      struct Arguments {
         Interval* object;
         int64_t from;
         int64_t to;
      } arguments{&interval, 5, 7};
      uint32_t getEntry = code.addFunction(64, {{8, 16}});
      const uint32_t getSlots[] = {16};
      appendExternalCall(code, requireExternalCallOpcode(get), 48, getSlots, entryOf(&Interval::get));
      code.append({VMOpcode::RetD128, 48});
      uint32_t sliceEntry = code.addFunction(64, {{8, 16}, {8, 24}, {8, 32}});
      // The slots name the real arguments. The msret position is left out here, and the writer
      // adds it to the list.
      const uint32_t sliceSlots[] = {16, 24, 32};
      // The index of the call instruction is kept so that its operand list can be looked up
      // afterwards.
      uint32_t call = appendExternalCall(code, requireExternalCallOpcode(slice), 48, sliceSlots, entryOf(&Interval::slice));
      code.append({VMOpcode::RetD128, 48});
      // Four list entries, the msret position's 0 among them.
      uint32_t list[4];
      // Operand b of the call is the offset of its list within the globals of the code object.
      std::memcpy(list, code.globals() + code.instructions[call].b, sizeof list);
      EXPECT_EQ((std::vector<uint32_t>(list, list + 4)), (std::vector<uint32_t>{16, 0, 24, 32}));

      data128_t result;
      code.run(getEntry, &result, &arguments);
      EXPECT_EQ(result, (data128_t{100, 200}));
      code.run(sliceEntry, &result, &arguments);
      EXPECT_EQ(result, (data128_t{105, 193}));
   });
}

// The parameter exists to give the function a signature that has a call opcode; its value plays no
// part.
[[noreturn]] void failDivision(int64_t) { RuntimeException::throwDiv0(); }

// The exception leaves the VM frame, and with it the register file, whether on the stack or the heap.
TEST(VMNativeCallTest, AnExceptionOfACalledFunctionReachesTheCallerOfTheVM) {
   runOnVMThread([] {
      // 0 leaves the frame at the 48 bytes that its slots need, and 9 MiB moves the register file
      // to the heap.
      for (uint32_t frameSize : {0u, 9u << 20}) {
         try {
            callWithFrame(frameSize, &failDivision, 1);
            ADD_FAILURE() << "no error";
         } catch (const RuntimeException& error) {
            // 22012 is the SQLSTATE for division by zero. Seeing it here shows that the original
            // error arrived and not another one raised on the way.
            EXPECT_EQ(toString(error.state), "22012");
         }
      }
   });
}

// The VM function square(x) as the Lambda that a run-time function calls back.
struct SquareLambda {
   // The holder points into this object's own code, so the object has to stay alive for as long as
   // anyone may call the Lambda.
   VMCodeObject code;
   LambdaHolder holder;

   SquareLambda() {
      uint32_t square = code.addFunction(32, {{8, 16}});
      code.append({VMOpcode::Mul64, 24, 16, 16});
      code.append({VMOpcode::RetI64, 24});
      // The closure has to be added before its address is taken for the context below.
      code.addClosure(square);
      // The signature lists the result and x. The trailing holder is not part of it, although
      // native callers pass it.
      holder.entry = getLambdaEntryThunk(CallSignature::of({I64, I64}));
      holder.context = &code.closures[0];
   }
};

// A run-time function that takes a Lambda and calls it as native code calls any Lambda.
int64_t sumOfCalls(const LambdaHolder* lambda, int64_t n) {
   // The entry is read once, ahead of the loop, so a replacement made while the loop runs would
   // not be noticed. The holder is passed as the last argument because the thunk finds its VM
   // function through it.
   auto entry = reinterpret_cast<int64_t (*)(int64_t, const LambdaHolder*)>(const_cast<void*>(lambda->entry.load()));
   int64_t sum = 0;
   for (int64_t i = 1; i <= n; ++i) sum += entry(i, lambda);
   return sum;
}

TEST(VMNativeCallTest, RunTimeFunctionsCallVMFunctionsBackThroughTheirHolders) {
   SquareLambda square;
   runOnVMThread([&] {
      // 1 + 4 + 9 + 16 = 30.
      EXPECT_EQ(sumOfCalls(&square.holder, 4), 30);
      // VM code -> run-time function -> VM code.
      EXPECT_EQ(callFromVM(&sumOfCalls, static_cast<const LambdaHolder*>(&square.holder), int64_t{10}), 385);
   });
}

// It has the native type of the thunk, trailing holder included, so it can take the thunk's place
// in the holder.
int64_t tripleNatively(int64_t x, const LambdaHolder*) { return 3 * x; }

TEST(VMNativeCallTest, ALambdaCallUsesTheEntryTheHolderHasAtTheTimeOfTheCall) {
   SquareLambda square;
   VMCodeObject code;
   // The holder's address goes to slot 16 and x to slot 24, in the order of the fields of the
   // struct below.
   uint32_t caller = code.addFunction(48, {{8, 16}, {8, 24}});
   const uint32_t slots[] = {24};
   appendLambdaCall(code, requireLambdaCallOpcode(CallSignature::of({I64, I64})), 32, slots, 16);
   code.append({VMOpcode::RetI64, 32});
   struct {
      const LambdaHolder* lambda;
      int64_t x;
   } arguments{&square.holder, 6};
   runOnVMThread([&] {
      int64_t result = 0;
      code.run(caller, &result, &arguments);
      EXPECT_EQ(result, 36);
      // The VM code stays as it is and just the holder changes. The second run must therefore give
      // 3 * 6 = 18, where an entry remembered from the first run would give 36 again.
      square.holder.entry.exchange(reinterpret_cast<const void*>(&tripleNatively));
      code.run(caller, &result, &arguments);
      EXPECT_EQ(result, 18);
   });
}

void failThroughVM(const LambdaHolder* lambda) {
   // A signature without arguments leaves the holder as the sole parameter.
   reinterpret_cast<void (*)(const LambdaHolder*)>(const_cast<void*>(lambda->entry.load()))(lambda);
}

TEST(VMNativeCallTest, AnExceptionInsideAVMFunctionReachesTheNativeCallerOfItsThunk) {
   VMCodeObject code;
   uint32_t failing = code.addFunction(32, {});
   // Slot 16 supplies the int64_t that the signature of the call below demands.
   code.append(VMInstruction::withLiteral(VMOpcode::CLoad64, 16, 1));
   const uint32_t slots[] = {16};
   appendExternalCall(code, *findExternalCallOpcode(CallSignature::of({V, I64})), 0, slots,
                      reinterpret_cast<const void*>(&failDivision));
   code.append({VMOpcode::RetVoid});
   code.addClosure(failing);
   LambdaHolder holder;
   // The holder lets native code enter the function, so the error has to pass two borders: from
   // failDivision into the VM, and from the VM through the thunk to failThroughVM and on to the
   // catch.
   holder.entry = getLambdaEntryThunk(CallSignature::of({V}));
   holder.context = &code.closures[0];
   runOnVMThread([&] {
      try {
         failThroughVM(&holder);
         ADD_FAILURE() << "no error";
      } catch (const RuntimeException& error) {
         EXPECT_EQ(toString(error.state), "22012");
      }
   });
}

TEST(VMNativeCallTest, ThreadsCallingOneHolderGetTheirOwnResults) {
   // One code object, closure and holder serve all threads, which read them and do not change
   // them.
   SquareLambda square;
   // The vector has its full size before the threads start, so each writes its own element and
   // nothing is reallocated meanwhile.
   std::vector<int64_t> sums(4);
   {
      // The destructor of a jthread joins, so the end of this block guarantees that all sums are
      // written before they are read.
      std::vector<std::jthread> threads;
      for (size_t t = 0; t < sums.size(); ++t)
         threads.emplace_back([&, t] { runOnVMThread([&] { sums[t] = sumOfCalls(&square.holder, 100 + static_cast<int64_t>(t)); }); });
   }
   for (size_t t = 0; t < sums.size(); ++t) {
      int64_t n = 100 + static_cast<int64_t>(t);
      // The closed form for the sum of the squares of 1 to n; for n = 100 it is 338350. Each
      // thread has another n, so results that went to the wrong thread would show.
      EXPECT_EQ(sums[t], n * (n + 1) * (2 * n + 1) / 6);
   }
}

}
}
