// The code generator of a partition's tree index: a red-black tree of tuple ids ordered by the key columns
// (NULL first, ties by tuple id), which the run time keeps and searches with comparisons generated here: of
// two tuples' keys, and of a search key of the first k columns with a tuple's key. A NULL in a search key
// matches no entry.
#pragma once

#include "cts/codegen/partition/IndexLogic.hpp"

namespace norda::codegen {

class TreeIndex final : public IndexLogic {
   public:
   TreeIndex(uint32_t indexNumber, std::string name, std::vector<uint32_t> keyColumns, bool unique, bool exactMatch, Partition& partition)
      : IndexLogic(indexNumber, std::move(name), std::move(keyColumns), treeKind, unique, exactMatch, partition) {}

   // "_compareTuples", then for every prefix of the key its comparison, lookup and steps in both directions,
   // and the comparison of the empty prefix, which every entry matches.
   void generateIndexFunctions(CodeGen& codegen) override;
   // A norda::TreeIndex::Range.
   ir::Type getIteratorType() const override;
   void generateInsert(CodeGen& codegen, values::RawValue partition, values::RawValue row) override;
   void generateRemove(CodeGen& codegen, values::RawValue partition, values::RawValue row) override;
   values::RawValue loadTid(CodeGen& codegen, values::RawValue iterator) const override;
   // The tree holds no address of its partition: nothing to emit.
   void generateRebind(CodeGen& codegen, values::RawValue partition) override;
   values::RawValue generateSeekFirst(CodeGen& codegen, values::RawValue partition, values::RawValue iterator, std::span<const SqlValue> values,
                                      bool skipNulls) const override;
   values::RawValue generateSeekLast(CodeGen& codegen, values::RawValue partition, values::RawValue iterator,
                                     std::span<const SqlValue> values) const override;

   private:
   // Returns -1, 0 or 1 from the current function by the comparison's three blocks.
   static void returnOrder(CodeGen& codegen, std::tuple<ir::BlockId, ir::BlockId, ir::BlockId> order);
   void generateSearchFunctions(CodeGen& codegen, uint32_t count);
   // Emits the call of the run-time positioning (lookupRange or lookupRangeLast) with the comparison of the
   // first values.size() key columns.
   values::RawValue emitPosition(CodeGen& codegen, values::RawValue partition, values::RawValue iterator, values::RawValue key,
                                 uint32_t count, bool last) const;

   GeneratedFunction compareTuples;
   // Entry k: the comparison of a search key of the first k columns with a tuple's key.
   std::vector<GeneratedFunction> searchComparisons;
};

}
