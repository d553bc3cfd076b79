// The code generator of a partition's chained hash index: entries hold the hash of a row's key and the row;
// lookups serve full keys only, comparing the key with the stored tuple of every entry of equal hash.
#pragma once

#include "cts/codegen/partition/IndexLogic.hpp"

namespace norda::codegen {

class HashIndex final : public IndexLogic {
   public:
   HashIndex(uint32_t indexNumber, std::string name, std::vector<uint32_t> keyColumns, bool unique, bool exactMatch, Partition& partition)
      : IndexLogic(indexNumber, std::move(name), std::move(keyColumns), hashKind, unique, exactMatch, partition) {}

   void generateIndexFunctions(CodeGen& codegen) override;
   // A pointer to the current entry.
   ir::Type getIteratorType() const override;
   void generateInsert(CodeGen& codegen, values::RawValue partition, values::RawValue row) override;
   void generateRemove(CodeGen& codegen, values::RawValue partition, values::RawValue row) override;
   values::RawValue loadTid(CodeGen& codegen, values::RawValue iterator) const override;
   // The structure holds no address of its partition: nothing to emit.
   void generateRebind(CodeGen& codegen, values::RawValue partition) override;

   private:
   // Generates the lookup (from the chain of the key's hash) or the next (from the iterator's successor).
   void generateLookup(CodeGen& codegen, GeneratedFunction& result, const char* prefix, bool fromIterator);
};

}
