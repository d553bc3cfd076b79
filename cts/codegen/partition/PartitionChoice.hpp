// The partition a tuple of a table with a partition key lives in, and the loop over every partition, as
// generated code computes them: inserts, scans and foreign-key probes must agree on both.
#pragma once

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/SqlValue.hpp"

#include <cstdint>
#include <functional>

namespace norda::codegen {

// The emitted 32-bit partition of a partition-key value: its hash (byte-wise, the default method, the type taken
// as nullable whatever the value's) truncated to 32 bits, unsigned modulo the partition count; the constant 0 for
// a database without partitions.
values::RawValue emitPartitionOfKey(CodeGen& codegen, const SqlValue& key, uint32_t partitionCount);

// Emits the loop "partitions" over the 32-bit "partitionNo" from 0 to the count - 1, calling body with it and
// the block "loopDone" that leaves the loop; nothing for a count of 0. The body leaves its block open.
void emitPartitionLoop(CodeGen& codegen, uint32_t partitionCount,
                       const std::function<void(values::RawValue partitionNo, ir::BlockId loopDone)>& body);

}
