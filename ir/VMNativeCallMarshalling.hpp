// How values of each signature kind move between the VM's slots and native C++ calls. Native
// calls go through C++ function pointers of the exact types, so the compiler applies the platform
// convention (System V x86-64): 16-byte values by value in two integer registers or on the stack,
// returned in RAX:RDX, and narrow integers extended by their signedness.
#pragma once

#include "infra/util/Data128.hpp"
#include "ir/CallSignature.hpp"
#include "ir/VMNativeCall.hpp"
#include "ir/VMSemantics.hpp"
#include "rts/runtime/query/Lambda.hpp"

#include <atomic>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

namespace norda::codegen::vm {

// The C++ type of a kind and the bytes it occupies in a slot and in a packed argument block.
template <CallTypeCode Code>
struct NativeKind;
template <class T, uint32_t Bytes>
struct NativeKindOf {
   using Type = T;
   static constexpr uint32_t bytes = Bytes;
};
template <> struct NativeKind<CallTypeCode::I1> : NativeKindOf<bool, 1> {};
template <> struct NativeKind<CallTypeCode::I8> : NativeKindOf<uint8_t, 1> {};
template <> struct NativeKind<CallTypeCode::S8> : NativeKindOf<int8_t, 1> {};
template <> struct NativeKind<CallTypeCode::I16> : NativeKindOf<uint16_t, 2> {};
template <> struct NativeKind<CallTypeCode::S16> : NativeKindOf<int16_t, 2> {};
template <> struct NativeKind<CallTypeCode::I32> : NativeKindOf<uint32_t, 4> {};
template <> struct NativeKind<CallTypeCode::I64> : NativeKindOf<uint64_t, 8> {};
template <> struct NativeKind<CallTypeCode::P> : NativeKindOf<void*, 8> {};
template <> struct NativeKind<CallTypeCode::F64> : NativeKindOf<double, 8> {};
template <> struct NativeKind<CallTypeCode::D128> : NativeKindOf<data128_t, 16> {};
// A member function's 16-byte result: returned by value like any 16-byte value.
template <> struct NativeKind<CallTypeCode::MsRet> : NativeKindOf<data128_t, 16> {};
template <> struct NativeKind<CallTypeCode::V> : NativeKindOf<void, 0> {};

template <CallTypeCode Code>
using NativeType = typename NativeKind<Code>::Type;

template <CallTypeCode Code>
inline NativeType<Code> loadNative(const uint8_t* at) {
   if constexpr (Code == CallTypeCode::I1)
      return loadValue<uint8_t>(at) != 0;
   else
      return loadValue<NativeType<Code>>(at);
}
template <CallTypeCode Code>
inline void storeNative(uint8_t* at, NativeType<Code> value) {
   if constexpr (Code == CallTypeCode::I1)
      storeValue<uint8_t>(at, value ? 1 : 0);
   else
      storeValue<NativeType<Code>>(at, value);
}

template <class Result, class Tuple>
struct FunctionPointerOf;
template <class Result, class... Parameters>
struct FunctionPointerOf<Result, std::tuple<Parameters...>> {
   using Type = Result (*)(Parameters...);
};

template <CallTypeCode Result, CallTypeCode... Arguments>
struct NativeCallLayout {
   static constexpr CallTypeCode codes[] = {Arguments..., CallTypeCode::End};
   static constexpr bool hasResult = Result != CallTypeCode::V;
   static constexpr uint32_t valueCount = hasResult + (0 + ... + (Arguments != CallTypeCode::MsRet));
   // Three or more values: the argument slots are in an operand list at the free operand.
   static constexpr bool listed = valueCount > 2;

   // The operand (0 = A, 1 = B) of argument i in the direct form: after the result, counting
   // only the arguments that have a slot.
   static constexpr uint32_t directOperand(size_t i) {
      uint32_t operand = hasResult;
      for (size_t k = 0; k < i; ++k) operand += codes[k] != CallTypeCode::MsRet;
      return operand;
   }

   template <size_t I>
   static uint32_t slotOf(const VMInstruction& instruction, const uint8_t* globals) {
      if constexpr (listed) {
         uint32_t list = hasResult ? instruction.b : instruction.a;
         return loadValue<uint32_t>(globals + list + 4 * I);
      } else {
         return directOperand(I) == 0 ? instruction.a : instruction.b;
      }
   }

   // The native argument of position I: none at the msret position, whose result pointer the
   // platform convention does not pass.
   template <size_t I>
   static auto argument(const VMInstruction& instruction, uint8_t* registers, const uint8_t* globals) {
      constexpr CallTypeCode code = codes[I];
      if constexpr (code == CallTypeCode::MsRet)
         return std::tuple<>();
      else
         return std::tuple<NativeType<code>>(loadNative<code>(registers + slotOf<I>(instruction, globals)));
   }
};

template <VMCallFamily Family, CallTypeCode Result, CallTypeCode... Arguments>
void NativeCall<Family, Result, Arguments...>::execute(const VMInstruction& instruction, uint8_t* registers,
                                                       const uint8_t* globals) {
   using Layout = NativeCallLayout<Result, Arguments...>;
   static_assert(Family == VMCallFamily::Call || Result != CallTypeCode::MsRet);
   const void* callee;
   const void* trailing;
   if constexpr (Family == VMCallFamily::Call) {
      callee = reinterpret_cast<const void*>(instruction.literal());
      trailing = nullptr;
   } else {
      const auto* holder = loadValue<const LambdaHolder*>(registers + instruction.c);
      callee = holder->entry.load(std::memory_order_acquire);
      trailing = holder;
   }
   auto arguments = [&]<size_t... I>(std::index_sequence<I...>) {
      return std::tuple_cat(Layout::template argument<I>(instruction, registers, globals)..., std::tuple<const void*>(trailing));
   }(std::make_index_sequence<sizeof...(Arguments)>());
   using Function = typename FunctionPointerOf<NativeType<Result>, decltype(arguments)>::Type;
   auto function = reinterpret_cast<Function>(const_cast<void*>(callee));
   if constexpr (Layout::hasResult)
      storeNative<Result>(registers + instruction.a, std::apply(function, arguments));
   else
      std::apply(function, arguments);
}

// The entry thunk of a Lambda signature: the native function that native code calls through a
// holder whose context is a VMClosure. It packs its arguments back to back, each in its own
// width, and runs the closure's function; the result comes back natively.
template <CallTypeCode Result, CallTypeCode... Arguments>
struct EntryThunk {
   static_assert(((Arguments != CallTypeCode::MsRet && Arguments != CallTypeCode::V) && ...));
   static constexpr uint32_t blockSize = (0 + ... + NativeKind<Arguments>::bytes);

   static NativeType<Result> enter(NativeType<Arguments>... arguments, const LambdaHolder* holder) {
      // An empty block still has a valid address.
      alignas(16) uint8_t block[blockSize ? blockSize : 1];
      if constexpr (blockSize == 0) block[0] = 0;
      [[maybe_unused]] uint32_t offset = 0;
      ((storeNative<Arguments>(block + offset, arguments), offset += NativeKind<Arguments>::bytes), ...);
      const auto* closure = static_cast<const VMClosure*>(holder->context.load(std::memory_order_acquire));
      if constexpr (Result == CallTypeCode::V) {
         closure->code->run(closure->function, nullptr, block);
      } else {
         alignas(16) uint8_t result[16];
         closure->code->run(closure->function, result, block);
         return loadNative<Result>(result);
      }
   }
};

}
