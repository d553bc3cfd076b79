// The group join: joins its two inputs on pairs of key expressions and aggregates, per key of the
// left side, over the left rows with that key and over the right rows that match it. Only the
// aggregate results are produced; a keep aggregate carries a key's value out.
#pragma once

#include "cts/algebra/aggregation/AggregateOperation.hpp"
#include "cts/algebra/operator/OperatorBases.hpp"
#include "rts/types/Type.hpp"

#include <vector>

namespace norda {
struct Collator;
class EnumMapper;
}

namespace norda::algebra {

class PlanReader;

class GroupJoin final : public BinaryOperator {
   public:
   using Operator::enumerateExpressions;
   using Operator::enumerateInputs;

   // How left keys without matching right rows are treated: "static", "inner", "outer", "anti".
   enum class Semantic : uint32_t { Static = 0, Inner = 1, Outer = 2, Anti = 3 };

   // A source below the side's key count is that key, above it the side's expression at the
   // difference; an aggregate reading no column, like COUNT(*), has noSource.
   static constexpr uint32_t noSource = 0xFFFFFFFF;
   struct Aggregate {
      uint32_t source = noSource;
      AggregateOperation operation;
      std::unique_ptr<IU> iu;
   };

   using Expressions = std::vector<std::unique_ptr<Expression>>;
   using Collations = std::vector<const Collator*>;

   GroupJoin(std::unique_ptr<Operator>&& left, std::unique_ptr<Operator>&& right, Expressions&& leftKey, Expressions&& rightKey,
             std::vector<Type>&& compareTypes, Expressions&& leftExpressions, Collations&& leftCollates, std::vector<Aggregate>&& leftAggregates,
             Expressions&& rightExpressions, Collations&& rightCollates, std::vector<Aggregate>&& rightAggregates, Semantic semantic);
   // The reading constructor: no inputs, nothing else until read.
   explicit GroupJoin(PlanReader&);
   ~GroupJoin() override;

   const Expressions& getLeftKey() const { return leftKey; }
   const Expressions& getRightKey() const { return rightKey; }
   const std::vector<Type>& getCompareTypes() const { return compareTypes; }
   const Expressions& getLeftExpressions() const { return leftExpressions; }
   const Expressions& getRightExpressions() const { return rightExpressions; }
   const Collations& getLeftCollates() const { return leftCollates; }
   const Collations& getRightCollates() const { return rightCollates; }
   const std::vector<Aggregate>& getLeftAggregates() const { return leftAggregates; }
   const std::vector<Aggregate>& getRightAggregates() const { return rightAggregates; }
   Semantic getSemantic() const { return semantic; }

   // The left keys and expressions over the left rows, then the right ones over the right rows.
   void enumerateExpressions(const ExpressionSlotCallback& callback) override;
   // The left aggregates' IUs, then the right aggregates'.
   void getProduced(IUSet& out) const override;
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) override;
   // Each side with its own child info; an outer IU not yet paired by a key gets a key pair and a
   // keep aggregate that carries it out.
   void unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) override;
   // In the physical pass a static group join over the domain of a correlated subquery becomes a left outer join
   // of the domain with the grouping of the right input (see lowerOverDomain).
   void optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) override;
   // The left input's; the aggregate IUs get their distributions.
   double estimateOutputCardinality() const override;
   void estimateCostBounds(double& lower, double& upper) const override;
   // A key of the output when the kept left keys are a key of the left input.
   const FDInfo& getFDs() override;
   bool isSingleton(bool flag) const override { return left->isSingleton(flag); }
   bool materializesInput() const override { return true; }
   OperatorKind getKind() const override { return OperatorKind::GroupJoin; }
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   bool isLeftLinear() const override { return true; }
   bool isRightLinear() const override { return false; }

   private:
   // The side's key or expression the source names; null for noSource.
   static const Expression* sourceExpression(const Expressions& keys, const Expressions& expressions, uint32_t source);
   // A static group join whose left input is a domain scan (each key once) and whose left aggregates keep its
   // keys is the left outer join of the domain with the right input grouped by the right keys, matched null-safe;
   // a count of a key without right rows is 0. Replaces the slot (and this operator) and answers true when it
   // applies.
   bool lowerOverDomain(std::unique_ptr<Operator>& slot);
   // Refuses a plan whose lists do not fit together.
   void checkConsistency() const;

   Expressions leftKey;
   Expressions rightKey;
   std::vector<Type> compareTypes;
   Expressions leftExpressions;
   Expressions rightExpressions;
   Collations leftCollates;
   Collations rightCollates;
   std::vector<Aggregate> leftAggregates;
   std::vector<Aggregate> rightAggregates;
   Semantic semantic = Semantic::Static;
};

const EnumMapper& enumMapperOf(GroupJoin::Semantic);

}
