// The conversion of a key to the type it is stored and compared in, shared by the hash join translators and the keyed
// attributes of stored tuples: a cast that fails for a value the type cannot hold, and for a key type without NULL a
// NULL that fails as well.
#pragma once

#include "cts/codegen/builder/SqlValue.hpp"

namespace norda::codegen {

// The value in the key's type; ORs the condition (Int1) under which the conversion failed into failed (None: none
// so far), leaving failed None when no conversion can fail. 0A000 for key types no conversion connects.
SqlValue convertJoinKey(CodeGen& codegen, const SqlValue& value, const Type& keyType, ir::IRValue& failed);

}
