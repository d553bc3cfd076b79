// What the in-memory and the spooling group-join translators share: their inputs, the types the keys are stored
// in, the keys of a row converted to them, the aggregation of the right side, and the output row of one group: the
// semantic applied to the group's count of partners, the right aggregates from the group's states, and the left
// aggregates over the group's one left row, repeated as often as the join it replaces would have repeated that row.
#pragma once

#include "cts/codegen/aggregation/AggregationTranslator.hpp"
#include "cts/codegen/querycompilation/HashTable.hpp"

#include <span>

namespace norda::algebra {
class GroupJoin;
class IUMapping;
}

namespace norda::codegen {

class CompilationContext;
class ConsumerContext;
class OperatorTranslator;
class Pipeline;
class RerunSet;

// The translators of both inputs, each in its pipeline with the sink first, asked for what the side's keys and
// expressions read.
void createGroupJoinInputs(OperatorTranslator& sink, CompilationContext& context, const algebra::GroupJoin& op, Pipeline& left, Pipeline& right);
// When the group join runs again, so does what its right side computed from the join's own data (its early probes),
// also where a result would otherwise be reused between the steps of a recursive query.
void collectGroupJoinRightReruns(CompilationContext& context, RerunSet& set, const algebra::GroupJoin& op);

// The compare types, nullable where a left row with a NULL key must stay (every semantic but "inner"); such a row
// never meets a right row, whose "=" keys are never NULL.
std::vector<Type> groupJoinStoredKeyTypes(const algebra::GroupJoin& op);
// The stored keys' columns, compared under the left collations.
std::vector<HashTable::KeyColumn> groupJoinKeyColumns(const algebra::GroupJoin& op, std::span<const Type> storedTypes);
// The keys of a row of the side converted to the stored types; a right key must hold in its compare type first, so
// that an "=" key that is NULL meets nothing. A failed conversion ORs its condition into failed.
std::vector<SqlValue> convertGroupJoinKeys(CompilationContext& compilation, ConsumerContext& context, const algebra::GroupJoin& op, bool leftSide,
                                           std::span<const Type> storedTypes, ir::IRValue& failed);

// The aggregation of a group join's right side: a keep of every right key, the right aggregates by their sources,
// and the count of partners every group keeps, over the key values in keyTypes and the right expressions.
void initializeGroupJoinAggregation(AggregationTranslator& aggregation, const algebra::GroupJoin& op, std::span<const Type> keyTypes);
// Emits the row of the group with the results of the right aggregation, its keys as stored and the values of the
// left expressions, and hands it to the consumer; a group the semantic drops emits nothing. Code goes on behind.
void produceGroupJoinRow(CodeGen& codegen, ConsumerContext& context, const algebra::GroupJoin& op, const AggregationTranslator& aggregation,
                         ir::IRValue resources, const AggregationTranslator::Results& results, std::span<const SqlValue> keys,
                         std::span<const SqlValue> leftExpressionValues, const algebra::IUMapping* mapping);

}
