// The 128-bit code of a native call signature: up to 32 four-bit type codes, the result first,
// with its printed and mnemonic text forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace norda::codegen {

// The type codes of a signature. The enumerators double as the kinds of the generated signature
// table, so their spelling is that of the table's generator.
enum class CallTypeCode : uint8_t {
   End = 0,
   I1 = 1,
   I8 = 2,
   S8 = 3,
   I16 = 4,
   S16 = 5,
   I32 = 6,
   I64 = 7,
   I128 = 8,
   D128 = 9,
   P = 10,
   F64 = 11,
   Unknown = 12,
   V = 13,
   MsRet = 14,
   Unused = 15,
};

// The text of a code in printed signatures and opcode mnemonics; empty for End and Unused.
std::string_view getCallTypeCodeText(CallTypeCode code) noexcept;

struct CallSignature {
   static constexpr uint32_t maxPositions = 32;

   // Position j < 16 in bits 4j..4j+3 of low, position 16 <= j < 32 in the same bits of high.
   uint64_t low = 0;
   uint64_t high = 0;

   // The codes in position order, the result first; positions from 32 on are dropped.
   static constexpr CallSignature of(std::initializer_list<CallTypeCode> codes) {
      CallSignature signature;
      uint32_t position = 0;
      for (CallTypeCode code : codes) signature.set(position++, code);
      return signature;
   }

   constexpr void set(uint32_t position, CallTypeCode code) {
      if (position >= maxPositions) return;
      uint64_t bits = static_cast<uint64_t>(code) << (4 * (position % 16));
      if (position < 16)
         low |= bits;
      else
         high |= bits;
   }
   constexpr CallTypeCode at(uint32_t position) const {
      if (position >= maxPositions) return CallTypeCode::End;
      uint64_t word = position < 16 ? low : high;
      return static_cast<CallTypeCode>((word >> (4 * (position % 16))) & 15);
   }

   friend constexpr bool operator==(const CallSignature&, const CallSignature&) = default;
};

struct CallSignatureHash {
   size_t operator()(const CallSignature& signature) const noexcept { return signature.low ^ (signature.high << 1); }
};

// The prefix, "(", the texts of the codes up to the first End joined by ",", ")": C(i64,p,i32).
std::string printSignature(CallSignature signature, std::string_view prefix);
// The texts of the codes run together, result first: "i1i8i8" for the codes 1, 2, 2.
std::string getSignatureMnemonic(CallSignature signature);

}
