// What the sequential scan of a block-layout partition decides at generation time: which restrictions the run
// time evaluates on its blocks and which generated code tests per row, which columns the run time returns for
// each chunk, and the size of the chunk buffer.
#pragma once

#include "cts/codegen/partition/ScanRestrictionEntry.hpp"
#include "infra/util/Setting.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace norda {
class TupleLayout;
}

namespace norda::codegen {

extern Setting<bool> logBlockPartitionCodegen; // log_block_partition_codegen

struct BlockScanPlan {
   // The most rows one call of the run-time scan returns.
   static constexpr uint32_t chunkRows = 1024;

   // Decides over the table's tuple layout, its null-byte count, the scan's restrictions, the attributes its
   // consumer needs and what the consumer asks for.
   BlockScanPlan(const norda::TupleLayout& layout, uint32_t nullBytes, std::span<const ScanRestrictionEntry> restrictions,
                 std::span<const uint32_t> requested, bool wantsTupleId, bool wantsDomainQuery);

   // Each in the restrictions' order. Comparisons whose values have another type than the column, apart from "=",
   // "is" and those on a numeric column whose values convert into its type exactly, stay residual, and so does
   // every predicate after a residual restriction; modes above "lambda" are dropped.
   std::vector<ScanRestrictionEntry> pushed;
   std::vector<ScanRestrictionEntry> residual;
   // The requested attributes, then those of the residual restrictions, each once: the arrays of a chunk.
   std::vector<uint32_t> accessed;
   bool needsNull = false;
   bool retrieveTids = false;
   // A single accessed attribute without tuple ids, asked for by the consumer.
   bool domainQuery = false;
   // The entries of the array the run time points at the chunk's arrays: the accessed attributes, then the
   // null-bitmap array when null flags or tuple ids are returned, then the tuple-id array.
   uint32_t columnCount = 0;
   uint64_t bufferSize = 0;
};

}
