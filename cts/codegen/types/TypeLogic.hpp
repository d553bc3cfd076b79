// The per-type logic of SQL types: for now the storage class and the input and output functions of each type's values.
#pragma once

#include "cts/codegen/types/Type.hpp"
#include "rts/runtime/ValueInput.hpp"
#include "rts/runtime/ValueOutput.hpp"

namespace norda::codegen {

class TypeLogic {
   public:
   enum class OutputFormat : uint8_t { Text = 0, PGBinary = 1, Binary = 2 };

   // The logic of the type's tag; tags without logic give one whose outputs are all null.
   static const TypeLogic& get(TypeTag tag);

   // Null when the type has no output function for the format.
   OutputFunction getOutput(OutputFormat format) const { return outputs[static_cast<unsigned>(format)]; }
   // Null when the type cannot be read from that binary form.
   InputFunction getInputPGBinaryFunction() const { return inputs[0]; }
   InputFunction getInputBinaryFunction() const { return inputs[1]; }
   // How input functions return a value of the tag: 1 one byte, 2 a 2-byte integer, 3 and 4 a
   // 4-byte integer, 5 and 6 an 8-byte integer, 7 a double, 8 a string, 9 16 bytes; 0 none.
   static uint8_t getStorageClass(TypeTag tag) { return static_cast<uint8_t>(Type(tag, false).getBasicType()); }

   OutputFunction outputs[3] = {nullptr, nullptr, nullptr};
   // PostgreSQL binary, then the engine's own binary form.
   InputFunction inputs[2] = {nullptr, nullptr};
};

}
