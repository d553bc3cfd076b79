// The leaf of a TABLESAMPLE clause: a random sample of the rows of one catalog table, with its
// columns and the three per-row system values of a table scan.
#pragma once

#include "cts/algebra/operator/Scan.hpp"
#include "cts/algebra/TableIdJSON.hpp"
#include "infra/util/MemoryLimit.hpp"

#include <optional>
#include <vector>

namespace norda {
class EnumMapper;
class Relation;
class Transaction;
}

namespace norda::algebra {

class PlanReader;

class TableSample final : public LeafOperator {
   public:
   using LeafOperator::enumerateInputs;
   using Operator::enumerateExpressions;
   enum class Method : uint8_t { Bernoulli = 0, System = 1 };

   // Latches the table while it creates one IU per column (of the type the transaction reads),
   // then tid, tableOid and tupleFlags.
   TableSample(Transaction* transaction, TableId relationId, Method samplingMethod, BoundedQuantity requestedSampleSize, std::optional<int64_t> seed);
   // The reading constructor: the reader's transaction, no table, no columns until read.
   explicit TableSample(PlanReader& reader);
   ~TableSample() override;

   const TableId& getRelationId() const { return relationId; }
   Method getSamplingMethod() const { return samplingMethod; }
   const BoundedQuantity& getRequestedSampleSize() const { return requestedSampleSize; }
   const std::optional<int64_t>& getSeed() const { return seed; }
   const std::vector<ValueColumn>& getAttributes() const { return attributes; }
   const IU* getTid() const { return tid.get(); }
   const IU* getTableOid() const { return tableOid.get(); }
   const IU* getTupleFlags() const { return tupleFlags.get(); }

   // The table's live rows now, in the database whose catalog holds it.
   uint64_t getTableCardinality() const;

   void enumerateExpressions(const ExpressionSlotCallback&) override {}
   void getProduced(IUSet& out) const override;
   // Every attribute's slot, then those of tid, tableOid and tupleFlags.
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) override;
   void unnest(UnnestingInfo&, std::unique_ptr<Operator>&) override {}
   std::optional<IUMapping> establishEquivalenceMapping(Operator& other, EquivalenceInfo& info) const override;
   uint64_t getSignature(const std::unordered_map<Operator*, uint64_t>& signatures) const override;
   void optimize(OptimizerPass, std::unique_ptr<Operator>&, OptimizerContext&&) override {}
   // The requested size resolved against the live rows, never more than them; the columns'
   // distributions are those of the table's sample limited to that many rows.
   double estimateOutputCardinality() const override;
   void estimateCostBounds(double& lower, double& upper) const override { lower = upper = estimateOutputCardinality(); }
   const FDInfo& getFDs() override;
   bool isSingleton(bool flag) const override { return !flag && estimateOutputCardinality() <= 1; }
   OperatorKind getKind() const override { return OperatorKind::TableSample; }
   // "relationId", "samplingMethod", "requestedSampleSize", "seed" (only when set), "attributes",
   // "tid", "tableOid", "tupleFlags".
   void read(json::IO& io) override;
   void write(json::IO& io) const override;

   private:
   // Calls f with the latched table; the catalog's visibility error when no table is set.
   template <typename F>
   decltype(auto) withTable(F&& f) const;
   bool sampleSizeEquals(const BoundedQuantity& other) const;

   Transaction* transaction = nullptr;
   TableId relationId;
   Method samplingMethod = Method::Bernoulli;
   BoundedQuantity requestedSampleSize;
   std::optional<int64_t> seed;
   std::vector<ValueColumn> attributes;
   std::unique_ptr<IU> tid;
   std::unique_ptr<IU> tableOid;
   std::unique_ptr<IU> tupleFlags;
};

// "bernoulli" and "system".
const EnumMapper& enumMapperOf(TableSample::Method);

}
