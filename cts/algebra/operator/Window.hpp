// The Window operator: every input row passes through, extended by the result of one or more window functions, each
// computed over the row's partition (the rows with equal partition values) in an ordering, over a frame of it.
#pragma once

#include "cts/algebra/aggregation/AggregationLogic.hpp"
#include "cts/algebra/operator/OperatorBases.hpp"
#include "cts/algebra/operator/Sort.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace norda {
class EnumMapper;
template <class T>
class Setting;
}

namespace norda::algebra {

// Whether a Window takes the functions of the Window above it that share its partitioning and ordering.
extern Setting<bool> combineWindowOperators; // combine_window_operators

class ExpressionAnalysisContext;
class PlanReader;

// One window function with its window: partitioning, orderings, frame, arguments and result.
struct AggregateInfo {
   enum class WindowOperation : uint32_t {
      Aggregate = 0,
      CumeDist = 1,
      DenseRank = 2,
      Lag = 3,
      Lead = 4,
      Ntile = 5,
      PercentRank = 6,
      Rank = 7,
      RowNumber = 8,
      ModifiedRank = 9,
      NthValue = 10,
      NthValueFromLast = 11,
      LastValueIgnoreNulls = 12,
      PercentCont = 13,
      PercentDisc = 14,
      PercentMode = 15
   };
   enum class BoundMode : uint8_t { Unbounded = 0, CurrentRow = 1, Value = 2 };
   enum class Exclusion : uint8_t { NoOthers = 0, CurrentRow = 1, Group = 2, Ties = 3 };

   AggregateInfo();
   AggregateInfo(AggregateInfo&&) noexcept;
   AggregateInfo& operator=(AggregateInfo&&) noexcept;
   ~AggregateInfo();

   // The ordering the rows of a partition are visited in: the frame's for aggregates and frame-based functions,
   // the operation's for the ranking functions.
   const std::vector<SortOrder::OrderByEntry>& getEffectiveOrdering() const;
   // Whether the result of a row depends on a frame (aggregates, the value functions of the frame and the
   // functions that rank within frames).
   bool usesFrame() const;
   // Whether the function ranks the rows of each row's frame by its own ordering (operationOrderBy): the ranking,
   // lead/lag and percentile functions over a frame that is not the whole partition, nth values with an ordering.
   bool ranksWithinFrame() const;
   // Whether the partition values are equal to the values as multisets under the same collations.
   bool isPartitionedBy(const std::vector<const AggregationLogic::Value*>& values, ExpressionAnalysisContext& context) const;
   bool hasSamePartitioning(const AggregateInfo& other, ExpressionAnalysisContext& context) const;
   static bool equalOrderings(const std::vector<SortOrder::OrderByEntry>& a, const std::vector<SortOrder::OrderByEntry>& b,
                              ExpressionAnalysisContext& context);

   std::vector<AggregationLogic::Value> partitionBy;
   WindowOperation operation = WindowOperation::Aggregate;
   std::vector<SortOrder::OrderByEntry> operationOrderBy;
   std::unique_ptr<IU> iu;
   uint32_t numBuckets = 0;
   std::unique_ptr<Expression> value;
   std::unique_ptr<Expression> offset;
   std::unique_ptr<Expression> defaultValue;
   double fraction = 0;
   bool rowsmode = false;
   BoundMode startMode = BoundMode::Unbounded;
   // PRECEDING offsets are negated: the bound lies at the current row plus the value.
   std::unique_ptr<Expression> startExp;
   bool startNullIfIncomplete = false;
   BoundMode endMode = BoundMode::Unbounded;
   std::unique_ptr<Expression> endExp;
   bool endNullIfIncomplete = false;
   Exclusion exclude = Exclusion::NoOthers;
   std::vector<SortOrder::OrderByEntry> frameOrderBy;
   AggregationLogic aggregation;
};

const EnumMapper& enumMapperOf(AggregateInfo::WindowOperation);
const EnumMapper& enumMapperOf(AggregateInfo::BoundMode);
const EnumMapper& enumMapperOf(AggregateInfo::Exclusion);

class Window final : public UnaryOperator {
   public:
   using Operator::enumerateInputs;
   using Operator::enumerateExpressions;

   Window(std::unique_ptr<Operator>&& input, AggregateInfo&& info);
   // The reading constructor: no input and no functions until read.
   explicit Window(PlanReader& reader);
   ~Window() override;

   const std::vector<AggregateInfo>& getWindowInfos() const { return windowInfos; }
   bool getAggregatePartitions() const { return aggregatePartitions; }
   // Every function is constant over its partition: an aggregate, a value function or an ordered-set function
   // over the whole partition without exclusions.
   bool hasOnlyWholePartitionFunctions() const;
   // The Window is one percentile_cont or percentile_disc over whole partitions, one result per row.
   bool isSingleWholePartitionPercentile() const;
   // A GROUP BY over the partition values folded into the Window: one row per partition, the grouping's
   // aggregates computed by the appended function.
   void aggregatePartitionsWith(AggregateInfo&& grouping);

   // Every expression slot of every function: partition values, frame ordering, operation ordering, value,
   // default, offset, the bounds, then the aggregation's values.
   void enumerateExpressions(const ExpressionSlotCallback& callback) override;
   std::vector<std::unique_ptr<Expression>*> getExpressions();
   // Each function's result IUs, then the input's.
   void getProduced(IUSet& out) const override;
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) override;
   // Computed per binding of the outer IUs: each of them becomes a partition value.
   void unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) override;
   uint64_t getSignature(const std::unordered_map<Operator*, uint64_t>& signatures) const override;
   // Drops the functions nobody reads; aggregates that need no window move into a Map above, and a Window left
   // without functions gives way to its input.
   void optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) override;
   double estimateOutputCardinality() const override;
   // The input's, with n ln n for the sort.
   void estimateCostBounds(double& lower, double& upper) const override;
   const FDInfo& getFDs() override { return input->getFDs(); }
   std::unordered_map<const IU*, const Expression*> getInlineableExpressions() const override { return input->getInlineableExpressions(); }
   bool isSingleton(bool strict) const override { return input->isSingleton(strict); }
   OperatorKind getKind() const override { return OperatorKind::Window; }
   // "input", "windowInfos": one object per function, "aggregatePartitions" when set.
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   bool isLinear() const override { return false; }

   private:
   // Moves the functions of the same partitioning and ordering that do not read the Window below into it.
   void combineIntoInput();

   std::vector<AggregateInfo> windowInfos;
   bool aggregatePartitions = false;
};

}
