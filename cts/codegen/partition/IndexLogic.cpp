// What the index kinds share: construction, the factory, the packed keys of lookups and the emitted
// comparisons of a search key with a stored tuple.
#include "cts/codegen/partition/IndexLogic.hpp"

#include "cts/codegen/hash/Hash.hpp"
#include "cts/codegen/builder/StringRuntimeProxy.hpp"
#include "cts/codegen/partition/HashIndex.hpp"
#include "cts/codegen/partition/NoIndex.hpp"
#include "cts/codegen/partition/OAHashIndex.hpp"
#include "cts/codegen/partition/Partition.hpp"
#include "cts/codegen/partition/RadixTreeIndex.hpp"
#include "cts/codegen/partition/TreeIndex.hpp"
#include "cts/codegen/partition/TupleAccess.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

// Holds the parts of index code generation that do not depend on the kind of index. A factory
// picks the subclass for a kind number. Search keys are packed into a stack slot for a call to a
// lookup function and unpacked again inside it, both through the same layout of the leading key
// columns. Seeks delegate the positioning to the subclass and may then step past NULL entries.
// KeyComparator emits chains of branches that load a stored tuple's key columns and compare them
// one by one with the search key, ending in blocks the caller must fill.
IndexLogic::IndexLogic(uint32_t indexNumber, std::string name, std::vector<uint32_t> keyColumns, int32_t kind, bool unique,
                       bool exactMatch, Partition& partition)
   : name(std::move(name)), keyColumns(std::move(keyColumns)), kind(kind), indexNumber(indexNumber), unique(unique),
     exactMatch(exactMatch), partition(partition) {}

IndexLogic::~IndexLogic() = default;

values::RawValue IndexLogic::getIndexPtr(CodeGen& codegen, values::RawValue partitionValue) const {
   return partition.getIndexPtr(codegen, partitionValue, indexNumber);
}

// Lays out the first count key columns in index order, where keyColumns[i] is a column number of
// the partition's tuple layout. buildKey and loadKey both start from here, so a key has to be
// unpacked with the count it was packed with, and count must not exceed the number of key columns.
KeyValueLayout IndexLogic::keyLayoutOf(uint32_t count) const {
   KeyValueLayout layout;
   for (uint32_t i = 0; i < count; ++i) layout.addColumn(partition.getTupleLayout().columns[keyColumns[i]].type);
   layout.computeLayout();
   return layout;
}

values::RawValue IndexLogic::buildKey(CodeGen& codegen, std::span<const SqlValue> values) const {
   KeyValueLayout layout = keyLayoutOf(static_cast<uint32_t>(values.size()));
   ir::IRValue slot = codegen.createAlloca(layout.getTupleType(), "indexArgs", 16).value;
   for (uint32_t i = 0; i < values.size(); ++i) layout.storeColumnWithNullBit(codegen, slot, i, values[i]);
   // Clears the bytes between the columns, which the stores above leave untouched, so that equal
   // keys do not differ in leftover stack contents.
   layout.zeroGap(codegen, slot);
   return {&codegen, slot};
}

std::vector<SqlValue> IndexLogic::loadKey(CodeGen& codegen, values::RawValue key, uint32_t count) const {
   KeyValueLayout layout = keyLayoutOf(count);
   std::vector<SqlValue> values;
   for (uint32_t i = 0; i < count; ++i) {
      SqlValue value = layout.loadColumn(codegen, key.value, i);
      // Puts the column's declared type on the value, as its nullability later decides whether
      // compare emits NULL checks for it.
      value.type = partition.getTupleLayout().columns[keyColumns[i]].type;
      values.push_back(value);
   }
   return values;
}

values::RawValue IndexLogic::generateSeekFirst(CodeGen& codegen, values::RawValue partitionValue, values::RawValue iterator,
                                               std::span<const SqlValue> values, bool skipNulls) const {
   values::RawValue found = emitPosition(codegen, partitionValue, iterator, values, false);
   auto count = static_cast<uint32_t>(values.size());
   // The skip applies only if the kind can seek at all, a key column follows the given values, and
   // that column can hold NULL. With key columns (a, b) and one value for a, count is 1 and b is
   // the column tested; with values for both there is no further column and nothing is emitted.
   if (found.value != ir::IRValue::None && skipNulls && count < keyColumns.size() &&
       partition.getTupleLayout().columns[keyColumns[count]].type.isNullable())
      emitSkipNulls(codegen, partitionValue, iterator, found, keyColumns[count]);
   // This is still the seek's own answer. When only entries with NULL remain, the iterator rests
   // on one of them and the result stays true, so callers cannot take it as proof of a value in
   // the next column.
   return found;
}

