// The loop over the rows of one chunk that a partition's run-time scan returned as column arrays, shared by the
// layouts whose scans hand their rows over in chunks.
#pragma once

#include "cts/codegen/builder/CodeGen.hpp"

#include <cstdint>
#include <functional>
#include <span>

namespace norda::codegen {

class ScanAccess;
class TupleAccess;

// What one chunk holds: count rows (a 32-bit value, at least 1) in the arrays that the byte pointers of
// `columns` point at: one per accessed attribute in order, then the null bitmaps of nullBytes bytes per row when
// needsNull, then, when retrieveTids, the tuple ids at index accessed + 1. With from and to (64-bit values,
// from < to <= count) the loop covers the rows [from, to) only. With a buffer, the arrays are known to lie in it as
// the batch of capacity rows that rts/partition/PartitionScanBatch.hpp lays out, and their pointers are not read.
struct ScanChunk {
   ir::IRValue columns;
   values::RawValue count;
   std::span<const uint32_t> accessed;
   bool needsNull;
   uint32_t nullBytes;
   bool retrieveTids;
   ir::IRValue from = ir::IRValue::None;
   ir::IRValue to = ir::IRValue::None;
   ir::IRValue buffer = ir::IRValue::None;
   uint32_t capacity = 0;
};

// Points the scan access's column pointers at the chunk's arrays and emits the loop over its rows; perRow emits
// the work of one row (its tuple access, its tuple id when retrieved) and may branch to the given step block to
// go on with the next row. After the last row the loop continues at nextChunk.
void emitChunkRows(CodeGen& codegen, ScanAccess& scan, const ScanChunk& chunk, ir::BlockId nextChunk,
                   const std::function<void(TupleAccess& tuple, values::RawValue tupleId, ir::BlockId step)>& perRow);

}
