// The code generator of a partition's radix tree index. The tree keeps only tuple ids; it orders them by
// folded keys, byte strings that compare like the values (the key columns' folds in key order, then the
// tuple id big-endian), which generated code builds for searches and, through "_foldKey", for the tree.
#pragma once

#include "cts/codegen/partition/IndexLogic.hpp"

#include <optional>

namespace norda::codegen {

class RadixTreeIndex final : public IndexLogic {
   public:
   // The key buffer of the run-time tree, and the longest key kept on the stack.
   static constexpr uint32_t keyBufferLength = 1024;

   RadixTreeIndex(uint32_t indexNumber, std::string name, std::vector<uint32_t> keyColumns, bool unique, bool exactMatch,
                  Partition& partition);

   // "_foldKey", then for every prefix of the key its lookup and its steps in both directions.
   void generateIndexFunctions(CodeGen& codegen) override;
   ir::Type getIteratorType() const override;
   void generateInsert(CodeGen& codegen, values::RawValue partition, values::RawValue row) override;
   void generateRemove(CodeGen& codegen, values::RawValue partition, values::RawValue row) override;
   values::RawValue loadTid(CodeGen& codegen, values::RawValue iterator) const override;
   // The tree calls back with its partition and the fold of this code.
   void generateRebind(CodeGen& codegen, values::RawValue partition) override;
   IndexInfo getIndexInfo() const override;
   void generateIteratorCleanup(CodeGen& codegen, values::RawValue iterator) const override;
   values::RawValue generateSeekFirst(CodeGen& codegen, values::RawValue partition, values::RawValue iterator, std::span<const SqlValue> values,
                                      bool skipNulls) const override;
   values::RawValue generateSeekLast(CodeGen& codegen, values::RawValue partition, values::RawValue iterator,
                                     std::span<const SqlValue> values) const override;

   // The bytes a stored key takes at most, written bytes included; empty when a key column has values of
   // any size.
   const std::optional<uint32_t> maxKeyLength;
   // "_foldKey" (partition, tid, buffer) -> the stored key of the row; once the functions are generated.
   const GeneratedFunction& getFoldKeyFunction() const noexcept { return foldKeyFunction; }

   private:
   struct FoldedKey {
      ir::IRValue length;
      ir::IRValue bytes;
      // 1-bit: the bytes are a block of their own, to be released; None when they never are.
      ir::IRValue allocated = ir::IRValue::None;
   };
   // Folds the values, then the row when given, into the buffer (a stack area of its own when None), or
   // into a block of their own when they need more than keyBufferLength bytes.
   FoldedKey foldValues(CodeGen& codegen, std::span<const SqlValue> values, values::RawValue row, ir::IRValue buffer) const;
   static void releaseKey(CodeGen& codegen, const FoldedKey& key);
   // The stored key of the partition's row.
   FoldedKey foldRow(CodeGen& codegen, values::RawValue partition, values::RawValue row) const;
   // Emits the positioning at the smallest (largest) key that begins with the values' fold.
   values::RawValue emitPosition(CodeGen& codegen, values::RawValue partition, values::RawValue iterator, std::span<const SqlValue> values,
                                 bool last) const;
   // Generates the step of an iterator to the next (previous) key below its prefix.
   void generateStep(CodeGen& codegen, GeneratedFunction& result, uint32_t count, bool forward);

   GeneratedFunction foldKeyFunction;
};

}
