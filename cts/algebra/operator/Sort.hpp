// The Sort operator: its input's rows ordered by its keys, with duplicates over the leading keys
// removed, then OFFSET rows skipped and at most LIMIT rows kept; with sort groups all of this holds
// within each group of equal group values (a LIMIT inside a correlated subquery, per outer value).
#pragma once

#include "cts/algebra/operator/OperatorBases.hpp"

#include <cstdint>
#include <vector>

namespace norda {
struct Collator;
}

namespace norda::algebra {

class PlanReader;

struct SortOrder {
   struct OrderByEntry {
      std::unique_ptr<Expression> value;
      // Null for the type's own order.
      const Collator* collate = nullptr;
      bool descending = false;
      bool nullFirst = false;
   };
};

class Sort;

}

namespace norda::json {

class IO;
template <class T>
struct ValueIO;

// One key in plans: {"value": expression, "descending": bool, "nullFirst": bool}, also in the window functions' orderings.
template <>
struct ValueIO<algebra::SortOrder::OrderByEntry> {
   static void input(IO& io, algebra::SortOrder::OrderByEntry& entry);
   static void output(IO& io, const algebra::SortOrder::OrderByEntry& entry);
};

}

namespace norda::algebra {

class Sort final : public UnaryOperator {
   public:
   using Operator::enumerateInputs;
   using Operator::enumerateExpressions;

   // count 0: no limit; offset 0: none; distinct: how many leading keys define duplicates, 0 none.
   Sort(std::unique_ptr<Operator>&& input, std::vector<SortOrder::OrderByEntry>&& order, uint64_t count, uint64_t offset, uint32_t distinct);
   // The reading constructor: no input and no keys until read.
   explicit Sort(PlanReader& reader);
   ~Sort() override;

   const std::vector<SortOrder::OrderByEntry>& getOrder() const { return order; }
   uint64_t getCount() const { return count; }
   uint64_t getOffset() const { return offset; }
   uint32_t getDistinct() const { return distinct; }
   // Orders rows that the keys so far leave equal by one more key.
   void appendOrder(SortOrder::OrderByEntry&& entry);
   // Keeps count rows (0: all) after skipping offset of those the sort kept so far: a limit above a sort whose order
   // it keeps folds into it, so that the sort keeps only the rows that limit passes.
   void narrowRows(uint64_t newCount, uint64_t newOffset) {
      count = newCount;
      offset = newOffset;
   }
   // The group values, column references at first; the order, duplicates, offset and limit apply per group.
   const std::vector<std::unique_ptr<Expression>>& getSortGroups() const { return sortGroups; }

   void enumerateExpressions(const ExpressionSlotCallback& callback) override;
   void getProduced(IUSet& out) const override { input->getProduced(out); }
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>&) override {}
   void unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) override;
   uint64_t getSignature(const std::unordered_map<Operator*, uint64_t>& signatures) const override;
   void optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) override;
   // The input's rows less the offset, at most count, at least one.
   double estimateOutputCardinality() const override;
   void estimateCostBounds(double& lower, double& upper) const override;
   const FDInfo& getFDs() override { return input->getFDs(); }
   bool isSingleton(bool strict) const override;
   OperatorKind getKind() const override { return OperatorKind::Sort; }
   // "input", "order": [{"value", "descending", "nullFirst"}], "sortgroups": [expression], "count", "offset", "distinct".
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   bool isLinear() const override { return false; }

   private:
   std::vector<SortOrder::OrderByEntry> order;
   std::vector<std::unique_ptr<Expression>> sortGroups;
   uint64_t count = 0;
   uint64_t offset = 0;
   uint32_t distinct = 0;
};

}
