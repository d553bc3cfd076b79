// The opcode of a range test prepared for one block: the operator row of the bounds left after pruning, shifted
// by the value layout, or, with no bound left, the test the compression kind needs for a range that covers it.
#include "rts/datablock/ScanRestrictionState.hpp"

#include <array>

namespace norda::datablock {

namespace {

// The operator rows of a range with a lower bound, indexed by (lower - 1) * 3 + upper.
constexpr std::array<uint32_t, 6> boundedBases = {RestrictionOpcode::GreaterEqual, RestrictionOpcode::ClosedRange,
                                                  RestrictionOpcode::RightOpenRange, RestrictionOpcode::Greater,
                                                  RestrictionOpcode::LeftOpenRange, RestrictionOpcode::OpenRange};

// Without a bound every row qualifies, but the nullable uncompressed kinds store NULL as a sentinel value that an
// unbounded range must still exclude.
constexpr std::array<uint32_t, compressionKindCount> noBoundOpcodes = [] {
   std::array<uint32_t, compressionKindCount> opcodes{};
   opcodes.fill(RestrictionOpcode::AllRows);
   for (CompressionKind kind : {22u, 23u, 43u}) opcodes[kind] = RestrictionOpcode::NotNull;
   return opcodes;
}();

}

uint32_t restrictionOpcode(CompressionKind kind, uint32_t layout, BoundKind lower, BoundKind upper) {
   if (lower != BoundKind::None)
      return layout + boundedBases[(static_cast<uint32_t>(lower) - 1) * 3 + static_cast<uint32_t>(upper)];
   if (upper == BoundKind::Inclusive) return layout + RestrictionOpcode::LessEqual;
   if (upper == BoundKind::Exclusive) return layout + RestrictionOpcode::Less;
   return kind < compressionKindCount ? noBoundOpcodes[kind] : RestrictionOpcode::AllRows;
}

}
