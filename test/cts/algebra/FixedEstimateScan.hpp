// A leaf with integer columns whose cardinality, cost bounds and single-row answer the test fixes.
#pragma once

#include "TestOperators.hpp"

namespace norda::algebra::test {

class FixedEstimateScan final : public TestOperatorBase<LeafOperator> {
   public:
   explicit FixedEstimateScan(double rows, size_t columnCount = 1, bool singleton = false) : rows(rows), singleton(singleton) {
      for (size_t i = 0; i < columnCount; ++i) columns.push_back(std::make_unique<IU>(Type(TypeTag::Integer, false)));
   }
   const IU* column(size_t i) const { return columns[i].get(); }

   void optimize(OptimizerPass, std::unique_ptr<Operator>&, OptimizerContext&&) override { ++optimized; }
   double estimateOutputCardinality() const override { return rows; }
   void estimateCostBounds(double& l, double& u) const override {
      l = lower;
      u = upper;
   }
   bool isSingleton(bool) const override { return singleton; }
   void enumerateExpressions(const ExpressionSlotCallback&) override {}
   void getProduced(IUSet& out) const override {
      for (auto& iu : columns) out.insert(iu.get());
   }
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) override {
      for (auto& iu : columns) out.push_back(&iu);
   }
   OperatorKind getKind() const override { return OperatorKind::TableScan; }
   void read(json::IO&) override {}
   void write(json::IO& io) const override {
      auto state = beginOperatorObject(io, *this);
      io.field("values", columns);
      endOperatorObject(io, *this, state);
   }

   std::vector<std::unique_ptr<IU>> columns;
   double rows;
   bool singleton;
   double lower = 10;
   double upper = 50;
   unsigned optimized = 0;
};

}
