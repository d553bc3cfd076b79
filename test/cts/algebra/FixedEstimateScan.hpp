// A leaf with integer columns whose cardinality, cost bounds, single-row answer, keys and dependencies the test fixes.
#pragma once

#include "TestOperators.hpp"

namespace norda::algebra::test {

// Serves optimizer tests as a leaf that answers with numbers the test has set instead of computing
// them. The constructor creates the integer columns, and the helpers that take indexes turn them
// into column sets for the dependency information, which is created on first use. Cost bounds and
// cardinality are independent of each other, so a test can combine them freely. The object reports
// itself as a table scan and can be written to JSON, but reading does nothing.
class FixedEstimateScan final : public TestOperatorBase<LeafOperator> {
   public:
   explicit FixedEstimateScan(double rows, size_t columnCount = 1, bool singleton = false) : rows(rows), singleton(singleton) {
      for (size_t i = 0; i < columnCount; ++i) columns.push_back(std::make_unique<IU>(Type(TypeTag::Integer, false)));
   }
   const IU* column(size_t i) const { return columns[i].get(); }
   IUSet columnSet(std::initializer_list<size_t> indexes) const {
      IUSet result;
      for (size_t i : indexes) result.insert(column(i));
      return result;
   }
   // The columns of the indexes determine all columns.
   void addKey(std::initializer_list<size_t> key) {
      IUSet all;
      for (auto& iu : columns) all.insert(iu.get());
      dependencies().addKey(columnSet(key), all);
   }
   void addDependency(std::initializer_list<size_t> determinant, size_t dependent) { dependencies().addDependency(columnSet(determinant), column(dependent)); }
   // Until the first call fds stays empty, so a scan without declared keys or dependencies has no
   // FDInfo at all.
   FDInfo& dependencies() {
      if (!fds) fds = std::make_unique<FDInfo>();
      return *fds;
   }

   // Leaves the plan as it is and only counts the call, so a test can see how often the optimizer
   // came by.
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
   // Hands out the addresses of the owning pointers, which stay valid only while the vector of
   // columns does not change size.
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
