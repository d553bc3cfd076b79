// The logic of the byte-string type bytea: its cast from the string types (the hex or escape text
// form), its byte-wise comparison, and its functions (lengths, md5, trim, ||, encode and decode,
// bit and byte access, substring and position), each a call of the byte-string run time.
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"

namespace norda::codegen {

class Bytea final : public TypeLogic {
   public:
   // Builds the object and installs it as the logic of bytea; the unit's static initialiser calls it
   // before main.
   static void initialize();
   // The cast of a byte string into the string types: its text in the session's bytea_output form.
   static const CastLogic& textCast();
   // The bits of a byte string or a text, eight a byte: a value of 2^28 bytes or more has more bits than an
   // integer holds (22003).
   static ir::IRValue bitsOf(CodeGen& codegen, ir::IRValue value);

   private:
   using TypeLogic::TypeLogic;
};

}
