// The group-by translators' base: building the aggregation and the input's translator, and producing a group.
#include "cts/codegen/querycompilation/GroupByTranslatorBase.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/operator/GroupBy.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/querycompilation/CommonExpressionExtraction.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/RerunSet.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <optional>
#include <utility>

namespace norda::codegen {

namespace {

// Returns the operator so that the check can stand in the constructor's initialiser list, where it
// throws before the base is built. The SQLSTATE 0A000 reports an unsupported feature.
const algebra::GroupBy& checkedInput(const algebra::GroupBy& op, const Pipeline* feedingPipeline) {
   // Only unnesting forms a grouping without input: the domain of a correlated subquery, which the dependent
   // join's build side feeds.
   if (!op.getInput() && !feedingPipeline)
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString("norda/cts/codegen/querycompilation/GroupByTranslatorBase",
                                                                    "A grouping without input cannot be compiled to code."));
   return op;
}

// The one column whose least (first) or greatest value alone a grouping without keys needs: every aggregate is min,
// or every one max, of that column without DISTINCT or collation. Its source then may deliver that row alone.
std::optional<std::pair<const algebra::IU*, bool>> extremeOfOneColumn(const algebra::GroupBy& op) {
   using Function = algebra::AggregationLogic::Function;
   const algebra::AggregationLogic& aggregation = op.getAggregation();
   const auto& entries = aggregation.getEntries();
   // A grouping without aggregates has no first entry to compare with, so it must leave before
   // front() is read.
   if (aggregation.getBehavior() != algebra::AggregationLogic::Behavior::Static || entries.empty()) return std::nullopt;
   const Function function = entries.front().key.operation.function;
   const uint32_t source = entries.front().key.source;
   if (function != Function::Min && function != Function::Max) return std::nullopt;
   // All entries must agree with the first. Two minima of the same column qualify; min(a) with
   // max(a) does not, because it needs both ends of the column.
   for (const auto& entry : entries)
      if (entry.key.operation.function != function || entry.key.source != source || entry.key.operation.distinct) return std::nullopt;
   // The range check comes first because source is used as an index right after it. A collation
   // may order strings differently from the column itself, so the column's first row need not be
   // the collated minimum.
   if (source >= aggregation.getValues().size() || aggregation.getValues()[source].collate) return std::nullopt;
   // The value must be a column reference, since the order is requested from the source for an IU
   // and not for a computed expression.
   const algebra::IU* iu = algebra::referencedIU(*aggregation.getValues()[source].value);
   if (!iu) return std::nullopt;
   return std::pair{iu, function == Function::Min};
}

}

// A derived class chooses the parallelism of both pipelines. Once this constructor has run, the
// aggregation is initialised and, if the operator has an input, that input's translator exists.
GroupByTranslatorBase::GroupByTranslatorBase(const ir::Type& stateType, const char* stateName, const algebra::GroupBy& op,
                                             CompilationContext& context, Pipeline& outputPipeline, bool inputMayBeParallel,
                                             uint8_t outputParallelism, int32_t consumerCount, Pipeline* feedingPipeline,
                                             bool recordsOfDistinctValues)
   : UnaryMaterializingOperatorTranslator(stateType, stateName ? stateName : "", checkedInput(op, feedingPipeline), context, outputPipeline,
                                          inputMayBeParallel ? 1 : 0, outputParallelism, consumerCount, feedingPipeline),
     aggregation(nullptr) {
   aggregation.initialize(op.getAggregation(), {}, recordsOfDistinctValues);
   algebra::IUSet inputRequired;
   // The input is asked only for the IUs that the value expressions read: for sum(a * b) grouped
   // by c these are a, b and c.
   for (const auto& value : op.getAggregation().getValues()) value.value->collectInputs(inputRequired);
   // Without an input the feeding pipeline delivers the tuples; checkedInput has made sure that
   // there is one.
   if (!op.getInput()) return;
   OperatorTranslator& input = context.createOperatorTranslator(*op.getInput(), inputPipeline, inputRequired);
   // The aggregates are still computed from whatever arrives, so the request does not change the
   // result: the minimum of 7, 3 and 9 is 3 whether the source delivers all rows or the 3 alone.
   if (auto extreme = extremeOfOneColumn(op)) input.requestScanOrder(*extreme->first, extreme->second);
}

bool GroupByTranslatorBase::collectPipelinesForRerun(RerunSet& set, const algebra::Operator& changed) {
   bool found = OperatorTranslator::collectPipelinesForRerun(set, changed);
   // Operators are compared by address. If this grouping itself changed, its groups must be built
   // again, so the input pipeline joins the set; otherwise the base class's answer stands.
   if (&changed != &op) return found;
   forceRerun(set);
   set.addPipeline(inputPipeline);
   return true;
}

const algebra::GroupBy& GroupByTranslatorBase::groupBy() const { return static_cast<const algebra::GroupBy&>(op); }

// Keeps the value index of each key and drops its position. Valid only after the aggregation is
// initialised, which is why derived classes call it once this base is constructed.
std::vector<uint32_t> GroupByTranslatorBase::groupKeyIndices() const {
   std::vector<uint32_t> indices;
   for (const auto& [valueIndex, position] : aggregation.getGroupKeys()) indices.push_back(valueIndex);
   return indices;
}

std::vector<AggregationTranslator::InputValue> GroupByTranslatorBase::evaluateValues(ConsumerContext& consumerContext) {
   std::vector<AggregationTranslator::InputValue> values;
   ConsumerContext step = ConsumerContext::derive(consumerContext, false);
   // All expressions are registered before any is evaluated, because a common part can only be
   // seen across the whole list: for sum(a * b) and max(a * b + c) the product can then be
   // computed once.
   for (const auto& value : groupBy().getAggregation().getValues()) registerExpression(context, step, *value.value);
   materializeCommonExpressions(context, step);
   // The results keep the order of the aggregation's values, so that a value index, such as a
   // group key's or a DISTINCT argument's, is also the position in the returned vector.
   for (const auto& value : groupBy().getAggregation().getValues()) {
      SqlValue evaluated = evaluateExpression(context, step, *value.value);
      values.push_back({evaluated, evaluated.type.isDynamicString()});
   }
   return values;
}

// Turns one finished group record into an output tuple; the key values are passed separately from
// the record.
void GroupByTranslatorBase::produceGroup(ConsumerContext& consumerContext, ir::IRValue record, std::span<const SqlValue> keyValues,
                                         const algebra::IUMapping* mapping) {
   AggregationTranslator::Results results = aggregation.computeResults(getCodeGen(), getQueryResources(), getTransaction(), record, keyValues);
   ConsumerContext output = ConsumerContext::derive(consumerContext, false);
   for (const auto& entry : groupBy().getAggregation().getEntries()) {
      // Results are found by the aggregate's key and not by position, so entries with equal keys
      // would receive the same result under their own IUs.
      auto found = results.find(entry.key);
      if (found == results.end()) RuntimeException::throwAssertionFailed("an aggregate of the grouping has no result");
      // With a mapping the consumer sees its own IUs in place of the grouping's; without one the
      // entries' IUs are set directly.
      const algebra::IU* iu = mapping ? algebra::mapIU(*mapping, entry.iu.get()) : entry.iu.get();
      output.setIUValue(*iu, found->second);
   }
   // Must follow the loop: the consumer may read any of the output IUs as soon as the tuple leaves
   // the operator.
   output.leaveOperator();
}

}
