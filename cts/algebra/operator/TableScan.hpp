// The scan of a catalog table: its columns and three per-row system values, with cardinality, access
// cost and index-join estimates from the table's statistics, keys and indexes.
#pragma once

#include "cts/algebra/operator/IndexChoice.hpp"
#include "cts/algebra/operator/Scan.hpp"

#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

namespace norda {
class Relation;
class Schema;
class Transaction;
template <class T>
class Setting;
}

namespace norda::algebra {

class PlanReader;
struct SampleSource;

extern Setting<bool> optimizeDomainQueries; // optimize_domain_queries
extern Setting<double> indexOverhead;       // index_overhead

class TableScan final : public Scan {
   public:
   using LeafOperator::enumerateInputs;
   using Operator::enumerateExpressions;
   static constexpr uint32_t noRelation = 0xFFFFFFFF;

   // One new IU per column, then tid, tableOid and tupleFlags.
   TableScan(Transaction* transaction, const Schema* schema, uint32_t relationId, std::string from, const std::vector<std::string>& columnNames,
             const std::vector<Type>& columnTypes);
   // The reading constructor: the reader's transaction, no table and no columns until read.
   explicit TableScan(PlanReader& reader);
   ~TableScan() override;

   const Schema* getSchema() const { return schema; }
   uint32_t getRelationId() const { return relationId; }
   const std::string& getFrom() const { return from; }
   const IU* getTid() const { return tid.get(); }
   const IU* getTableOid() const { return tableOid.get(); }
   const IU* getTupleFlags() const { return tupleFlags.get(); }
   double getAccessCost() const { return accessCost; }
   bool getMightScanDomain() const { return mightScanDomain; }

   // A lookup in one index that finds every row the restrictions keep: the index, by its position among the
   // table's indexes (the primary key's first), and the leading key columns that "=" or "is" restrictions without
   // collation bind, with values of their column's type or constants ("=" only for a tree, which matches no NULL).
   // The index is the first that fits (chooseIndex): a unique whole key, one serving the order request from a
   // bound prefix, a whole key, the longest prefix of an ordered index; a prefix only when it is expected to find
   // few enough rows to beat the scan. Every other restriction is a comparison of one column, tested on each row
   // found. Empty when there is none. The request, when given, tells whether the lookup satisfies it.
   struct IndexLookup {
      uint32_t position = 0;
      // The restrictions, by number, that give the key columns' values, in key order.
      std::vector<uint32_t> keyRestrictions;
      // "=" on every column of a key constraint's index: the snapshot sees at most one row with the key.
      bool unique = false;
      IndexChoice choice;
   };
   std::optional<IndexLookup> findIndexLookup(const Relation& table, OrderRequest* request = nullptr) const;
   // Whether the restrictions have an index serve the scan.
   bool chooseIndexForRestrictions(const Relation& table) const;
   // The table's indexes as the choice sees them, in position order.
   static std::vector<IndexShape> indexShapes(const Relation& table);
   // Whether the rows the lookup finds come ordered by the columns.
   static bool lookupDeliversOrder(const Relation& table, const IndexLookup& lookup, std::span<const uint32_t> columns);
   // The index an index nested-loop join looks up for each probing row: one whose key columns are exactly the
   // columns the key IUs (this scan's values; null for a key that is not one) read, else an ordered one whose
   // leading key columns they are; by position, with per key column looked up the number of the key IU that
   // gives it. Empty when there is none, or when a restriction of the scan
   // is more than a comparison of one column (the restrictions are tested on each row found).
   struct JoinLookup {
      uint32_t position = 0;
      std::vector<uint32_t> keys;
   };
   std::optional<JoinLookup> findJoinLookup(const Relation& table, const std::vector<const IU*>& keyIUs) const;
   // The name of the index at the position, as EXPLAIN shows it; that of the join's index, or empty.
   static std::string indexName(const Relation& table, uint32_t position);
   std::string joinIndexName(const std::vector<const IU*>& keyIUs) const;
   // Whether probing this table through an index for the key IUs beats scanning it.
   bool isIndexJoinBeneficial(const std::vector<const IU*>& keyIUs, double probeCount) const;
   // The expected rows per distinct combination of the attributes.
   double estimateRowsPerKey(const std::unordered_set<uint32_t>& attributes) const;

   void enumerateExpressions(const ExpressionSlotCallback& callback) override;
   void getProduced(IUSet& out) const override;
   // The slots of tid, tableOid and tupleFlags, present or not, then of every value.
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) override;
   void unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) override;
   std::optional<IUMapping> establishEquivalenceMapping(Operator& other, EquivalenceInfo& info) const override;
   uint64_t getSignature(const std::unordered_map<Operator*, uint64_t>& signatures) const override;
   void optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) override;
   double estimateOutputCardinality() const override;
   void estimateCostBounds(double& lower, double& upper) const override;
   const FDInfo& getFDs() override;
   bool isSingleton(bool) const override { return false; }
   OperatorKind getKind() const override { return OperatorKind::TableScan; }
   void read(json::IO& io) override;
   void write(json::IO& io) const override;

   protected:
   // The table scan's code hands lambda restrictions to the storage, which calls their generated predicates.
   bool compilesLambdaRestrictions() const override { return true; }

   private:
   // Whether a predicate over one column pays as a lambda restriction: the storage tests it once per dictionary
   // code of a compressed block, which pays only while the column has few distinct values; on the others it would
   // call the predicate's separate function for every row instead of testing it in the pipeline's code.
   bool paysAsLambdaRestriction(const Expression& predicate) const;
   // Whether the table's sample may be damaged, from the database the scan's catalog belongs to.
   SampleSource sampleSource() const;
   // Calls f with the latched table, or with a blank table carrying the catalog's defaults.
   template <typename F>
   decltype(auto) withTable(F&& f) const;
   // Column distributions from the table's statistics; the base and output cardinality from its size.
   void initializeStatistics(const Relation& table) const;
   // Some unique key is empty or bound by "=" or "is" on each of its columns.
   bool isKeyBound(const Relation& table) const;
   // The attributes bound by "=" or "is".
   std::unordered_set<uint32_t> getBoundAttributes() const;
   // Drops each attribute whose absence keeps the index coverage level.
   static void reduce(const Relation& table, std::unordered_set<uint32_t>& attributes, uint32_t level);
   double estimateAccessCost(const Relation& table) const;
   double estimateRestrictionSelectivity(const Restriction& restriction) const;
   double estimateRowsPerKey(const Relation& table, const std::unordered_set<uint32_t>& attributes) const;

   Transaction* transaction = nullptr;
   const Schema* schema = nullptr;
   uint32_t relationId = noRelation;
   std::string from;
   std::unique_ptr<IU> tid;
   std::unique_ptr<IU> tableOid;
   std::unique_ptr<IU> tupleFlags;
   mutable double accessCost = -1.0;
   bool mightScanDomain = false;
};

}
