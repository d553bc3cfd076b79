// The translator of an index nested-loop join: its left input flows through the join's pipeline, and each left
// tuple looks its key up in an index of the table its right input scans; the rows found that the tuple's
// transaction sees and that pass the scan's restrictions and the join's other predicates are its partners.
// Inner, left outer, left semi and left anti joins; the join translators make a hash join of every other.
#pragma once

#include "cts/algebra/operator/TableScan.hpp"
#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/codegen/partition/ScanRestrictionEntry.hpp"
#include "cts/codegen/querycompilation/JoinTranslation.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace norda {
class Database;
}

namespace norda::codegen {

class IndexLogic;
class Partition;
class Relation;
class TupleAccess;

class IndexJoinTranslator final : public OperatorTranslator {
   public:
   // The translator when the join's index lookups can be generated: the join names its keys (see
   // algebra::Join::getIndexLookupKeys), the table has generated code without a partition key, an index with
   // lookups serves the keys and every restriction of the scan can be tested on a row. Null otherwise.
   static std::unique_ptr<OperatorTranslator> tryCreate(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                                        const algebra::IUSet& requiredIUs);

   // A left tuple looks up its partners.
   void consume(ConsumerContext& context) override;

   private:
   struct Table {
      Database* database = nullptr;
      uint32_t oid = 0;
      Relation* relation = nullptr;
      algebra::TableScan::JoinLookup lookup;
   };

   IndexJoinTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs,
                       Table table);

   // What the lookup of one left tuple uses: the table's code, its index, the key, the iterator and the scan's
   // restrictions.
   struct Probe {
      Partition* layout = nullptr;
      IndexLogic* index = nullptr;
      values::RawValue partition;
      values::RawValue commitInfo;
      values::RawValue iterator;
      values::RawValue key;
      size_t keyCount = 0;
      std::vector<ScanRestrictionEntry> restrictions;
   };

   const algebra::TableScan& scan() const;
   // The outer join: one loop over the partners that also hands on the NULL row of a tuple without one.
   void consumeOuter(ConsumerContext& context);
   // Emits what comes before the lookup of the left tuple in the probe context; noPartnerIf is called with each
   // 1-bit condition under which the tuple has no partner (it emits the branch away).
   Probe beginProbe(ConsumerContext& probe, const std::function<void(ir::IRValue)>& noPartnerIf);
   // The call of the lookup (or, with next, of its step): whether the iterator holds an entry.
   values::RawValue lookUp(const Probe& probe, bool next) const;
   // Emits the tests of the row the iterator holds: visible to the transaction, kept by the scan's restrictions
   // and residuals and by the join's predicates; a failing row branches to failure. Binds the right IUs in pair
   // and gives the values of rightColumns.
   std::vector<SqlValue> emitPartnerTests(ConsumerContext& pair, const Probe& probe, values::RawValue row, ir::BlockId failure);
   // Binds the right IUs the join needs to the found row's values; the columns are read through the tuple. The
   // values of rightColumns, in order.
   std::vector<SqlValue> bindRightRow(ConsumerContext& context, TupleAccess& tuple, values::RawValue row) const;

   JoinTranslation translation;
   algebra::JoinType kind;
   Table table;
   // The right columns the join or its consumer reads, by column number.
   std::vector<uint32_t> rightColumns;
   bool producesTupleId = false;
   bool producesTableOid = false;
   bool producesTupleFlags = false;
};

}
