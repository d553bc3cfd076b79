// The 64-bit tuple id of a table: the partition number in its top bits (the database's partition-bit count)
// and the row within the partition in the others, as generated code combines and splits it.
#pragma once

#include "cts/codegen/builder/CodeGen.hpp"

#include <cstdint>
#include <utility>

namespace norda::codegen {

// (partition number << (64 - bits)) | row; the row itself for 0 bits. The partition number is 32-bit.
values::RawValue encodeTupleId(CodeGen& codegen, uint32_t partitionBits, values::RawValue partitionNumber, values::RawValue row);
// The 32-bit partition number and the 64-bit row; for 0 bits the constant 0 and the tuple id, emitting nothing.
std::pair<values::RawValue, values::RawValue> decodeTupleId(CodeGen& codegen, uint32_t partitionBits, values::RawValue tupleId);

}
