// The text forms of native call signatures.
#include "ir/CallSignature.hpp"

namespace norda::codegen {

// Turns a packed signature into text, punctuated or run together as a mnemonic. Both printers walk
// the positions from the result on, stop at the first End and take each code's text from the table
// here, indexed by the enumerator's value.
std::string_view getCallTypeCodeText(CallTypeCode code) noexcept {
   static constexpr std::string_view texts[16] = {"",    "i1", "i8", "s8", "i16", "s16", "i32", "i64",
                                                  "i128", "d128", "p", "f64", "?", "v",   "msret", ""};
   // The mask keeps the index inside the 16 entries.
   return texts[static_cast<uint8_t>(code) & 15];
}

std::string printSignature(CallSignature signature, std::string_view prefix) {
   std::string text(prefix);
   text += '(';
   for (uint32_t position = 0; position < CallSignature::maxPositions; ++position) {
      CallTypeCode code = signature.at(position);
      // An empty signature has End at position 0 and prints as the prefix and "()".
      if (code == CallTypeCode::End) break;
      if (position) text += ',';
      text += getCallTypeCodeText(code);
   }
   text += ')';
   return text;
}

std::string getSignatureMnemonic(CallSignature signature) {
   std::string text;
   for (uint32_t position = 0; position < CallSignature::maxPositions; ++position) {
      CallTypeCode code = signature.at(position);
      if (code == CallTypeCode::End) break;
      text += getCallTypeCodeText(code);
   }
   return text;
}

}
