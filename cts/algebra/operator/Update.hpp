// The root operator of UPDATE: per input row the tuple identifier of the row to change and the new
// values of the assigned attributes.
#pragma once

#include "cts/algebra/operator/OperatorBases.hpp"
#include "cts/algebra/TableIdJSON.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace norda::algebra {

class PlanReader;

class Update final : public UnaryOperator {
   public:
   using Operator::enumerateExpressions;
   using Operator::enumerateInputs;

   struct UpdateDescription {
      // The attribute's index in the table; -1 in an empty entry.
      uint32_t attribute = noTableId;
      std::unique_ptr<Expression> value;
      // Carries the new value; defined by the Update.
      std::unique_ptr<IU> result;
   };

   Update(TableId relationId, const std::string& name, std::unique_ptr<Operator>&& input, const IU* tid, std::vector<UpdateDescription>&& values);
   // The reading constructor: no input, no table, no tid and no values until read.
   explicit Update(PlanReader&);
   ~Update() override;

   const TableId& getRelationId() const { return relationId; }
   const std::string& getName() const { return name; }
   const Expression* getTid() const { return tid.get(); }
   const std::vector<UpdateDescription>& getValues() const { return values; }
   // The primary-key columns, in key order, whose old and new values every changed row hands to its
   // transaction: set when keys of other tables follow a change of this table's keys (ON UPDATE
   // CASCADE, RESTRICT), which the statement's end then applies or checks.
   const std::vector<uint32_t>& getLoggedKey() const { return loggedKey; }
   void setLoggedKey(std::vector<uint32_t> columns) { loggedKey = std::move(columns); }

   // Every value, then the tid.
   void enumerateExpressions(const ExpressionSlotCallback& callback) override;
   void getProduced(IUSet& out) const override;
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) override;
   void unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) override;
   // The values over the input's inlineable expressions, then the input; the tid stays as it is.
   void optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) override;
   // The input's; the result IUs take their values' distributions.
   double estimateOutputCardinality() const override;
   void estimateCostBounds(double& lower, double& upper) const override;
   const FDInfo& getFDs() override;
   bool isSingleton(bool flag) const override { return input->isSingleton(flag); }
   OperatorKind getKind() const override { return OperatorKind::Update; }
   // "relationId", "schema", "tid", "values", optional "loggedKey", "input"; the name is not written.
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   bool isLinear() const override { return false; }

   private:
   TableId relationId;
   std::string name;
   std::unique_ptr<Expression> tid;
   std::vector<UpdateDescription> values;
   std::vector<uint32_t> loggedKey;
};

}
