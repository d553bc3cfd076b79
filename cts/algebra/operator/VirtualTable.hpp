// The leaf that scans one system table: one IU per column and the three system columns.
#pragma once

#include "cts/algebra/operator/Scan.hpp"
#include "cts/infra/VirtualTableBase.hpp"

#include <string>
#include <vector>

namespace norda {
class Schema;
}

namespace norda::algebra {

class PlanReader;

class VirtualTable final : public LeafOperator {
   public:
   using LeafOperator::enumerateInputs;
   using Id = VirtualTableBase::Id;
   static constexpr uint32_t noId = 0xFFFFFFFF;

   // One new IU per column, then tid, tableOid and tupleFlags.
   VirtualTable(const Schema* schema, Id id, std::string name, const std::vector<std::string>& columnNames, const std::vector<Type>& columnTypes);
   // The reading constructor: no schema, no id, no columns until read; a written table has a schema.
   explicit VirtualTable(PlanReader&);
   ~VirtualTable() override;

   const Schema* getSchema() const { return schema; }
   uint32_t getId() const { return id; }
   const std::string& getName() const { return name; }
   const std::vector<ValueColumn>& getValues() const { return values; }
   const IU* getTid() const { return tid.get(); }
   const IU* getTableOid() const { return tableOid.get(); }
   const IU* getTupleFlags() const { return tupleFlags.get(); }

   void enumerateExpressions(const ExpressionSlotCallback&) override {}
   void getProduced(IUSet& out) const override;
   // The slots of tid, tableOid, tupleFlags and of each column, present or not.
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) override;
   // Reads nothing of outer queries.
   void unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) override;
   // Position by position, for the same table of the same schema.
   std::optional<IUMapping> establishEquivalenceMapping(Operator& other, EquivalenceInfo& info) const override;
   uint64_t getSignature(const std::unordered_map<Operator*, uint64_t>& signatures) const override;
   // Drops the IUs nothing reads; estimates in the reordering pass.
   void optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) override;
   double estimateOutputCardinality() const override;
   void estimateCostBounds(double& lower, double& upper) const override { lower = upper = 100.0; }
   const FDInfo& getFDs() override;
   bool isSingleton(bool) const override { return false; }
   OperatorKind getKind() const override { return OperatorKind::VirtualTable; }
   // "schema", "id", "name" (when not empty), "values", "tid", "tableOid", "tupleFlags".
   void read(json::IO& io) override;
   void write(json::IO& io) const override;

   private:
   const Schema* schema = nullptr;
   uint32_t id = noId;
   std::string name;
   std::vector<ValueColumn> values;
   std::unique_ptr<IU> tid;
   std::unique_ptr<IU> tableOid;
   std::unique_ptr<IU> tupleFlags;
};

}
