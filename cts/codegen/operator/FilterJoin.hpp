// The filter join: a hash join whose output is its probe side's rows that have a partner, once each, lets the
// table scan below its probe side drop the rows without one, and then passes its input on unprobed.
#pragma once

#include "infra/util/Setting.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace norda::algebra {
class Expression;
class IU;
class Operator;
class GroupJoin;
class Join;
class TableScan;
struct JoinKeys;
}

namespace norda::codegen {

extern Setting<bool> optimizeFilterJoin; // optimize_filter_join
extern Setting<bool> logFilterJoin; // log_filter_join

// Where a filter join's probe happens: the scan and the number of its column that gives the probe key.
struct FilterJoinTarget {
   const algebra::TableScan* scan;
   uint32_t column;
   const algebra::IU* probed;
   // The join key the column gives (of a join of several keys, the one the scan tests alone).
   uint32_t key = 0;
};

// The scan that can probe for the join, when the join is a filter join: an inner join on a left key that is unique
// and stays so as the join compares it (not nullable when compared null-safely, converted exactly, under a byte-wise
// collation) or a right semi join, with one key, no residuals, nothing of its left
// side needed above it, and a right key that is a column of a scan of a table in block storage reached through
// operators that pass each of their rows on by itself. A scan whose restrictions select an index is not probed.
// With log_filter_join set, logs "optimize-filter-join" (removedProbed: whether the probed IU is no longer
// required from the right side).
std::optional<FilterJoinTarget> findFilterJoinTarget(const algebra::Join& join, const algebra::JoinKeys& keys, bool leftIUsRequired);
void logFilterJoinFound(const FilterJoinTarget& target, bool removedProbed);
// The scan that can drop a join's probe rows without a partner before it decodes their other columns, while the
// join still probes the rows that pass: a join that prefilters its probe side (algebra::Join::prefiltersProbeSide)
// whose right key is a column of a scan the walk of findFilterJoinTarget reaches. Of a join of several keys, the
// testable key of those columns whose values are estimated to find a left partner least often, when less often
// than not: a row whose value of that one key meets no left row has no partner.
std::optional<FilterJoinTarget> findPrefilterTarget(const algebra::Join& join, const algebra::JoinKeys& keys,
                                                    const std::function<bool(uint32_t)>& testable);
// The scan that can drop a group join's right rows without an entry before it decodes their other columns, while the
// group join still looks the rows that pass up: a group join of one key, early probes not disabled (no_early_probes),
// whose right rows are expected to find an entry less often than not (the share of them estimated as for a join's
// prefilter), and whose right key is a column of a scan the walk of findFilterJoinTarget reaches.
std::optional<FilterJoinTarget> findGroupJoinPrefilterTarget(const algebra::GroupJoin& groupJoin);
// The scan below the operator, reached through operators that pass each of their rows on by itself, whose column
// gives the IU: a scan of a table in block storage that does not look its rows up in an index.
std::optional<FilterJoinTarget> findProbedScan(const algebra::Operator& below, const algebra::IU* probed);
// Of keys probed below an operator against a left side's keys (in key order): the scan (findProbedScan) of the
// testable key whose values are estimated to find a left partner least often, when less often than not.
std::optional<FilterJoinTarget> findRarestKeyScan(std::span<const algebra::Expression* const> leftKeys, const algebra::Operator& left,
                                                  std::span<const algebra::Expression* const> probedKeys, const algebra::Operator& below,
                                                  const std::function<bool(uint32_t)>& testable);

}
