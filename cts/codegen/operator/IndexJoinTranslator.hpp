// The translator of an index nested-loop join: its left input flows through the join's pipeline, and each left
// tuple looks its key up in an index of the table its right input scans; the rows found that the tuple's
// transaction sees and that pass the scan's restrictions and the join's other predicates are its partners.
// Inner, left semi and left anti joins; the join translators make a hash join of every other.
#pragma once

#include "cts/algebra/TableScan.hpp"
#include "cts/codegen/CodeGen.hpp"
#include "cts/codegen/querycompilation/JoinTranslation.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace norda {
class Database;
}

namespace norda::codegen {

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

   const algebra::TableScan& scan() const;
   // Binds the right IUs the join needs to the found row's values; the columns are read through the tuple.
   void bindRightRow(ConsumerContext& context, TupleAccess& tuple, values::RawValue row) const;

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
