// The root operator of DELETE: per input row the tuple identifier of the row to delete.
#pragma once

#include "cts/algebra/operator/OperatorBases.hpp"
#include "cts/algebra/TableIdJSON.hpp"

#include <string>

namespace norda::algebra {

class PlanReader;

class Delete final : public UnaryOperator {
   public:
   using Operator::enumerateExpressions;
   using Operator::enumerateInputs;

   Delete(TableId relationId, const std::string& from, std::unique_ptr<Operator>&& input, const IU* tid);
   // The reading constructor: no input, no table and no tid until read.
   explicit Delete(PlanReader&);
   ~Delete() override;

   const TableId& getRelationId() const { return relationId; }
   const std::string& getFrom() const { return from; }
   const Expression* getTid() const { return tid.get(); }

   void enumerateExpressions(const ExpressionSlotCallback& callback) override;
   void getProduced(IUSet& out) const override;
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>&) override {}
   void unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) override;
   void optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) override;
   double estimateOutputCardinality() const override;
   void estimateCostBounds(double& lower, double& upper) const override;
   const FDInfo& getFDs() override;
   bool isSingleton(bool flag) const override { return input->isSingleton(flag); }
   OperatorKind getKind() const override { return OperatorKind::Delete; }
   // "relationId", "schema", "from" (only when not empty), "tid", "input".
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   bool isLinear() const override { return false; }

   private:
   std::string from;
   std::unique_ptr<Expression> tid;
   TableId relationId;
};

}