values::RawValue IndexLogic::generateSeekLast(CodeGen& codegen, values::RawValue partitionValue, values::RawValue iterator,
                                              std::span<const SqlValue> values) const {
   return emitPosition(codegen, partitionValue, iterator, values, true);
}

// Emits a loop of two blocks: one tests the current entry's column for NULL, the other steps to
// the next entry and returns to the test. It ends at the first entry with a value or when no entry
// follows.
void IndexLogic::emitSkipNulls(CodeGen& codegen, values::RawValue partitionValue, values::RawValue iterator, values::RawValue found,
                               uint32_t column) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRFunction function = builder.currentFunction();
   ir::BlockId loop = values::BasicBlock::inFunction(codegen, "skipNull", function).getId(), step = values::BasicBlock::inFunction(codegen, "skipNullStep", function).getId();
   ir::BlockId done = values::BasicBlock::inFunction(codegen, "skippedNulls", function).getId();
   // Without a positioned entry the iterator must not be read, so a failed seek goes straight to
   // the end.
   codegen.condBr(values::UInt1(values::RawValue{&codegen, found.value}), loop, done);
   codegen.setInsertBlockNoLink(loop);
   ScanAccess scan(partitionValue, partition, {column});
   // The row is loaded inside the loop because each step moves the iterator to another entry.
   TupleAccess tuple(scan, loadTid(codegen, iterator), {});
   codegen.condBr(values::UInt1(values::RawValue{&codegen, tuple.loadIsNull(codegen, column).value}), step, done);
   codegen.setInsertBlockNoLink(step);
   const values::RawValue arguments[] = {partitionValue, iterator, {&codegen, builder.constPtr(nullptr)}};
   codegen.condBr(values::UInt1(values::RawValue{&codegen, nextFunctions[0].call(codegen, arguments).value}), loop, done);
   // Emission goes on in the block where all the exits meet, so the caller can simply append its
   // code.
   codegen.setInsertBlock(done);
}

values::RawValue IndexLogic::hashKey(CodeGen& codegen, std::span<const SqlValue> key) {
   return Hash::hashValues(codegen, key, {}, Hash::HashMethod::Default);
}

// Each constructor records its own kind constant, so an unlisted number is not kept: a kind of 7
// gives a HashIndex whose kind field reads 0.
std::unique_ptr<IndexLogic> createIndexLogic(uint32_t indexNumber, std::string name, std::vector<uint32_t> keyColumns, int32_t kind,
                                             bool unique, bool exactMatch, Partition& partition) {
   switch (kind) {
      case IndexLogic::radixTreeKind:
         return std::make_unique<RadixTreeIndex>(indexNumber, std::move(name), std::move(keyColumns), unique, exactMatch, partition);
      case IndexLogic::oaHashKind:
         return std::make_unique<OAHashIndex>(indexNumber, std::move(name), std::move(keyColumns), unique, exactMatch, partition);
      case IndexLogic::treeKind:
         return std::make_unique<TreeIndex>(indexNumber, std::move(name), std::move(keyColumns), unique, exactMatch, partition);
      case IndexLogic::noIndexKind:
         return std::make_unique<NoIndex>(indexNumber, std::move(name), std::move(keyColumns), unique, exactMatch, partition);
      default:
         return std::make_unique<HashIndex>(indexNumber, std::move(name), std::move(keyColumns), unique, exactMatch, partition);
   }
}

// The flag is dropped when there is no search row, so compare and equals can use searchRow under
// that flag alone. Key values and attributes are spans and the scan access is a reference: the
// caller's objects must outlive the comparator, with an attribute for every key value.
KeyComparator::KeyComparator(values::RawValue searchRow, std::span<const SqlValue> keyValues, std::span<const uint32_t> keyAttributes,
                             ScanAccess& scanAccess, bool compareRows)
   : searchRow(searchRow), keyValues(keyValues), keyAttributes(keyAttributes), scanAccess(scanAccess),
     compareRows(compareRows && searchRow.value != ir::IRValue::None) {}

