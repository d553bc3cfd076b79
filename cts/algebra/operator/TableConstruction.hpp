// The VALUES operator: rows of expressions, one per output column, optionally evaluated per input row.
#pragma once

#include "cts/algebra/operator/OperatorBases.hpp"

#include <memory>
#include <vector>

namespace norda::algebra {

class TableConstruction final : public UnaryOperator {
   public:
   using Row = std::vector<std::unique_ptr<Expression>>;

   // Without input, columns or rows; the plan reader reads it afterwards.
   TableConstruction();
   // Without input: the rows hold one expression per output column.
   TableConstruction(std::vector<std::unique_ptr<IU>>&& output, std::vector<Row>&& rows);
   ~TableConstruction() override;

   // No rows, producing the IU objects op produced (IU and operator references above stay valid), each
   // known to have no values; op is destroyed.
   static std::unique_ptr<Operator> makeEmpty(std::unique_ptr<Operator>&& op);

   const std::vector<std::unique_ptr<IU>>& getOutput() const { return output; }
   const std::vector<Row>& getRows() const { return values; }
   std::vector<Row>& getRows() { return values; }

   bool isLinear() const override { return true; }
   void enumerateExpressions(const ExpressionSlotCallback& callback) override;
   void getProduced(IUSet& out) const override;
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) override;
   // Rows that read outer values are evaluated per outer binding: the input is unnested, or the domain of
   // the bindings becomes the input.
   void unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) override;
   void optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) override;
   // The number of rows, per input row when there is an input.
   double estimateOutputCardinality() const override;
   void estimateCostBounds(double& lower, double& upper) const override;
   const FDInfo& getFDs() override;
   bool isSingleton(bool flag) const override;
   OperatorKind getKind() const override { return OperatorKind::TableConstruction; }
   void read(json::IO& io) override;
   void write(json::IO& io) const override;

   private:
   std::vector<std::unique_ptr<IU>> output;
   std::vector<Row> values;
};

}
