// The code generators of a partition's indexes: what every index kind offers the partition code (its
// functions, the upkeep of its entries, lookups with an iterator), the factory of the kinds, the packing of a
// search key into an index argument and back, and the comparisons of a search key with a stored tuple.
#pragma once

#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/layout/KeyValueLayout.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "ir/Type.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace norda::codegen {

class Partition;
class ScanAccess;

class IndexLogic {
   public:
   // The kinds, the values of the catalog's physical index types.
   static constexpr int32_t hashKind = 0, treeKind = 1, radixTreeKind = 2, oaHashKind = 3, noIndexKind = 4;

   IndexLogic(uint32_t indexNumber, std::string name, std::vector<uint32_t> keyColumns, int32_t kind, bool unique, bool exactMatch,
              Partition& partition);
   IndexLogic(const IndexLogic&) = delete;
   IndexLogic& operator=(const IndexLogic&) = delete;
   virtual ~IndexLogic();

   // Generates the index's own lookup functions into lookupFunctions and nextFunctions; once, from the
   // partition's setup.
   virtual void generateIndexFunctions(CodeGen& codegen) = 0;
   // The IR type of the iterator a lookup positions (the stack slot "iterator").
   virtual ir::Type getIteratorType() const = 0;
   // Emit the entering and the taking out of the partition's row into and from the index.
   virtual void generateInsert(CodeGen& codegen, values::RawValue partition, values::RawValue row) = 0;
   virtual void generateRemove(CodeGen& codegen, values::RawValue partition, values::RawValue row) = 0;
   // Emits the load of the row at the iterator's position.
   virtual values::RawValue loadTid(CodeGen& codegen, values::RawValue iterator) const = 0;
   // Emits the re-attachment of the index structure, just moved into the partition object, to that object.
   virtual void generateRebind(CodeGen& codegen, values::RawValue partition) = 0;
   // What the run-time structure needs at its set-up: a generated function whose address it keeps, and a
   // number; none by default.
   struct IndexInfo {
      const GeneratedFunction* function = nullptr;
      uint64_t argument = 0;
   };
   virtual IndexInfo getIndexInfo() const { return {}; }
   // Emits the release of what a lookup or its steps left in the iterator; once, after the last step.
   virtual void generateIteratorCleanup(CodeGen&, values::RawValue) const {}
   // Emit the positioning of the iterator at the first (last) entry whose key begins with the values, the
   // leading key columns' (none: any entry), and yield whether there is one; the steps that follow are
   // nextFunctions' (prevFunctions') entry max(values.size(), 1) - 1. With skipNulls the first entry goes on
   // past the entries whose next key column is NULL while there are more. Kinds without order yield no value.
   values::RawValue generateSeekFirst(CodeGen& codegen, values::RawValue partition, values::RawValue iterator, std::span<const SqlValue> values,
                                      bool skipNulls) const;
   values::RawValue generateSeekLast(CodeGen& codegen, values::RawValue partition, values::RawValue iterator,
                                     std::span<const SqlValue> values) const;

   bool isUnique() const noexcept { return unique; }
   // The index structure inside the run-time partition.
   values::RawValue getIndexPtr(CodeGen& codegen, values::RawValue partition) const;
   // The "indexArgs" stack slot holding the given values, the first values.size() key columns, packed with
   // their NULL bits and cleared padding, as a byte pointer.
   values::RawValue buildKey(CodeGen& codegen, std::span<const SqlValue> values) const;
   // The first count key values of a packed key, with the key columns' types.
   std::vector<SqlValue> loadKey(CodeGen& codegen, values::RawValue key, uint32_t count) const;

   const std::string name;
   const std::vector<uint32_t> keyColumns;
   const int32_t kind;
   const uint32_t indexNumber;
   const bool unique;
   const bool exactMatch;
   Partition& partition;
   // Entry k - 1 serves keys of the first k columns: a lookup (partition, iterator, key) positions the
   // iterator on the first entry equal to the key, a next on the following one; both answer whether there
   // is one. Kinds leave entries empty for prefixes they cannot serve.
   std::vector<GeneratedFunction> lookupFunctions;
   std::vector<GeneratedFunction> nextFunctions;
   // Ordered kinds: entry k - 1 steps an iterator that a seek to the last entry positioned to the entry before,
   // while that begins with the same values.
   std::vector<GeneratedFunction> prevFunctions;

   protected:
   // Ordered kinds: emits the positioning of the seeks (last: at the last entry); the others yield no value.
   virtual values::RawValue emitPosition(CodeGen&, values::RawValue, values::RawValue, std::span<const SqlValue>, bool) const { return {}; }
   KeyValueLayout keyLayoutOf(uint32_t count) const;
   // Emits the steps of a positioned iterator (found: the positioning's result) past the entries whose key
   // column `column` is NULL, as long as there is a next entry; the position stays on the last one otherwise.
   void emitSkipNulls(CodeGen& codegen, values::RawValue partition, values::RawValue iterator, values::RawValue found, uint32_t column) const;
   // The key's hash as the hash kinds keep it; a NULL enters as its type's zero, so that equal keys hash alike.
   static values::RawValue hashKey(CodeGen& codegen, std::span<const SqlValue> key);
};

// Kind 1 makes a tree, 2 a radix tree, 3 an open-addressing hash index, 4 the kind without a structure,
// and every other value a chained hash index.
std::unique_ptr<IndexLogic> createIndexLogic(uint32_t indexNumber, std::string name, std::vector<uint32_t> keyColumns, int32_t kind,
                                             bool unique, bool exactMatch, Partition& partition);

// The comparison of a search key with the key columns of the stored tuple at a row.
class KeyComparator {
   public:
   // searchRow may be empty (no value): the row the search key belongs to. With compareRows and a search row
   // equal keys are told apart by their rows; without a search row there is no row to compare, and the keys
   // alone decide.
   KeyComparator(values::RawValue searchRow, std::span<const SqlValue> keyValues, std::span<const uint32_t> keyAttributes,
                 ScanAccess& scanAccess, bool compareRows);

   // Emits the three-way comparison; the blocks (less, equal, greater) are left for the caller to fill.
   // NULL sorts after every value, before them with nullsFirst; two NULLs in one column decide at once, by
   // the rows when there is a search row (a smaller search row is "less"), else "greater".
   std::tuple<ir::BlockId, ir::BlockId, ir::BlockId> compare(CodeGen& codegen, values::RawValue storedRow, bool nullsFirst) const;
   // Emits the null-safe equality; the blocks (equal, notEqual) are left for the caller to fill.
   std::pair<ir::BlockId, ir::BlockId> equals(CodeGen& codegen, values::RawValue storedRow) const;

   private:
   values::RawValue searchRow;
   std::span<const SqlValue> keyValues;
   std::span<const uint32_t> keyAttributes;
   ScanAccess& scanAccess;
   bool compareRows;
};

}
