// The two plan operators between queries and declared cursors: CursorCreate stores every row of its
// input in the cursor the execution names, CursorScan reads the rows a FETCH passes from it.
#pragma once

#include "cts/algebra/operator/OperatorBases.hpp"
#include "rts/types/Type.hpp"

#include <memory>
#include <string>
#include <vector>

namespace norda::algebra {

class PlanReader;

class CursorCreate final : public UnaryOperator {
   public:
   using Operator::enumerateExpressions;
   using Operator::enumerateInputs;

   // The values are evaluated per input row and make up the stored row, in order.
   CursorCreate(std::unique_ptr<Operator>&& input, std::vector<std::unique_ptr<Expression>>&& values);
   // The reading constructor: no input and no values until read.
   explicit CursorCreate(PlanReader&);
   ~CursorCreate() override;

   const std::vector<std::unique_ptr<Expression>>& getValues() const { return values; }

   void enumerateExpressions(const ExpressionSlotCallback& callback) override;
   // Produces what its input produces.
   void getProduced(IUSet& out) const override;
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>&) override {}
   void unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) override;
   void optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) override;
   // The input's estimates, properties and dependencies; storing the rows adds the input's upper
   // cost bound once more.
   double estimateOutputCardinality() const override;
   void estimateCostBounds(double& lower, double& upper) const override;
   const FDInfo& getFDs() override;
   bool isSingleton(bool flag) const override { return input->isSingleton(flag); }
   OperatorKind getKind() const override { return OperatorKind::CursorCreate; }
   // "input", "values".
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   bool isLinear() const override { return true; }

   private:
   std::vector<std::unique_ptr<Expression>> values;
};

class CursorScan final : public LeafOperator {
   public:
   using LeafOperator::enumerateInputs;

   // One new IU per column, the j-th of the j-th type.
   CursorScan(std::vector<std::string> names, std::vector<Type> types);
   // The reading constructor: no columns until read.
   explicit CursorScan(PlanReader&);
   ~CursorScan() override;

   const std::vector<std::string>& getNames() const { return names; }
   const std::vector<Type>& getTypes() const { return types; }
   // The IUs of the columns in column order.
   std::vector<const IU*> listIUs() const;

   void enumerateExpressions(const ExpressionSlotCallback&) override {}
   void getProduced(IUSet& out) const override;
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) override;
   void unnest(UnnestingInfo&, std::unique_ptr<Operator>&) override {}
   void optimize(OptimizerPass, std::unique_ptr<Operator>&, OptimizerContext&&) override {}
   // Fixed: what the cursor holds is not known when the plan is made.
   double estimateOutputCardinality() const override { return 1.0; }
   void estimateCostBounds(double& lower, double& upper) const override { lower = upper = 100.0; }
   const FDInfo& getFDs() override;
   bool isSingleton(bool) const override { return false; }
   OperatorKind getKind() const override { return OperatorKind::CursorScan; }
   // "values": one {"name", "iu"} per column.
   void read(json::IO& io) override;
   void write(json::IO& io) const override;

   private:
   std::vector<std::string> names;
   std::vector<Type> types;
   std::vector<std::unique_ptr<IU>> ius;
};

}
