// Every native-call opcode and every entry thunk of the signature table, run on distinct values of
// every position: call_ opcodes against a native probe of the signature, and each Lambda signature
// from native code into the VM through its thunk and from VM code through lambda_call_ and the thunk
// back into the VM.
#include "ir/TrampolineRegistry.hpp"
#include "ir/VMNativeCallMarshalling.hpp"
#include "ir/VMNativeCallWriter.hpp"
#include "test/ir/VMTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace norda::codegen::vm {
namespace {

using enum CallTypeCode;

// Position i of a signature gets a value whose every byte tells it apart from its neighbours.
template <CallTypeCode Code>
NativeType<Code> sampleOf(uint32_t i) {
   // Booleans alternate, false at even positions. The integers step down by 0x10, so a byte takes
   // 0xFF, 0xEF, 0xDF and so on and has sixteen different values before it repeats. The doubles
   // are exact in binary and can be compared byte by byte.
   if constexpr (Code == I1)
      return i % 2 == 1;
   else if constexpr (Code == P)
      return reinterpret_cast<void*>(uintptr_t{0xA5A5000000001000} + i);
   else if constexpr (Code == F64)
      return -0.25 - i;
   else if constexpr (Code == D128)
      return data128_t{0x8000000000000000u | i, 0xFEDCBA9876543210u - i};
   else
      // The top bit set, so that a wrong extension shows.
      return static_cast<NativeType<Code>>(~uint64_t{0} - 0x10 * i);
}

// All sixteen bytes differ, and a narrow result is compared with the leading ones. The first byte
// is 1, so that the pattern read as a bool is a valid true.
alignas(16) constexpr uint8_t resultPattern[16] = {0x01, 0x83, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                                   0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
// Seventeen positions of 16 bytes each, whatever the width of the argument. The buffer is
// thread-local, so a callee has to run on the same thread as the comparison.
thread_local uint8_t captured[16 * 17];
thread_local const void* capturedTrailing;

// Slots 0 and 8 are the constants, and the Lambda check keeps an address in slot 16. The step of
// 16 lets an argument of any kind fit: position 0 is at 32, position 2 at 64.
constexpr uint32_t argumentSlot(uint32_t i) { return 32 + 16 * i; }

// The signed and unsigned 16-bit codes share an opcode because a return just copies bytes. A code
// without a case, V among them, gets RetVoid and leaves the result untouched, so a new result kind
// needs its case here.
VMOpcode returnOf(CallTypeCode code) {
   switch (code) {
      case I1: return VMOpcode::RetI1;
      case I8: return VMOpcode::RetI8;
      case I16:
      case S16: return VMOpcode::RetI16;
      case I32: return VMOpcode::RetI32;
      case I64: return VMOpcode::RetI64;
      case P: return VMOpcode::RetP;
      case F64: return VMOpcode::RetF64;
      case D128:
      case MsRet: return VMOpcode::RetD128;
      default: return VMOpcode::RetVoid;
   }
}

VMOpcode storeOf(uint32_t bytes) {
   switch (bytes) {
      case 1: return VMOpcode::Store8;
      case 2: return VMOpcode::Store16;
      case 4: return VMOpcode::Store32;
      case 8: return VMOpcode::Store64;
      default: return VMOpcode::Store128;
   }
}

template <CallTypeCode Result, CallTypeCode... Arguments>
struct Signature {
   static constexpr uint32_t count = sizeof...(Arguments);
   // The result follows the last argument. With two arguments at 32 and 48 it is at 64, and the
   // frame ends at 80.
   static constexpr uint32_t resultSlot = argumentSlot(count);
   static constexpr uint32_t frameSize = argumentSlot(count + 1);

   // The values of the positions, as the callee should see them, one per 16 bytes.
   static std::vector<uint8_t> expected() {
      // Unused bytes stay 0. The fold over the comma operator runs from left to right, which keeps
      // i in step with the position.
      std::vector<uint8_t> bytes(16 * 17);
      [[maybe_unused]] uint32_t i = 0;
      ((storeNative<Arguments>(bytes.data() + 16 * i, sampleOf<Arguments>(i)), ++i), ...);
      return bytes;
   }
   static std::vector<uint32_t> argumentSlots() {
      std::vector<uint32_t> slots;
      for (uint32_t i = 0; i < count; ++i) slots.push_back(argumentSlot(i));
      return slots;
   }
   // The argument records of a function taking the signature's arguments, after `leading` of its own.
   static std::vector<VMArgument> argumentRecords(std::vector<VMArgument> leading = {}) {
      // Records already in leading stay in front, so their bytes must come first in the argument
      // block too.
      [[maybe_unused]] uint32_t i = 0;
      (leading.push_back({NativeKind<Arguments>::bytes, argumentSlot(i++)}), ...);
      return leading;
   }
   static std::vector<uint8_t> argumentBlock(std::vector<uint8_t> leading = {}) {
      [[maybe_unused]] uint32_t i = 0;
      // The code arrives as a type because a function parameter could not serve as a template
      // argument. Just the bytes of the kind are appended, so the block has no padding: a 1-byte
      // and an 8-byte argument take 9 bytes.
      [[maybe_unused]] auto append = [&](auto code, auto value) {
         uint8_t bytes[16];
         storeNative<decltype(code)::value>(bytes, value);
         leading.insert(leading.end(), bytes, bytes + NativeKind<decltype(code)::value>::bytes);
      };
      (append(std::integral_constant<CallTypeCode, Arguments>(), sampleOf<Arguments>(i++)), ...);
      return leading;
   }
   // Each position is compared over the width of its kind, since the stores of a VM callee write
   // no more than that.
   static bool capturedAsExpected() {
      std::vector<uint8_t> want = expected();
      [[maybe_unused]] uint32_t i = 0;
      bool same = true;
      ((same = same && std::memcmp(captured + 16 * i, want.data() + 16 * i, NativeKind<Arguments>::bytes) == 0, ++i), ...);
      return same;
   }
   static bool resultAsExpected(const uint8_t* result) {
      return Result == V || std::memcmp(result, resultPattern, NativeKind<Result>::bytes) == 0;
   }
};

// The native callee of a call_ signature: records its arguments and returns the pattern.
template <CallTypeCode Result, CallTypeCode... Arguments>
struct Probe {
   static NativeType<Result> call(NativeType<Arguments>... arguments, const void* trailing) {
      [[maybe_unused]] uint32_t i = 0;
      ((storeNative<Arguments>(captured + 16 * i, arguments), ++i), ...);
      capturedTrailing = trailing;
      if constexpr (Result != V) return loadNative<Result>(resultPattern);
   }
};

template <CallTypeCode Result, CallTypeCode... Arguments>
std::string checkExternalCall(uint32_t opcode) {
   // Signatures with an MsRet argument count as passed here; the constexpr branch also keeps Probe
   // from being instantiated for them.
   if constexpr (((Arguments == MsRet) || ...)) {
      return "";  // The member-function form is run against real member functions elsewhere.
   } else {
      using S = Signature<Result, Arguments...>;
      VMCodeObject code;
      uint32_t function = code.addFunction(S::frameSize, S::argumentRecords());
      std::vector<uint32_t> slots = S::argumentSlots();
      appendExternalCall(code, static_cast<VMOpcode>(opcode), S::resultSlot, slots, reinterpret_cast<const void*>(&Probe<Result, Arguments...>::call));
      code.append({returnOf(Result), S::resultSlot});
      // The buffer is shared by all entries of the run, so values left by the previous signature
      // could otherwise pass for this one's.
      std::memset(captured, 0, sizeof captured);
      // Its own address is a value other than null, so a null found after the call must have been
      // passed to the probe.
      capturedTrailing = &capturedTrailing;
      alignas(16) uint8_t result[16] = {};
      std::vector<uint8_t> block = S::argumentBlock();
      code.run(function, result, block.data());
      if (!S::capturedAsExpected()) return "arguments differ";
      if (capturedTrailing != nullptr) return "trailing argument not null";
      if (!S::resultAsExpected(result)) return "result differs";
      return "";
   }
}

// B stores its arguments where captured is and returns the pattern; A calls B through a Lambda.
template <CallTypeCode Result, CallTypeCode... Arguments>
std::string checkLambdaCall(uint32_t opcode) {
   using S = Signature<Result, Arguments...>;
   VMCodeObject code;
   uint32_t callee = code.addFunction(S::frameSize, S::argumentRecords());
   // The address of this thread's buffer becomes a literal in the code, so the callee must run on
   // the thread that built it.
   code.append(VMInstruction::withLiteral(VMOpcode::CLoad64, 16, reinterpret_cast<uintptr_t>(captured)));
   // Each store takes the slot of the address, the slot of the value and a byte offset: position 2
   // is read from slot 64 and written at offset 32, where the probe would put it.
   [[maybe_unused]] uint32_t i = 0;
   ((code.append({storeOf(NativeKind<Arguments>::bytes), 16, argumentSlot(i), 16 * i}), ++i), ...);
   // A literal holds 8 bytes, so the pattern is loaded in two halves. The return then takes as
   // many bytes as its kind has.
   code.append(VMInstruction::withLiteral(VMOpcode::CLoad64, S::resultSlot, loadValue<uint64_t>(resultPattern)));
   code.append(VMInstruction::withLiteral(VMOpcode::CLoad64, S::resultSlot + 8, loadValue<uint64_t>(resultPattern + 8)));
   code.append({returnOf(Result), S::resultSlot});

   // The caller takes the holder's address as an extra first argument in slot 16, which the lambda
   // call below names as its last operand.
   uint32_t caller = code.addFunction(S::frameSize, S::argumentRecords({{8, 16}}));
   appendLambdaCall(code, static_cast<VMOpcode>(opcode), S::resultSlot, S::argumentSlots(), 16);
   code.append({returnOf(Result), S::resultSlot});

   code.addClosure(callee);
   LambdaHolder holder;
   // The thunk is chosen by the signature alone. Which VM function runs is decided by the holder
   // that each call passes as its trailing argument, and the holder points into code, which must
   // outlive the calls.
   holder.entry = getLambdaEntryThunk(getNativeCallSignature(static_cast<VMOpcode>(opcode)));
   holder.context = &code.closures[0];

   // Native code calls the thunk.
   std::memset(captured, 0, sizeof captured);
   using Thunk = NativeType<Result> (*)(NativeType<Arguments>..., const LambdaHolder*);
   auto thunk = reinterpret_cast<Thunk>(const_cast<void*>(holder.entry.load()));
   alignas(16) uint8_t result[16] = {};
   // The positions come from an index sequence and not from a counter, because C++ leaves the
   // order in which function arguments are evaluated open.
   auto callThunk = [&]<size_t... I>(std::index_sequence<I...>) { return thunk(sampleOf<Arguments>(I)..., &holder); };
   if constexpr (Result == V)
      callThunk(std::make_index_sequence<sizeof...(Arguments)>());
   else
      storeNative<Result>(result, callThunk(std::make_index_sequence<sizeof...(Arguments)>()));
   if (!S::capturedAsExpected()) return "arguments through the thunk differ";
   if (!S::resultAsExpected(result)) return "result through the thunk differs";

   // VM code calls it through lambda_call_.
   std::memset(captured, 0, sizeof captured);
   // Both buffers still hold the right values from the native call, which would hide a lambda call
   // that did nothing.
   std::memset(result, 0, sizeof result);
   const LambdaHolder* lambda = &holder;
   // The holder's address fills the first 8 bytes of the block, matching the caller's first
   // record.
   std::vector<uint8_t> leading(8);
   std::memcpy(leading.data(), &lambda, 8);
   std::vector<uint8_t> block = S::argumentBlock(leading);
   code.run(caller, result, block.data());
   if (!S::capturedAsExpected()) return "arguments through lambda_call differ";
   if (!S::resultAsExpected(result)) return "result through lambda_call differs";
   return "";
}

template <VMCallFamily Family, CallTypeCode Result, CallTypeCode... Arguments>
std::string check(uint32_t opcode) {
   if constexpr (Family == VMCallFamily::Call)
      return checkExternalCall<Result, Arguments...>(opcode);
   else
      return checkLambdaCall<Result, Arguments...>(opcode);
}

// One row of the table: the opcode and the check instantiated for its signature, behind a plain
// function pointer so that rows of different types fit in one array.
struct Entry {
   uint32_t opcode;
   std::string (*check)(uint32_t);
};

// The included table expands to one initializer for each of its rows, so a new signature is
// checked without any change to this array.
const Entry entries[] = {
#define NORDA_VM_NATIVE_CALL(opcode, family, signature, ...) {opcode, &check<VMCallFamily::family, __VA_ARGS__>},
#include "ir/VMCallSignatures.inc"
#undef NORDA_VM_NATIVE_CALL
};

TEST(VMNativeCallSignaturesTest, EveryOpcodeAndThunkPassesEveryPositionAndTheResult) {
   // The count is fixed so that rows cannot vanish from the table unnoticed; adding or removing
   // one means changing it here.
   EXPECT_EQ(std::size(entries), 980u);
   test::runOnVMThread([] {
      for (const Entry& entry : entries) {
         // The text names the stage that failed, and an empty one means success. The expectation
         // does not stop the loop, so one run reports all failing opcodes.
         std::string failure = entry.check(entry.opcode);
         EXPECT_EQ(failure, "") << getVMOpcodeName(entry.opcode);
      }
   });
}

}
}
