// A leaf of nullable integer columns whose keys, dependencies and single-row answer the test fixes, for the
// rewrites that read them.
#pragma once

#include "TestOperators.hpp"

namespace norda::algebra::test {

// Builds a leaf whose functional dependencies a test states by column number. Keys and
// dependencies collect in fds, and a rewrite placed above the scan then asks for them through
// getFDs, and for the single-row answer through isSingleton. Column numbers must be below
// columnCount, since column() indexes without a check.
class KeyedScan final : public TestOperatorBase<LeafOperator> {
   public:
   explicit KeyedScan(size_t columnCount, bool singleRow = false) : singleRow(singleRow) {
      for (size_t i = 0; i < columnCount; ++i) columns.push_back(std::make_unique<IU>(Type(TypeTag::Integer, true)));
      fds = std::make_unique<FDInfo>();
   }
   const IU* column(size_t i) const { return columns[i].get(); }
   IUSet set(std::initializer_list<size_t> indexes) const {
      IUSet result;
      for (size_t i : indexes) result.insert(column(i));
      return result;
   }
   // A key determines the whole row, so the set of all columns goes along with it: with three
   // columns, addKey({0}) passes {0} and {0, 1, 2}.
   void addKey(std::initializer_list<size_t> key) {
      IUSet all = set({});
      for (auto& iu : columns) all.insert(iu.get());
      fds->addKey(set(key), all);
   }
   void addDependency(std::initializer_list<size_t> determinant, size_t dependent) { fds->addDependency(set(determinant), column(dependent)); }

   const FDInfo& getFDs() override { return *fds; }
   bool isSingleton(bool) const override { return singleRow; }
   void enumerateExpressions(const ExpressionSlotCallback&) override {}
   void getProduced(IUSet& out) const override {
      for (auto& iu : columns) out.insert(iu.get());
   }
   // Hands out the addresses of the owning pointers, so a caller reaches the slots and not just
   // the IUs.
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
   bool singleRow;
};

}
