// The distinct-value path of a block partition scan: a compressed block hands on the distinct values of the scan's
// single attribute, read from the block's compression metadata, instead of its rows.
#include "rts/datablock/DistinctValueScan.hpp"
#include "rts/datablock/ScanRestrictionState.hpp"
#include "rts/partition/BlockPartition.hpp"
#include "rts/partition/PartitionScanBatch.hpp"

namespace norda {

namespace {
// Lets a compressed block answer a scan with distinct values of the scan's first attribute.
// answersDistinctValues decides whether the block can do so under the scan's restrictions, and
// scanDistinctValuesOfBlock then produces the values for a given range. Both pass on the same
// restrictions, bundled here with the restriction state and the probed flags.
DistinctScanRestrictions restrictionsOf(const Partition::ScanData& scanData, const RestrictionScanState& restrictionState, const bool* probed) {
   return {partitionscan::restrictionsOf(scanData), &restrictionState, scanData.restrictionCount, probed};
}
}

bool BlockPartition::answersDistinctValues(const Partition::ScanData& scanData, BlockInfo& block, uint64_t b,
   const RestrictionScanState& restrictionState, const bool* probed) const {
   const uint32_t a = scanData.attributes[0];
   const auto blockNumber = static_cast<uint32_t>(b);
   DataBlockHandle handle = block.getHandleForCompressedBlock(*this, 0, separateBuffersPackMode);
   // The check asks for columns through the callback, so a column is loaded only when the decision
   // needs it. The scan below passes no such loader.
   return canScanDistinctValues(handle, restrictionsOf(scanData, restrictionState, probed), description->types[a], a,
                                [&](uint32_t column) { block.loadColumn(*this, blockNumber, column); });
}

DistinctScanProgress BlockPartition::scanDistinctValuesOfBlock(const Partition::ScanData& scanData, BlockInfo& block,
   const RestrictionScanState& restrictionState, const bool* probed, const DistinctScanRange& range, uint8_t** columns, uint32_t count,
   uint32_t capacity) const {
   const Description& d = *description;
   const uint32_t a = scanData.attributes[0];
   DataBlockHandle handle = block.getHandleForCompressedBlock(*this, 0, separateBuffersPackMode);
   const uint64_t nullBytes = d.base.nullBytes;
   // The null bytes go to the output column behind the attributes, which is columns[1] for a scan
   // of one attribute. The pointer is null when the scan wants no null bytes or the relation has
   // none.
   const DistinctScanOutput output{columns[0], scanData.copyNullBytes && nullBytes ? columns[scanData.attributeCount] : nullptr, d.nullBits[a],
                                   static_cast<uint32_t>(nullBytes)};
   return scanDistinctValues(handle, range, restrictionsOf(scanData, restrictionState, probed), d.types[a], a, output, count, capacity);
}

}
