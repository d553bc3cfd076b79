// The code generator of a partition's open-addressing hash index: slots hold the hash of a row's key (never
// the marks 0 and 1 of empty and deleted slots) and the row; lookups serve full keys only and probe the
// table inline, comparing the key with the stored tuple of every slot of equal hash.
#pragma once

#include "cts/codegen/partition/IndexLogic.hpp"

namespace norda::codegen {

class OAHashIndex final : public IndexLogic {
   public:
   OAHashIndex(uint32_t indexNumber, std::string name, std::vector<uint32_t> keyColumns, bool unique, bool exactMatch, Partition& partition)
      : IndexLogic(indexNumber, std::move(name), std::move(keyColumns), oaHashKind, unique, exactMatch, partition) {}

   void generateIndexFunctions(CodeGen& codegen) override;
   // The address of the slot of the current match, as a 64-bit integer.
   ir::Type getIteratorType() const override;
   void generateInsert(CodeGen& codegen, values::RawValue partition, values::RawValue row) override;
   void generateRemove(CodeGen& codegen, values::RawValue partition, values::RawValue row) override;
   values::RawValue loadTid(CodeGen& codegen, values::RawValue iterator) const override;
   // The structure holds no address of its partition: nothing to emit.
   void generateRebind(CodeGen& codegen, values::RawValue partition) override;

   private:
   // The key's hash moved off the two marks.
   values::RawValue slotHash(CodeGen& codegen, std::span<const SqlValue> key) const;
   // Generates the lookup (probing from the key's home slot) or the step (from the slot after the iterator's).
   void generateLookup(CodeGen& codegen, GeneratedFunction& result, const char* suffix, bool fromIterator);
};

}
