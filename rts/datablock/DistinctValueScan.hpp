// The distinct values of one column of a compressed data block, read from the column's compression
// metadata instead of its rows: the dictionary entries, the one value of a single-value column, or the
// first row of each 1-byte truncation code, each tested against the scan's restrictions once.
//
// The block partition scan asks this path only for consumers that ignore duplicates (DISTINCT, grouping
// without row-counting aggregates, count(DISTINCT), min and max): a value may come out again from another
// block or from a later call for the same block, and the consumer removes those duplicates.
#pragma once

#include <cstdint>
#include <functional>

namespace norda {

class Type;
struct DataBlockHandle;
struct RestrictionScanState;
struct ScanRestriction;
struct ScanRestrictionState;

// The codes of the block's column that the code comparisons among the prepared restrictions admit, in 64 bits so
// that a test selecting no code ("code < 0") never turns into one selecting every code. needsValueCheck: some
// restriction is left to test on the decoded values.
struct CodeRange {
   bool needsValueCheck = false;
   bool empty = false;
   uint64_t low = 0;
   uint64_t high = ~uint64_t{0};
};

// Where a later call for the same block resumes and whether the block is finished. The resume position is a
// dictionary index for dictionary and single-value columns and a row of the block for truncated ones.
struct DistinctScanResult {
   uint32_t position = 0;
   bool done = false;
};

// The restrictions of a scan and their preparation for the current block. probed marks restrictions whose
// prepared test the scan took over (its own join-key probe), which are tested on the values here; may be null.
struct DistinctScanRestrictions {
   const ScanRestriction* restrictions;
   const RestrictionScanState* prepared;
   uint32_t count;
   const bool* probed;
};

// Where the values go: output column 0 of the batch, a value of the column's storage type per position, and the
// batch's NULL indicators (null when it has none), nullBytesPerRow bytes per position with the column's bit nullBit.
struct DistinctScanOutput {
   uint8_t* values;
   uint8_t* nullIndicators;
   uint32_t nullBit;
   uint32_t nullBytesPerRow;
};

// Folds the code comparisons of the prepared restrictions (kinds whose opcode is a comparison on codes) into one
// range; value comparisons, probes and function filters set needsValueCheck.
CodeRange computeCodeRange(const ScanRestrictionState* states, uint32_t count);

// Whether the block's column can be answered from its compression metadata: every restriction concerns the
// column or holds for every row without narrowing the block's candidate rows, none is a comparison with another
// column, and the column's compressor supports the path. loadColumn makes the column resident first (may be
// empty). The caller checks that the block has no deleted and no versioned row.
bool canScanDistinctValues(const DataBlockHandle& block, const DistinctScanRestrictions& restrictions, const Type& columnType,
                           uint32_t column, const std::function<void(uint32_t)>& loadColumn);

// Writes the distinct values of the column that pass the restrictions to output positions produced on, at most
// capacity - produced of them, and returns how many it wrote; a NULL gets its indicator bit and a zero value.
// resumePosition is where this call starts (0 for a block not answered before) and receives where the next call
// for the block starts, all ones once the block is finished. The restrictions' function filters receive the
// prepared state's two context words and may raise; a damaged block raises XX001.
uint32_t scanDistinctValues(const DataBlockHandle& block, uint32_t& resumePosition, const DistinctScanRestrictions& restrictions,
                            const Type& columnType, uint32_t column, const DistinctScanOutput& output, uint32_t produced,
                            uint32_t capacity);

}
