// A grouping by exactly the partition values of a Window below it, whose functions are all constant over their
// partitions, folds into the Window: the Window yields one row per partition and computes the grouping's
// aggregates as one more function; a Map above it computes the grouping keys from that row.
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/operator/GroupBy.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/operator/Window.hpp"

namespace norda::algebra {

namespace {

using Function = AggregationLogic::Function;

}

std::unique_ptr<Operator> GroupBy::mergeIntoWindow() {
   // A grouping without keys yields a row for no input too, a Window no partition.
   if (aggregation.getBehavior() != AggregationLogic::Behavior::Regular || input->getKind() != OperatorKind::Window) return nullptr;
   auto& window = static_cast<Window&>(*input);
   if (window.getWindowInfos().empty() || window.getAggregatePartitions() || !window.hasOnlyWholePartitionFunctions()) return nullptr;
   const IUSet results = window.getDefinedIUSet();
   std::vector<const AggregationLogic::Value*> keys;
   for (const auto& [key, iu] : aggregation.getEntries()) {
      if (key.operation.distinct) return nullptr;
      const Function function = key.operation.function;
      if (function == Function::Keep) {
         keys.push_back(&aggregation.getValues()[key.source]);
      } else if (function != Function::Any && key.source != AggregationLogic::noSource) {
         // An aggregate over a window result would see it once per partition, not once per row.
         for (uint32_t source : {key.source, key.second})
            if (source != AggregationLogic::noSource && aggregation.getValues()[source].value->collectInputs().intersects(results)) return nullptr;
      }
   }
   NonCachingExpressionAnalysisContext analysis;
   if (!window.getWindowInfos().front().isPartitionedBy(keys, analysis)) return nullptr;

   resetEstimates();
   // The keys and the any values are those of the partition's row.
   std::vector<Map::Column> computed;
   std::vector<AggregationLogic::AggregateKey> taken;
   for (const auto& [key, iu] : aggregation.getEntries())
      if (key.operation.function == Function::Keep || key.operation.function == Function::Any) taken.push_back(key);
   for (const auto& key : taken) {
      std::unique_ptr<Expression> value = aggregation.getSourceValue(key)->clone();
      computed.push_back({aggregation.eraseEntry(key), std::move(value)});
   }
   aggregation.removeUnusedValues();
   aggregation.setBehavior(AggregationLogic::Behavior::Static);
   AggregateInfo grouping;
   // The new function keeps the partitioning, so that the partitions stay when the Window's other functions lose
   // their readers.
   for (const auto& value : window.getWindowInfos().front().partitionBy) grouping.partitionBy.push_back({value.value->clone(), value.collate});
   grouping.aggregation = std::move(aggregation);
   std::unique_ptr<Operator> windowOperator = std::move(input);
   window.aggregatePartitionsWith(std::move(grouping));
   return std::make_unique<Map>(std::move(windowOperator), std::move(computed));
}

}
