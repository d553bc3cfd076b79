// Dominance between the blocks of a function whose code is still being generated.
#pragma once

#include "ir/IRContainer.hpp"

namespace norda::codegen::ir {

// Whether every path from the entry of the block's function to the block, over the branches emitted so far, passes
// the dominator; true for the block itself, false for blocks of different functions and for another block no branch
// reaches yet, which may get predecessors of any kind later.
bool dominates(const IRContainer& unit, BlockId dominator, BlockId block);

}
