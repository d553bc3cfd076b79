// The distinct values of one column of a compressed data block, read from the column's compression
// metadata instead of its decoded rows: the dictionary entries or the one value of a single-value column
// when all rows count, else the first row of each code among the rows asked for, each value tested against
// the scan's restrictions once.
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

// The rows of the block a call answers for, [rowBegin, rowEnd). A call for all of them reads a dictionary or
// single-value column's values from its metadata alone, resuming its walk at dictionary index entry; a call for
// part of them, or over 1-byte truncation codes, reads the codes of those rows, each distinct code's value once.
struct DistinctScanRange {
   uint32_t rowBegin = 0;
   uint32_t rowEnd = 0;
   uint32_t entry = 0;
};

// What a call did: the values it wrote, whether it finished its rows, and else where the next call resumes: a
// dictionary index (atEntry) or a row of the block.
struct DistinctScanProgress {
   uint32_t produced = 0;
   bool done = true;
   bool atEntry = false;
   uint32_t position = 0;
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

// Writes the distinct values of the column among the range's rows that pass the restrictions to output positions
// produced on, at most capacity - produced of them; a NULL gets its indicator bit and a zero value. A value may come
// again from a later call for the same rows. The restrictions' function filters receive the prepared state's two
// context words and may raise: the error is the one of the first row among the range's rows whose value raises, as
// a scan of the rows one by one would give it. A damaged block raises XX001.
DistinctScanProgress scanDistinctValues(const DataBlockHandle& block, const DistinctScanRange& range, const DistinctScanRestrictions& restrictions,
                                        const Type& columnType, uint32_t column, const DistinctScanOutput& output, uint32_t produced,
                                        uint32_t capacity);

}
