// The plan operators of recursive queries: the iteration, whose result is its seed's rows followed by the rows each
// step of its recursive input adds, and the increment scan through which the recursive input reads the rows the
// step before added.
#pragma once

#include "cts/algebra/operator/OperatorBases.hpp"
#include "cts/algebra/OperatorReference.hpp"
#include "rts/types/Type.hpp"

#include <vector>

namespace norda {
struct Collator;
}

namespace norda::algebra {

class Iteration final : public BinaryOperator {
   public:
   using Operator::enumerateExpressions;
   using Operator::enumerateInputs;

   // One result IU of each type; the inputs come later. Without unionAll a step adds only rows never seen before.
   Iteration(const std::vector<Type>& types, bool unionAll);
   // The reading form: no inputs or columns until read.
   Iteration();
   ~Iteration() override;

   // The result columns take the types, for a recursive input that widened them.
   void retype(const std::vector<Type>& types);
   // The seed with the IU of each result column, the recursive input likewise, and the collation each column's
   // rows are told apart by (null: binary).
   void setInputs(std::unique_ptr<Operator>&& seed, const std::vector<const IU*>& seedColumns, std::unique_ptr<Operator>&& step,
                  const std::vector<const IU*>& stepColumns, std::vector<const Collator*>&& collates);

   const Operator* getSeed() const { return left.get(); }
   const Operator* getStep() const { return right.get(); }
   const std::vector<std::unique_ptr<IU>>& getResultIUs() const { return resultIUs; }
   const std::vector<std::unique_ptr<Expression>>& getLeftValues() const { return leftValues; }
   const std::vector<std::unique_ptr<Expression>>& getRightValues() const { return rightValues; }
   const std::vector<const Collator*>& getCollates() const { return collates; }
   bool isUnionAll() const { return unionAll; }

   bool isLeftLinear() const override { return false; }
   bool isRightLinear() const override { return false; }
   void enumerateExpressions(const ExpressionSlotCallback& callback) override;
   void getProduced(IUSet& out) const override;
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) override;
   // A recursive query reading columns of an enclosing query carries their values as columns of its own: the seed's
   // rows are computed for each combination of them, and a step extends each row for the values the row carries.
   // Columns of a second enclosing query are refused (0A000).
   void unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) override;
   // The enclosing query's columns the result columns from that position on carry, in order.
   const std::vector<const IU*>& getCarriedOuterIUs() const { return carriedOuter; }
   size_t getFirstCarriedColumn() const { return resultIUs.size() - carriedOuter.size(); }
   // Every row of both inputs counts; the result columns stay, as the steps read them all.
   void optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) override;
   double estimateOutputCardinality() const override;
   void estimateCostBounds(double& lower, double& upper) const override;
   const FDInfo& getFDs() override;
   bool isSingleton(bool) const override { return false; }
   bool materializesInput() const override { return true; }
   OperatorKind getKind() const override { return OperatorKind::Iteration; }
   // "unionAll", "ius", "left", "leftValues", "right", "rightValues".
   void read(json::IO& io) override;
   void write(json::IO& io) const override;

   private:
   std::vector<std::unique_ptr<IU>> resultIUs;
   std::vector<std::unique_ptr<Expression>> leftValues;
   std::vector<std::unique_ptr<Expression>> rightValues;
   std::vector<const Collator*> collates;
   std::vector<const IU*> carriedOuter;
   bool unionAll = true;
};

class IterationIncrement final : public LeafOperator {
   public:
   using Operator::enumerateExpressions;

   // One IU per result column of the iteration, of its type.
   explicit IterationIncrement(Iteration& source);
   IterationIncrement();
   ~IterationIncrement() override;

   const std::vector<std::unique_ptr<IU>>& getValues() const { return values; }
   const Iteration* getSource() const { return static_cast<const Iteration*>(source.get()); }

   void enumerateExpressions(const ExpressionSlotCallback&) override {}
   void getProduced(IUSet& out) const override;
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) override;
   // Inside its iteration's recursive input, the enclosing query's columns the rows carry stand for those columns.
   void unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) override;
   // Appends one IU of each type, for the columns the iteration took on.
   void addValues(const std::vector<Type>& types);
   void optimize(OptimizerPass, std::unique_ptr<Operator>&, OptimizerContext&&) override {}
   // As many rows as the seed has.
   double estimateOutputCardinality() const override;
   void estimateCostBounds(double& lower, double& upper) const override;
   const FDInfo& getFDs() override;
   bool isSingleton(bool) const override { return false; }
   OperatorKind getKind() const override { return OperatorKind::IterationIncrement; }
   // "source" (the iteration), "values".
   void read(json::IO& io) override;
   void write(json::IO& io) const override;

   private:
   OperatorReference source;
   std::vector<std::unique_ptr<IU>> values;
};

}
