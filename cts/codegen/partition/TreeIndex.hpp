// The code generator of a partition's tree index: a red-black tree of tuple ids ordered by the key columns
// (NULL first, ties by tuple id), which generated code keeps and searches itself, comparing a tuple's key or a
// search key of the first k columns with each node's tuple inline. A NULL in a search key matches no entry.
#pragma once

#include "cts/codegen/partition/IndexLogic.hpp"

namespace norda::codegen {

class TreeIndex final : public IndexLogic {
   public:
   TreeIndex(uint32_t indexNumber, std::string name, std::vector<uint32_t> keyColumns, bool unique, bool exactMatch, Partition& partition)
      : IndexLogic(indexNumber, std::move(name), std::move(keyColumns), treeKind, unique, exactMatch, partition) {}

   // For every prefix of the key its lookup and steps in both directions.
   void generateIndexFunctions(CodeGen& codegen) override;
   // A norda::TreeIndex::Range.
   ir::Type getIteratorType() const override;
   void generateInsert(CodeGen& codegen, values::RawValue partition, values::RawValue row) override;
   void generateRemove(CodeGen& codegen, values::RawValue partition, values::RawValue row) override;
   values::RawValue loadTid(CodeGen& codegen, values::RawValue iterator) const override;
   // The tree holds no address of its partition: nothing to emit.
   void generateRebind(CodeGen& codegen, values::RawValue partition) override;

   private:
   void generateSearchFunctions(CodeGen& codegen, uint32_t count);
   // Emits the search of the tree for the entries whose keys begin with the values (none: every entry): the
   // range positioned at the first (last) of them, ending at the other; yields whether there is one.
   values::RawValue emitPosition(CodeGen& codegen, values::RawValue partition, values::RawValue iterator, std::span<const SqlValue> values,
                                 bool last) const override;

   // Calls emit with the order of the row's entry: its key values, then its tuple id.
   template <class Emit>
   void withTupleOrder(CodeGen& codegen, values::RawValue partition, values::RawValue row, Emit&& emit) const;
};

}
