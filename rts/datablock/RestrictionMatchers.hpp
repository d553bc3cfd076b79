// The matchers of prepared restrictions that read a column's values rather than its codes: the generic
// comparisons of plain values (layout 0 of every operator), NotNull, the join-key filter and the function
// filter, for every value class, over a list of rows or over consecutive rows from a position.
#pragma once

#include "rts/datablock/DataBlockScan.hpp"
#include "rts/datablock/PlainValueKernels.hpp"
#include "rts/datablock/ScanRestrictionState.hpp"

#include <cstdint>

namespace norda::datablock {

// The opcodes the value matchers evaluate: an operator over plain values, NotNull, JoinKeyFilter, FunctionFilter.
constexpr bool isValueMatcherOpcode(uint32_t opcode) {
   return (opcode >= RestrictionOpcode::Equal && opcode < RestrictionOpcode::NotNull && (opcode - RestrictionOpcode::Equal) % 7 == 0) ||
          opcode == RestrictionOpcode::NotNull || opcode == RestrictionOpcode::JoinKeyFilter ||
          opcode == RestrictionOpcode::FunctionFilter;
}

// Keeps, in order from begin, the rows of the ascending list [begin, end) whose value passes restriction index;
// returns the end of the rows kept. highest is at least every row of the list.
uint32_t* refineByValues(const DataBlockScan::ResolvedColumn& column, const Type& type, const ScanRestriction* restrictions,
                         uint32_t index, const RestrictionScanState& compiled, uint32_t* begin, uint32_t* end, uint32_t highest);

// Where a range matcher writes: from write on, in batches of at most the free entries before outputEnd and the rows
// left before rowEnd, while write stays below midpoint; position moves past every batch examined.
struct RangeOutput {
   uint32_t* write;
   uint32_t* midpoint;
   uint32_t* outputEnd;
   uint32_t* position;
   uint32_t rowEnd;
};

// Writes the rows from *position on whose value passes restriction index, as RangeOutput says; returns the end of
// the rows written.
uint32_t* findByValues(const DataBlockScan::ResolvedColumn& column, const Type& type, const ScanRestriction* restrictions,
                       uint32_t index, const RestrictionScanState& compiled, const RangeOutput& output);

// Whether restriction index runs on the column's plain values through a kernel call in the range scans of rows below
// rowEnd; if so, fills call, which serves every pass of a scan (findByPlainValues): preparing it once, not per pass,
// keeps the last passes of a call, a few rows each, cheap.
bool prepareValueRange(const DataBlockScan::ResolvedColumn& column, const Type& type, const ScanRestriction* restrictions, uint32_t index,
                       const RestrictionScanState& compiled, uint32_t rowEnd, PlainValueCall& call);
// findByValues through a call prepareValueRange filled.
uint32_t* findByPlainValues(const PlainValueCall& call, const RangeOutput& output);

}
