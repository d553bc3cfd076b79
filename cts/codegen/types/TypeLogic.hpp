// The per-type logic of SQL types: for now the output functions of each type's values.
#pragma once

#include "cts/codegen/types/Type.hpp"
#include "rts/runtime/ValueOutput.hpp"

namespace norda::codegen {

class TypeLogic {
   public:
   enum class OutputFormat : uint8_t { Text = 0, PGBinary = 1, Binary = 2 };

   // The logic of the type's tag; tags without logic give one whose outputs are all null.
   static const TypeLogic& get(TypeTag tag);

   // Null when the type has no output function for the format.
   OutputFunction getOutput(OutputFormat format) const { return outputs[static_cast<unsigned>(format)]; }

   OutputFunction outputs[3] = {nullptr, nullptr, nullptr};
};

}
