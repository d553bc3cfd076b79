// The checks of a unit's IR that every backend relies on: each block ends in its one terminator, branches stay in
// their function, every value is defined where it is used (in its own function, before its use in the block or
// in a block that dominates the use; a phi's entry at the end of its predecessor) and operands have the kinds
// their instructions take.
#pragma once

#include "ir/IRContainer.hpp"

#include <string_view>

namespace norda::codegen::ir {

// Throws XX000 naming the step that made the IR (such as "generation"), the function, the block and the fault of
// the first invalid instruction.
void verify(const IRContainer& unit, std::string_view step);

// The verification of the pipeline: after each step in builds with assertions (the test builds), none otherwise.
inline void verifyWhenAsserting([[maybe_unused]] const IRContainer& unit, [[maybe_unused]] std::string_view step) {
#ifndef NDEBUG
   verify(unit, step);
#endif
}

}
