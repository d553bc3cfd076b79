// The PostgreSQL binary input functions of the value run-times by type tag, shared by the types'
// code-generation logic and by the run-times of composite values that read their elements.
#pragma once

#include "rts/runtime/common/ValueInput.hpp"

namespace norda {

// Null when the tag has no PostgreSQL binary input.
InputFunction findPGBinaryInput(TypeTag tag);

}