namespace {

TypeLogic::Value logicValueOf(const SqlValue& value) {
   return {value.data.value, value.nullIndicator.value, value.type};
}

// Strings compare byte-wise: no collation maps to a collator yet.
ir::IRValue emitStringCompare(CodeGen& codegen, TypeLogic::ComparisonMode mode, const SqlValue& left, const SqlValue& right) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRFunction compare = proxy::StringRuntime::CcmpStringWithCollation::object().declare(codegen);
   values::RawValue arguments[] = {left.data, right.data, {&codegen, builder.constPtr(nullptr)}};
   // The call is emitted ahead of any NULL test and so runs for NULL operands too; the selects
   // below then discard its result.
   ir::IRValue order = codegen.callRuntime(compare, arguments).value;
   // A value without an indicator counts as not NULL.
   ir::IRValue leftNull = left.nullIndicator.value != ir::IRValue::None ? left.nullIndicator.value : builder.constInt1(false);
   ir::IRValue rightNull = right.nullIndicator.value != ir::IRValue::None ? right.nullIndicator.value : builder.constInt1(false);
   ir::IRValue anyNull = builder.bitOr(leftNull, rightNull);
   // Null-safe equality: two NULLs give true, one NULL gives false, and otherwise the strings are
   // equal when the order is zero.
   if (mode == TypeLogic::ComparisonMode::Is)
      return builder.select(anyNull, builder.bitAnd(leftNull, rightNull), builder.isZero(order));
   ir::IRValue less = builder.slt(order, builder.constInt32(0));
   // Less is false as soon as one side is NULL, so a caller that wants NULLs ordered has to branch
   // on them first, as compare does.
   return builder.select(anyNull, builder.constInt1(false), less);
}

// The 1-bit result of the comparison of two values that are not NULL, or of the null-safe equality.
ir::IRValue emitCompare(CodeGen& codegen, TypeLogic::ComparisonMode mode, const SqlValue& left, const SqlValue& right) {
   if (left.type.getBasicType() == BasicType::Varlen && right.type.getBasicType() == BasicType::Varlen)
      return emitStringCompare(codegen, mode, left, right);
   const TypeLogic::ComparisonLogic* logic = left.getTypeLogic().findComparison(right.type.getTag());
   // Thrown while the code is being generated, not when the generated function runs.
   if (!logic)
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString("norda/cts/codegen/partition/IndexLogic",
                                                                    "Index keys of these types cannot be compared."));
   TypeLogic::Value result = logic->emitComparison(codegen, mode, logicValueOf(left), logicValueOf(right));
   ir::IRCodegen& builder = codegen.getIRBuilder();
   // A NULL result is no "true".
   if (result.null != ir::IRValue::None) return builder.bitAnd(result.value, builder.bitXor(result.null, builder.constInt1(true)));
   return result.value;
}

// Both parts are needed: a nullable type may come without an indicator to test, and an indicator
// on a type that is not nullable can be ignored.
bool isNullable(const SqlValue& value) {
   return value.type.isNullable() && value.nullIndicator.value != ir::IRValue::None;
}

}

