// The output functions of the value run-times by type tag and format, shared by the types'
// code-generation logic and by the run-times of composite values that print their elements.
#pragma once

#include "rts/runtime/common/ValueOutput.hpp"

namespace norda {

enum class ValueOutputFormat : uint8_t { Text = 0, PGBinary = 1, Binary = 2 };

// Null when the tag has no output function for the format.
OutputFunction findValueOutput(TypeTag tag, ValueOutputFormat format);

}