// Walks the key columns in order and leaves for less or greater at the first one that differs;
// only a tie in every column gets past the loop. The result describes the search key relative to
// the stored one: search key (5, 7) against stored (5, 9) ties on the first column and is less on
// the second.
std::tuple<ir::BlockId, ir::BlockId, ir::BlockId> KeyComparator::compare(CodeGen& codegen, values::RawValue storedRow, bool nullsFirst) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRFunction function = builder.currentFunction();
   ir::BlockId less = values::BasicBlock::inFunction(codegen, "less", function).getId(), greater = values::BasicBlock::inFunction(codegen, "greater", function).getId();
   ir::BlockId equal = values::BasicBlock::inFunction(codegen, "equal", function).getId();
   // The stored row's own access: a layout that addresses rows in place derives its column pointers from the
   // row they are made for, and one search compares with rows of any chunk.
   ScanAccess rowAccess(scanAccess.partitionValue, scanAccess.partition, scanAccess.requestedAttributes);
   TupleAccess tuple(rowAccess, storedRow, {});
   // Zero means that the block for two NULLs does not exist yet. The first nullable column creates
   // it and later ones share it, since its outcome does not depend on the column.
   ir::BlockId bothNull = 0;
   // Leaves for the target when the condition holds and otherwise goes on in a fresh block, which
   // becomes the insertion point for the next test.
   auto next = [&](ir::IRValue condition, ir::BlockId target) {
      ir::BlockId cont = values::BasicBlock::inFunction(codegen, "cont", function).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, condition}), target, cont);
      codegen.setInsertBlock(cont);
   };
   for (size_t i = 0; i < keyValues.size(); ++i) {
      const SqlValue& k = keyValues[i];
      SqlValue s = tuple.loadValue(codegen, keyAttributes[i]);
      // Decided during generation: columns where neither side can be NULL get no NULL branches at
      // all.
      if (isNullable(k) || isNullable(s)) {
         ir::IRValue kNull = isNullable(k) ? k.nullIndicator.value : builder.constInt1(false);
         ir::IRValue sNull = isNullable(s) ? s.nullIndicator.value : builder.constInt1(false);
         ir::BlockId null1 = values::BasicBlock::inFunction(codegen, "null1", function).getId(), null2 = values::BasicBlock::inFunction(codegen, "null2", function).getId();
         ir::BlockId cont = values::BasicBlock::inFunction(codegen, "cont", function).getId();
         codegen.condBr(values::UInt1(values::RawValue{&codegen, sNull}), null1, null2);
         if (!bothNull) {
            // Two NULLs are ordered by row, compared as unsigned numbers: search row 16 against
            // stored row 32 goes to less, the reverse to greater, and the same row to equal.
            if (searchRow.value != ir::IRValue::None) {
               bothNull = values::BasicBlock::inFunction(codegen, "nullCase", function).getId();
               ir::BlockId byRow = values::BasicBlock::inFunction(codegen, "cont", function).getId();
               codegen.setInsertBlockNoLink(bothNull);
               codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.ult(searchRow.value, storedRow.value)}), less, byRow);
               codegen.setInsertBlockNoLink(byRow);
               ir::BlockId notGreater = values::BasicBlock::inFunction(codegen, "cont", function).getId();
               codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.ugt(searchRow.value, storedRow.value)}), greater, notGreater);
               codegen.setInsertBlockNoLink(notGreater);
               codegen.br(equal);
            } else {
               // Without a search row two NULLs never reach the equal block; a caller that needs
               // NULL to match NULL has to use equals.
               bothNull = greater;
            }
         }
         codegen.setInsertBlockNoLink(null1);
         // The stored value is NULL here. If the search value is not, say 5 against NULL, the
         // search key is less when NULLs sort last and greater when they sort first.
         codegen.condBr(values::UInt1(values::RawValue{&codegen, kNull}), bothNull, nullsFirst ? greater : less);
         codegen.setInsertBlockNoLink(null2);
         // The mirrored case, with only the search value possibly NULL. Past this branch both
         // sides are known to hold values, which the Less comparisons below rely on.
         codegen.condBr(values::UInt1(values::RawValue{&codegen, kNull}), nullsFirst ? less : greater, cont);
         codegen.setInsertBlock(cont);
      }
      // Two Less tests make the three-way result: 5 against 9 leaves at the first, 9 against 5 at
      // the second, and equal values fail both and move on to the next column.
      next(emitCompare(codegen, TypeLogic::ComparisonMode::Less, k, s), less);
      next(emitCompare(codegen, TypeLogic::ComparisonMode::Less, s, k), greater);
   }
   if (compareRows) {
      next(builder.ult(storedRow.value, searchRow.value), less);
      next(builder.ugt(storedRow.value, searchRow.value), greater);
   }
   codegen.br(equal);
   return {less, equal, greater};
}

// Leaves for notEqual at the first column that differs. It needs no NULL branches of its own
// because the Is comparison already answers true for two NULLs and false for one.
std::pair<ir::BlockId, ir::BlockId> KeyComparator::equals(CodeGen& codegen, values::RawValue storedRow) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRFunction function = builder.currentFunction();
   ir::BlockId notEqual = values::BasicBlock::inFunction(codegen, "notEqual", function).getId(), equal = values::BasicBlock::inFunction(codegen, "equal", function).getId();
   // The stored row's own access: a layout that addresses rows in place derives its column pointers from the
   // row they are made for, and one search compares with rows of any chunk.
   ScanAccess rowAccess(scanAccess.partitionValue, scanAccess.partition, scanAccess.requestedAttributes);
   TupleAccess tuple(rowAccess, storedRow, {});
   for (size_t i = 0; i < keyValues.size(); ++i) {
      SqlValue s = tuple.loadValue(codegen, keyAttributes[i]);
      ir::BlockId cont = values::BasicBlock::inFunction(codegen, "cont", function).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, emitCompare(codegen, TypeLogic::ComparisonMode::Is, keyValues[i], s)}), cont, notEqual);
      codegen.setInsertBlock(cont);
   }
   // With rows compared, only the entry of the search row itself is equal; another row with the
   // same key is not.
   if (compareRows)
      codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.eq(storedRow.value, searchRow.value)}), equal, notEqual);
   else
      codegen.br(equal);
   return {equal, notEqual};
}

}
