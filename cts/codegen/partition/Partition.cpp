// The layout-independent partition functions: their set-up, naming and order, "initPartition_", the index
// maintenance of tables without indexes, the versioned insert and the bulk-insert functions of layouts that
// have none.
#include "cts/codegen/partition/Partition.hpp"

#include "cts/codegen/layout/CompactStorage.hpp"
#include "cts/codegen/proxy/DataPartitionProxy.hpp"
#include "cts/codegen/builder/IfBuilder.hpp"
#include "cts/codegen/builder/LoopBuilder.hpp"
#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "cts/codegen/proxy/RuntimeFunctionsProxy.hpp"
#include "cts/codegen/proxy/TransactionVersionProxy.hpp"
#include "cts/codegen/proxy/ConstraintViolationProxy.hpp"
#include "cts/codegen/partition/TupleAccess.hpp"
#include "cts/codegen/partition/TupleIds.hpp"
#include "cts/infra/Relation.hpp"
#include "cts/infra/SchemaChangeInfo.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/database/Database.hpp"
#include "rts/index/ConstraintViolation.hpp"
#include "rts/log/VersionRecord.hpp"
#include "rts/partition/DataPartition.hpp"

#include <algorithm>
#include <cstddef>

namespace norda::codegen {

// Checked in logConstraint, which runs while code is generated. Log entries therefore appear when
// the functions of a table are built, not for each row they later insert.
Setting<bool> logConstraintCheck(SettingOptions::Public | SettingOptions::Mutable, "log_constraint_check",
                                 "Log which constraints are checked?", false);
// Read in emitNextTid at generation time, so the choice is fixed in the generated insert function.
// Changing the setting afterwards affects only functions generated from then on.
Setting<bool> reuseTidsOnInsert(SettingOptions::Mutable, "reuse_tids_on_insert",
                                "Should insert re-use tids? Excludes bulk insert which never reuses tids", false);

namespace {

constexpr const char* modulePath = "norda/cts/codegen/partition/Partition";

const ir::Type bytePtr = ir::Type(ir::Type::Int8).pointerTo();

// Writes one trace entry naming an index or constraint and whether the generated code checks it.
// Both the setting and an active trace log are needed; otherwise it returns before touching the
// writer.
void logConstraint(const std::string& indexName, bool checked) {
   if (!logConstraintCheck.get()) return;
   logging::Log log(logging::Level::trace, "constraint-check");
   if (!log.active) return;
   auto& writer = log.writer();
   writer.objectEntry("index-name");
   writer.stringValue(indexName);
   writer.objectEntry("checked");
   writer.boolValue(checked);
}

// The layout's name as table options give it.
const char* layoutNameOf(const norda::Relation& relation) {
   // Any relation type other than Block is reported as "column", so a further layout would need
   // its own case here to be named correctly in the error messages.
   return relation.type == RelationType::Block ? "block" : "column";
}

// Any access mode except ReadOnly counts as writable; generateFunctions uses this to decide
// whether the functions that modify data are generated at all.
bool isWritable(const Database& database) {
   return database.getAccessMode() != DatabaseAccessMode::ReadOnly;
}

}

// Takes just the database and the relation's number. The tuple layout, the indexes and the
// description are filled in by setup, which has to run before generateFunctions.
Partition::Partition(Database& database, uint32_t relationId) : database(database), relationId(relationId) {}

Partition::~Partition() = default;

namespace {

// An index of type "none" has no structure to keep; when it backs no constraint, or an assumed one, nothing
// needs to be checked either.
bool needsNoUpkeep(const norda::Relation& relation, const norda::Relation::Index& index) {
   if (index.type != PhysicalIndexType::None) return false;
   // A negative constraint number means the index backs no constraint. It is tested first, so that
   // the number is not turned into a huge unsigned position for at().
   return index.constraint < 0 || relation.constraints.at(static_cast<size_t>(index.constraint)).assumed;
}

// A key with a NULL repeats no other key: the code branches to done for it and goes on where every value of the
// key is present.
void skipKeyWithNull(CodeGen& codegen, std::span<const SqlValue> key, ir::BlockId done) {
   // The function is fetched once, because each nullable key value adds another block to it and
   // moves the insertion point along.
   ir::IRFunction function = codegen.getIRBuilder().currentFunction();
   for (const SqlValue& value : key) {
      // A value without an indicator comes from a column that cannot be NULL, so it costs no
      // branch. A key made up of such values emits nothing here, and the code goes on in the
      // current block.
      if (value.nullIndicator.value == ir::IRValue::None) continue;
      ir::BlockId notNull = values::BasicBlock::inFunction(codegen, "keyNotNull", function).getId();
      // A set indicator leaves for done at once, so one NULL in a key of several columns is enough
      // to skip the probe. The insertion point then moves to the block where this value is known
      // to be present, and the next value is tested there.
      codegen.condBr(values::UInt1(values::RawValue{&codegen, value.nullIndicator.value}), done, notNull);
      codegen.setInsertBlock(notNull);
   }
}

}

// Prepares the object for one relation, and throws before changing anything if the layout cannot
// keep one of the indexes. The later steps build on each other: the index objects come first, then
// the description that places their structures, and last the index functions, since getIndexPtr
// reads the offset of a structure out of that description.
void Partition::setup(CodeGen& codegen, const norda::Relation& relation, std::string name) {
   // A layout without index structures refuses every index that needs upkeep; one with them refuses a
   // constraint without a structure to check it by. Neither leaves a constraint unenforced.
   auto upkept = [&](const norda::Relation::Index& index) {
      return needsNoUpkeep(relation, index) || (keepsIndexStructures() && index.type != PhysicalIndexType::None);
   };
   // The primary key is looked at only if the relation has one. A primary key of type None with an
   // enforced constraint fails here on every layout, while an index of type None without a
   // constraint passes on every layout.
   bool allUpkept = (!relation.hasPrimaryKey() || upkept(relation.primaryKey)) &&
      std::all_of(relation.secondaryIndexes.begin(), relation.secondaryIndexes.end(), upkept);
   if (!allUpkept)
      throw RuntimeException(makeSqlstate("0A000"),
                             LocalizedString(modulePath, "Tables with indexes are not supported by the `{0}` layout yet.", layoutNameOf(relation)));
   tupleLayout.build(relation.attributes, std::move(name));
   partitionKeyColumn = relation.partitionKey;
   createIndexes(codegen, relation);
   buildLayoutDescription(relation);
   for (const auto& index : indexes) index->generateIndexFunctions(codegen);
}

// Numbers the indexes with the primary key first, if there is one, and the secondary indexes after
// it in the relation's order. The same number selects the entry in indexes, in uniqueKeyTexts and
// in the partition's description, so these three must keep one order.
void Partition::createIndexes(CodeGen&, const norda::Relation& relation) {
   indexes.clear();
   uniqueKeyTexts.clear();
   auto add = [&](const norda::Relation::Index& index) {
      // Taken before the push, the size is the position the new index is about to get: the first
      // index becomes 0 and its name ends in "_Index0".
      auto number = static_cast<uint32_t>(indexes.size());
      indexes.push_back(createIndexLogic(number, "Partition_" + getName() + "_Index" + std::to_string(number), index.attributes,
                                         static_cast<int32_t>(index.type), relation.enforcesUnique(index), false, *this));
      // A key goes by the name of its constraint, an unnamed primary key by the table's.
      std::string constraint = index.name;
      if (index.constraint >= 0) constraint = relation.constraints.at(static_cast<size_t>(index.constraint)).name;
      // The comparison is of addresses, which works because add receives the relation's own index
      // object by reference. A copy passed in its place would lose the "_pkey" name.
      if (constraint.empty() && &index == &relation.primaryKey) constraint = relation.name + "_pkey";
      KeyText text;
      std::vector<std::string> columns;
      for (uint32_t column : index.attributes) {
         columns.push_back(relation.attributes.at(column).name);
         text.types.push_back(relation.attributes.at(column).type);
      }
      // The text of a later error message is put together now, while the relation is at hand. The
      // generated code then carries it as a constant and supplies just the key's values at run
      // time.
      text.names = ConstraintViolation::describe(relation.name, constraint, {}, columns);
      // Pushed for every index, unique or not, so that indexNumber can address the list directly
      // in emitUniqueViolation.
      uniqueKeyTexts.push_back(std::move(text));
   };
   if (relation.hasPrimaryKey()) add(relation.primaryKey);
   for (const norda::Relation::Index& index : relation.secondaryIndexes) add(index);
}

// Emits the address of an index structure inside the partition, as the partition's address plus a
// constant byte offset. The offset is read from the description at generation time, so the
// description must be built before this is called, and a changed layout needs newly generated
// code.
values::RawValue Partition::getIndexPtr(CodeGen& codegen, values::RawValue partition, uint32_t index) const {
   const auto& header = *reinterpret_cast<const norda::DataPartition::Description*>(description.data());
   if (index >= header.indexCount) RuntimeException::throwAssertionFailed("an index the partition's description does not place");
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const ir::IRValue at[] = {builder.constInt64(static_cast<int64_t>(header.indexes[index].offset))};
   return {&codegen, builder.gep(ir::Type::Int8, partition.value, at, "index")};
}

// Generates the partition's functions in dependency order: on a writable database the index
// maintenance functions come before initPartition_, which takes their addresses. A read-only
// database gets just the functions that initialise and destroy a partition.
void Partition::generateFunctions(Transaction& transaction, const norda::Relation& relation, CodeGen& codegen) {
   bool writable = isWritable(database);
   if (writable) {
      generateAddToIndexes(codegen);
      generateRemoveFromIndexes(codegen);
      generateCheckUniqueConstraints(codegen);
   }
   generateInitPartition(codegen);
   generateDestroyPartition(codegen);
   if (!writable) return;
   generateInsertVersioned(transaction, relation, codegen);
   generateBulkInsertBegin(codegen);
   generateBulkInsert(transaction, relation, codegen);
   generateBulkInsertFinish(codegen);
   generateBulkInsertTeardown(codegen);
   generateUndoBlock(codegen);
   generateRemoveVersioned(relation, codegen);
   generateUndoRemoveVersioned(codegen);
}

// Returns the bytes an index occupies in the partition, or 0 for an index the description does not
// place. The migration relies on the 0 to skip the exchange for such an index, where getIndexPtr
// would raise an assertion.
uint64_t Partition::getIndexStructureSize(uint32_t index) const {
   const auto& header = *reinterpret_cast<const norda::DataPartition::Description*>(description.data());
   return index < header.indexCount ? header.indexes[index].size : 0;
}

// Emits straight-line code exchanging two memory areas. The loop runs in the generator, so a
// structure of 24 bytes becomes three groups of two loads and two stores. The size must be a
// multiple of 8, as a remainder would make the last group reach past the end.
void Partition::emitSwap(CodeGen& codegen, values::RawValue a, values::RawValue b, uint64_t size) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const ir::Type i64(ir::Type::Int64);
   // The structures are whole 64-bit words: they are exchanged word by word.
   for (uint64_t offset = 0; offset < size; offset += 8) {
      const ir::IRValue at[] = {builder.constInt64(static_cast<int64_t>(offset))};
      ir::IRValue left = builder.gep(ir::Type::Int8, a.value, at), right = builder.gep(ir::Type::Int8, b.value, at);
      // Both words are loaded before either is stored, otherwise the first store would overwrite
      // the value the second one needs.
      ir::IRValue va = builder.load(i64, left, {}), vb = builder.load(i64, right, {});
      builder.store(i64, left, vb, {});
      builder.store(i64, right, va, {});
   }
}

// Generates the function that hands the index structures of the previous partition to the new one
// and fills the added indexes, and a second one that takes the hand-over back. The moves are
// worked out here once and shared by both functions, so that they cannot disagree about which
// index went where.
void Partition::generateMigrateIndexes(CodeGen& codegen, GeneratedFunction& migrate, GeneratedFunction& restore,
                                       const SchemaChangeInfo& change) {
   const Partition& previous = *change.previousPartition;
   // Old index g becomes new index i. An added index is the last one and is filled from the rows; an added
   // constraint may put a primary key in front of the others, so then every index is filled from the rows.
   // The moved indexes are left alone by the fill, so that a failure finds them as they were.
   std::vector<std::pair<uint32_t, uint32_t>> moves;
   bool fills = false;
   switch (change.kind) {
      case SchemaChangeInfo::ConstraintsAdded: fills = true; break;
      case SchemaChangeInfo::IndexAdded:
         for (uint32_t i = 0; i < previous.indexes.size(); ++i) moves.emplace_back(i, i);
         fills = true;
         break;
      default:
         for (uint32_t i = 0; i < indexes.size(); ++i) {
            // Indexes behind the dropped one move up by one place. With old indexes 0, 1, 2 and
            // index 1 dropped, new index 0 takes old 0 and new index 1 takes old 2. Other kinds of
            // change that end up here pair equal numbers.
            bool skipped = change.kind == SchemaChangeInfo::IndexDropped && static_cast<int64_t>(i) >= change.droppedIndex;
            moves.emplace_back(skipped ? i + 1 : i, i);
         }
   }
   // The structures are exchanged as raw words, so the code of the new index has to read exactly
   // what the old one wrote. A different size, kind or list of key columns would turn the content
   // into nonsense, hence the stop before any code is emitted.
   for (auto [g, i] : moves)
      if (getIndexStructureSize(i) != previous.getIndexStructureSize(g) || previous.indexes.at(g)->kind != indexes.at(i)->kind ||
          previous.indexes[g]->keyColumns != indexes[i]->keyColumns)
         RuntimeException::throwAssertionFailed("an index of the previous code that does not match its successor");
   // A moved unique index already holds each key once; the filled ones learn the keys from the rows.
   const auto firstFilled = static_cast<uint32_t>(moves.size());
   // Without an index left to fill, neither the fill nor the check function is generated, and
   // their empty containers tell emitMoves below to leave out the visits.
   fills = fills && firstFilled < indexes.size();
   std::vector<const IndexLogic*> filledUnique;
   for (uint32_t i = firstFilled; fills && i < indexes.size(); ++i)
      if (indexes[i]->isUnique()) filledUnique.push_back(indexes[i].get());
   GeneratedFunction fill, check;
   // Both helper functions are generated before the migrate function, which passes them to the
   // visit of the live rows.
   if (fills) generateFillIndexes(codegen, fill, firstFilled);
   if (!filledUnique.empty()) generateRepeatedKeyCheck(codegen, check, filledUnique);

   // Emits either direction from the same list of pairs, because exchanging two areas a second
   // time restores them. The directions differ in the side that is rebound, the new partition
   // going forward and the previous one going back, and in the fill and check, which belong to the
   // forward one alone.
   auto emitMoves = [&](GeneratedFunction& result, const char* name, bool forward) {
      values::RawValue previousPtr, freshPtr;
      const FunctionArgument parameters[] = {{previous.getPartitionPointerType(), "oldPtr", &previousPtr},
                                             {getPartitionPointerType(), "newPtr", &freshPtr}};
      result = GeneratedFunction();
      FunctionHelper helper(codegen, name, ir::Type(), parameters);
      for (auto [g, i] : moves) {
         if (uint64_t size = getIndexStructureSize(i))
            emitSwap(codegen, previous.getIndexPtr(codegen, previousPtr, g), getIndexPtr(codegen, freshPtr, i), size);
         // A structure may depend on the address of the partition it lies in, so the receiving
         // side is adjusted after each exchange. A structure that holds no such address, like the
         // open-addressing hash index, emits nothing for it.
         if (forward)
            indexes[i]->generateRebind(codegen, freshPtr);
         else
            previous.indexes[g]->generateRebind(codegen, previousPtr);
      }
      // The fill goes over all live rows before the check starts its own pass. The check expects
      // to find each row's entry together with those of the other rows, which would not hold if
      // the passes were swapped.
      if (forward && fill.container) generateVisitLiveRows(codegen, freshPtr, fill);
      if (forward && check.container) generateVisitLiveRows(codegen, freshPtr, check);
      codegen.retVoid();
      result.finishFrom(helper);
   };
   emitMoves(migrate, "migrateIndexes_", true);
   emitMoves(restore, "restoreIndexes_", false);
}

// Generates a function that enters one row into the indexes from number first on. It does not look
// for repeated keys; that is left to the function of generateRepeatedKeyCheck, which runs
// afterwards.
void Partition::generateFillIndexes(CodeGen& codegen, GeneratedFunction& result, uint32_t first) {
   values::RawValue partition, tid;
   const FunctionArgument parameters[] = {{getPartitionPointerType(), "partition", &partition}, {ir::Type::Int64, "tid", &tid}};
   FunctionHelper helper(codegen, "fillIndexes_" + getName(), ir::Type(), parameters);
   for (uint32_t i = first; i < indexes.size(); ++i) indexes[i]->generateInsert(codegen, partition, tid);
   codegen.retVoid();
   result.finishFrom(helper);
}

// Generates a function that looks up one row's key in each given index and raises a violation if
// an entry belongs to another row. Unlike emitDuplicateProbe it compares row numbers and asks for
// no visibility, so it takes no commit information. It requires the indexes to be filled already.
void Partition::generateRepeatedKeyCheck(CodeGen& codegen, GeneratedFunction& result, std::span<const IndexLogic* const> unique) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   values::RawValue partition, tid;
   const FunctionArgument parameters[] = {{getPartitionPointerType(), "partition", &partition}, {ir::Type::Int64, "tid", &tid}};
   FunctionHelper helper(codegen, "checkRepeatedKeys_" + getName(), ir::Type(), parameters);
   ir::IRFunction function = builder.currentFunction();
   // The row's key is in the index under its own row; an entry of another row with that key repeats it. A key
   // with a NULL repeats nothing.
   for (const IndexLogic* index : unique) {
      ir::BlockId done = values::BasicBlock::inFunction(codegen, "checkDone", function).getId();
      // The key is read back from the stored row, since a visit of the live rows supplies the
      // row's number and no tuple.
      std::vector<SqlValue> key = generateRetrieveAttributes(codegen, partition, index->keyColumns, tid);
      skipKeyWithNull(codegen, key, done);
      // The lookup functions are ordered by the number of key columns they use, less one. The last
      // position is the full key: for a key of two columns it is entry 1. A shorter prefix would
      // match rows that merely share their first columns.
      const GeneratedFunction& lookup = index->lookupFunctions.at(index->keyColumns.size() - 1);
      const GeneratedFunction& next = index->nextFunctions.at(index->keyColumns.size() - 1);
      values::RawValue iterator{&codegen, codegen.createAlloca(index->getIteratorType(), "iterator", 8).value};
      values::RawValue packed = index->buildKey(codegen, key);
      const values::RawValue arguments[] = {partition, iterator, packed};
      values::RawValue found = lookup.call(codegen, arguments);
      {
         // The loop is entered only if the lookup found something, and the result of the step
         // function decides on each further round. Both functions report through their return
         // value whether there is an entry and leave its position in the iterator.
         PhiLoopBuilder entries("Entries", found);
         entries.begin(found, nullptr, 0);
         values::RawValue other = index->loadTid(codegen, iterator);
         {
            // If rows 4 and 9 share a key, the visit of row 4 passes over its own entry and stops
            // at that of row 9. No transaction's version is involved, so both stamps are given as
            // zero.
            IfBuilder repeated(values::RawValue{&codegen, builder.neq(other.value, tid.value)}, "RepeatedKey");
            values::RawValue zero{&codegen, builder.constInt64(0)};
            emitUniqueViolation(codegen, *index, key, zero, zero);
         }
         entries.next(next.call(codegen, arguments), nullptr);
      }
      codegen.br(done);
      codegen.setInsertBlock(done);
   }
   codegen.retVoid();
   result.finishFrom(helper);
}

// Maps each column of the new table to its position in the old one, with -1 for an added column.
// The dropped positions must be in ascending order, as they are walked once alongside the old
// columns. With 4 old columns, column 1 dropped and 4 new ones, the result is 0, 2, 3, -1.
std::vector<int64_t> Partition::previousColumnPositions(uint32_t previousCount, uint32_t count, const std::vector<uint32_t>& dropped) {
   std::vector<int64_t> positions;
   positions.reserve(count);
   size_t d = 0;
   // The second condition keeps the result from growing beyond the new column count, so the resize
   // below can only append.
   for (uint32_t old = 0; old < previousCount && positions.size() < count; ++old) {
      if (d < dropped.size() && dropped[d] == old) {
         ++d;
         continue;
      }
      positions.push_back(old);
   }
   positions.resize(count, -1);
   return positions;
}

// The answer of layouts that do not support schema changes: an error the user sees, thrown before
// anything is touched.
void Partition::alterTable(void*, void*, SchemaChangeInfo&) const {
   throw RuntimeException(makeSqlstate("0A000"),
                          LocalizedString(modulePath, "Changing the definition of a table of this layout is not supported yet."));
}

// Reached only through a programming error, because alterTable above throws before a hand-over
// could take place. That is why it raises an assertion and not a message for the user.
void Partition::undoHandover(void*, void*, SchemaChangeInfo&) const {
   RuntimeException::throwAssertionFailed("a handover undone on a layout that hands over nothing");
}

// Generates a thin wrapper around the layout's runtime function for initialising a partition. It
// adds what only the generated code knows: the description, the per-index functions and the
// addresses of the index maintenance functions.
void Partition::generateInitPartition(CodeGen& codegen) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   values::RawValue partition, partitionNo, store, memoryNode;
   const FunctionArgument parameters[] = {{getPartitionPointerType(), "partition", &partition},
                                          {ir::Type::Int32, "partitionNo", &partitionNo},
                                          {proxy::PartitionObjectStore::getType().pointerTo(), "store", &store},
                                          {ir::Type::Int64, "memoryNode", &memoryNode}};
   FunctionHelper helper(codegen, "initPartition_" + getName(), ir::Type(), parameters);
   // Without indexes there is nothing to keep current.
   values::RawValue none{&codegen, builder.constPtr(nullptr)};
   values::RawValue add = indexes.empty() ? none : addToIndexes.getAddress(codegen);
   values::RawValue remove = indexes.empty() ? none : removeFromIndexes.getAddress(codegen);
   values::RawValue info = none;
   // The array is built as soon as one index has a function; the others then get a null address in
   // their entries, so that the position still equals the index number. If no index has one, a
   // null pointer is passed in place of the array.
   if (std::any_of(indexes.begin(), indexes.end(), [](const auto& index) { return index->getIndexInfo().function != nullptr; })) {
      // One norda::Partition::IndexInfo (function address, argument) per index, in index order.
      const ir::Type entry = ir::Type(ir::Type::Int64).arrayOf(2);
      ir::IRValue array = codegen.createArrayAlloca(entry, static_cast<uint32_t>(indexes.size()), "indexDescription", 8).value;
      for (uint32_t i = 0; i < indexes.size(); ++i) {
         IndexLogic::IndexInfo index = indexes[i]->getIndexInfo();
         // Each entry takes 16 bytes, the function address in the first 8 and the argument in the
         // second 8. For index 2 they lie at offsets 32 and 40. The offsets have to follow the
         // structure that the runtime reads.
         const ir::IRValue at[] = {builder.constInt64(16 * static_cast<int64_t>(i))}, argumentAt[] = {builder.constInt64(16 * static_cast<int64_t>(i) + 8)};
         ir::IRValue function = index.function ? index.function->getAddress(codegen).value : builder.constPtr(nullptr);
         builder.store(bytePtr, builder.gep(ir::Type::Int8, array, at), function, {});
         builder.store(ir::Type::Int64, builder.gep(ir::Type::Int8, array, argumentAt), builder.constInt64(static_cast<int64_t>(index.argument)), {});
      }
      info = {&codegen, array};
   }
   const values::RawValue arguments[] = {partition, partitionNo, store, memoryNode, getDescriptionPtr(codegen), info, add, remove};
   codegen.callRuntime(getInitFunction(codegen), arguments);
   codegen.retVoid();
   initPartition.finishFrom(helper);
}

void Partition::generateDestroyPartition(CodeGen& codegen) {
   values::RawValue partition;
   const FunctionArgument parameters[] = {{getPartitionPointerType(), "partition", &partition}};
   FunctionHelper helper(codegen, "destroyPartition_" + getName(), ir::Type(), parameters);
   const values::RawValue arguments[] = {partition};
   codegen.callRuntime(getDestroyFunction(codegen), arguments);
   codegen.retVoid();
   destroyPartition.finishFrom(helper);
}

// Generates the function that enters a stored row into every index. Here tid is the row's number
// within the partition, not the encoded tuple id that the insert function returns. The result is
// the constant true, and uniqueness is not examined.
void Partition::generateAddToIndexes(CodeGen& codegen) {
   values::RawValue partition, tid;
   const FunctionArgument parameters[] = {{getPartitionPointerType(), "partition", &partition}, {ir::Type::Int64, "tid", &tid}};
   FunctionHelper helper(codegen, "addToIndexesPartition_" + getName(), ir::Type::Int1, parameters);
   for (const auto& index : indexes) index->generateInsert(codegen, partition, tid);
   codegen.ret({&codegen, codegen.getIRBuilder().constInt1(true)});
   addToIndexes.finishFrom(helper);
}

// The counterpart of addToIndexes, taking the same row number. An index finds its entry by way of
// the row, so the key values must still be readable in the partition when this runs.
void Partition::generateRemoveFromIndexes(CodeGen& codegen) {
   values::RawValue partition, tid;
   const FunctionArgument parameters[] = {{getPartitionPointerType(), "partition", &partition}, {ir::Type::Int64, "tid", &tid}};
   FunctionHelper helper(codegen, "removeFromIndexesPartition_" + getName(), ir::Type(), parameters);
   for (const auto& index : indexes) index->generateRemove(codegen, partition, tid);
   codegen.retVoid();
   removeFromIndexes.finishFrom(helper);
}

// Generates the uniqueness check for a row that is already stored: the key is read from the
// partition by row number, whereas emitUniqueChecks takes it from a tuple that is not yet in. Both
// share the probe and its treatment of NULLs.
void Partition::generateCheckUniqueConstraints(CodeGen& codegen) {
   values::RawValue partition, commitInfo, tid;
   const FunctionArgument parameters[] = {{getPartitionPointerType(), "partition", &partition},
                                          {proxy::CommitInfo::getType().pointerTo(), "commitInfo", &commitInfo},
                                          {ir::Type::Int64, "tid", &tid}};
   FunctionHelper helper(codegen, "checkUniqueConstraintsPartition_" + getName(), ir::Type(), parameters);
   for (const auto& index : indexes) {
      if (!index->isUnique()) continue;
      std::vector<SqlValue> key = generateRetrieveAttributes(codegen, partition, index->keyColumns, tid);
      ir::BlockId done = values::BasicBlock(codegen, "checkDone").getId();
      // Rows added in bulk are checked once they are in: NULLs conflict with nothing, as on an insert of one row.
      skipKeyWithNull(codegen, key, done);
      emitDuplicateProbe(codegen, partition, commitInfo, *index, key, done);
      codegen.setInsertBlock(done);
   }
   codegen.retVoid();
   checkUniqueConstraints.finishFrom(helper);
}

// Emits the uniqueness checks for a tuple about to be inserted, one index after the other. The
// tuple must hold a value for each column of the table in column order, because the key columns
// are used as positions in it. An index that is not unique is logged as unchecked and emits
// nothing.
void Partition::emitUniqueChecks(CodeGen& codegen, values::RawValue partition, values::RawValue commitInfo, std::span<const SqlValue> tuple) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRFunction function = builder.currentFunction();
   for (const auto& index : indexes) {
      logConstraint(index->name, index->isUnique());
      if (!index->isUnique()) continue;
      ir::BlockId done = values::BasicBlock::inFunction(codegen, "checkDone", function).getId();
      std::vector<SqlValue> key;
      for (uint32_t column : index->keyColumns) key.push_back(tuple[column]);
      skipKeyWithNull(codegen, key, done);
      emitDuplicateProbe(codegen, partition, commitInfo, *index, key, done);
      codegen.setInsertBlock(done);
   }
}

// Emits the four arguments that describe a key to the runtime: the names text, the column types,
// the values, and whether there are values at all. The first two are constants in the generated
// code; the values are written to the stack at run time.
std::vector<values::RawValue> Partition::emitKeyArguments(CodeGen& codegen, const KeyText& text, std::span<const SqlValue> key) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   // The key's values, one slot each, as their IR kinds hold them.
   const ir::Type slotType(ir::Type::Data128);
   const auto count = static_cast<uint32_t>(key.size());
   values::RawValue slots = codegen.createArrayAlloca(slotType, count, "key", ConstraintViolation::slotSize).getRawValue();
   for (uint32_t i = 0; i < count; ++i) {
      const ir::IRValue at[] = {builder.constInt64(i)};
      ir::IRValue slot = builder.gep(slotType, slots.value, at, "keySlot");
      builder.store(ir::Type(static_cast<ir::Type::Kind>(SqlValue::getIRKind(key[i].type))), slot, key[i].data.value, {});
   }
   // The types are placed in the generated code as a constant of 64-bit integers, which is right
   // only while Type has exactly that size and no stricter alignment.
   static_assert(sizeof(Type) == sizeof(uint64_t) && alignof(uint64_t) % alignof(Type) == 0);
   const Type none;
   return {values::RawValue{&codegen, codegen.createStringConstant(text.names, false).value},
           codegen.createGlobalConstant(ir::Type(ir::Type::Int64), text.types.empty() ? &none : text.types.data(),
                                        sizeof(Type) * std::max<size_t>(text.types.size(), 1), "keyTypes").getRawValue(),
           slots, values::RawValue{&codegen, builder.constInt1(count != 0)}};
}

// Emits the call that raises the violation for a repeated key and closes the block. The call does
// not return, so the caller must place it in a branch of its own and emit nothing after it there.
void Partition::emitUniqueViolation(CodeGen& codegen, const IndexLogic& index, std::span<const SqlValue> key, values::RawValue first,
                                    values::RawValue second) {
   std::vector<values::RawValue> arguments = emitKeyArguments(codegen, uniqueKeyTexts.at(index.indexNumber), key);
   proxy::ConstraintViolation::CraiseRepeatedKey::call(first, second, arguments[0], arguments[1], arguments[2], arguments[3]);
   codegen.unreachable();
}

// Emits a lookup of the full key and goes through its entries until one conflicts, which raises
// the violation, or none is left, which leads to done. An entry alone proves nothing, as its row
// may have a version that does not count; the visibility check decides. On return the insertion
// point is still in the finished block, so the caller has to move it to done.
void Partition::emitDuplicateProbe(CodeGen& codegen, values::RawValue partition, values::RawValue commitInfo, IndexLogic& index,
                                   std::span<const SqlValue> key, ir::BlockId done) {
   const GeneratedFunction& lookup = index.lookupFunctions.at(index.keyColumns.size() - 1);
   const GeneratedFunction& next = index.nextFunctions.at(index.keyColumns.size() - 1);
   values::RawValue iterator{&codegen, codegen.createAlloca(index.getIteratorType(), "iterator", 8).value};
   values::RawValue packed = index.buildKey(codegen, key);
   const values::RawValue arguments[] = {partition, iterator, packed};
   values::RawValue found = lookup.call(codegen, arguments);
   {
      // Without an entry there is no iterator to clean up.
      IfBuilder any(found, "Entries");
      {
         // The body runs before the first test, which is correct because this code lies inside the
         // branch where the lookup found an entry.
         LoopBuilder entries(codegen, "NextLookupPrefix");
         values::RawValue tid = index.loadTid(codegen, iterator);
         values::RawValue first, second;
         values::RawValue conflict = generateCheckTupleVisibility(codegen, partition, tid, commitInfo, true, &first, &second);
         {
            IfBuilder violation(conflict, "UniqueViolation");
            // The iterator is released before the error is raised, since control does not come
            // back to the cleanup behind the loop.
            index.generateIteratorCleanup(codegen, iterator);
            // The transaction's own version, of this statement or an earlier one, is held by no concurrent
            // transaction: its stamp stands for itself and the key is reported as a plain duplicate.
            ir::IRCodegen& builder = codegen.getIRBuilder();
            // If the own transaction id is 7 and the first stamp is 7 as well, the second stamp is
            // replaced and both are reported as 7. With a first stamp of 9 the second one stays as
            // the visibility check delivered it.
            const values::RawValue own = loadCommitInfo(codegen, commitInfo).first;
            second = {&codegen, builder.select(builder.eq(first.value, own.value), first.value, second.value)};
            emitUniqueViolation(codegen, index, key, first, second);
         }
         values::RawValue more = next.call(codegen, arguments);
         // The step function moves the iterator that the lookup set, so the next round loads the
         // row of the following entry. Its result selects between another round and the exit
         // block.
         IfBuilder(more, entries.getLoopBlock(), entries.getExitBlock());
      }
      index.generateIteratorCleanup(codegen, iterator);
   }
   codegen.br(done);
}

// Emits the visibility test for a row and branches to skip if the transaction does not see it.
// Afterwards the insertion point is in the visible block, so column accesses through the returned
// object run for visible rows only.
TupleAccess Partition::generateVisibleTupleAccess(CodeGen& codegen, values::RawValue partition, ScanAccess& scan, values::RawValue row,
                                                  values::RawValue commitInfo, ir::BlockId skip) {
   ir::BlockId visible = values::BasicBlock(codegen, "visibleRow").getId();
   values::RawValue sees = generateCheckTupleVisibility(codegen, partition, row, commitInfo, false, nullptr, nullptr);
   codegen.condBr(values::UInt1(values::RawValue{&codegen, sees.value}), visible, skip);
   codegen.setInsertBlockNoLink(visible);
   return TupleAccess(scan, row, {});
}

// Emits the load of one column and, for a nullable one, of its NULL flag. The data is loaded
// without looking at the flag, so whoever uses the value has to consult the indicator first. A
// null index of 0 marks a column that cannot be NULL; its indicator stays empty, which
// skipKeyWithNull relies on.
SqlValue Partition::loadValue(CodeGen& codegen, TupleAccess& access, uint32_t column) {
   const auto& entry = tupleLayout.columns[column];
   SqlValue value;
   value.type = entry.type;
   const ir::Type valueType(static_cast<ir::Type::Kind>(SqlValue::getIRKind(entry.type)));
   value.data = {&codegen, codegen.getIRBuilder().load(valueType, getValuePtr(codegen, access, column).value, {}, entry.name)};
   if (entry.nullIndex != 0) value.nullIndicator = loadIsNull(codegen, access, column);
   return value;
}

SqlValue Partition::generateLoadAttribute(CodeGen& codegen, values::RawValue partition, values::RawValue row, uint32_t column) {
   const uint32_t columns[] = {column};
   return generateRetrieveAttributes(codegen, partition, columns, row).front();
}

// Computes the half-open range of rows to scan, from begin up to but excluding end, and returns
// whether it holds any row. The bounds are compared as unsigned numbers and cut to the rows
// present.
values::RawValue Partition::generateScanRange(CodeGen& codegen, values::RawValue partition, values::RawValue& begin, values::RawValue& end,
                                              std::optional<values::RawValue> lower, std::optional<values::RawValue> upper) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   begin = {&codegen, builder.constInt64(0)};
   end = loadSize(codegen, partition);
   if (upper) end = {&codegen, builder.select(builder.ule(end.value, upper->value), end.value, upper->value)};
   if (lower) {
      begin = {&codegen, builder.select(builder.ule(lower->value, begin.value), begin.value, lower->value)};
      // A lower bound beyond the end is pulled back to it, so the range is empty and not reversed.
      // With 100 rows and a lower bound of 150, begin becomes 100, equals end, and the result is
      // false. Without this, the test for inequality would start a scan that runs past the end.
      begin = {&codegen, builder.select(builder.ule(begin.value, end.value), begin.value, end.value)};
   }
   return {&codegen, builder.neq(begin.value, end.value)};
}

// Advances to the next row and returns whether it is still in the range. The test is for
// inequality, so the row must be below end on entry, which generateScanRange ensures by returning
// false for an empty range.
values::RawValue Partition::generateNextTid(CodeGen& codegen, values::RawValue& row, values::RawValue end) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   row = {&codegen, builder.add(row.value, builder.constInt64(1))};
   return {&codegen, builder.neq(row.value, end.value)};
}

// Tests a column's bit in the NULL bytes of a row, which the scan keeps as the last of its column
// pointers. It may be called for nullable columns only: with a null index of 0 the subtraction
// below would wrap around.
values::RawValue Partition::loadIsNullFromColumnPointers(CodeGen& codegen, const TupleAccess& access, uint32_t column) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const ElementPointer& nullBytes = access.scanAccess.columnPointers.back();
   // Null indexes count from 1 and bits from 0. A null index of 10 gives bit 9, which is in byte 1
   // under the mask 2.
   uint32_t bit = tupleLayout.columns[column].nullIndex - 1;
   const ir::IRValue rowIndex[] = {access.row.value};
   // The element type covers the NULL bytes of one whole row, so the row number steps from row to
   // row; the byte within the row is added by the load.
   ir::IRValue bytes = builder.gep(nullBytes.elementType, nullBytes.value.value, rowIndex);
   const ir::IRValue byteIndex[] = {builder.constInt64(bit / 8)};
   ir::IRValue byte = builder.load(ir::Type::Int8, bytes, byteIndex);
   ir::IRValue mask = builder.constInt8(static_cast<int8_t>(1 << (bit % 8)));
   return {&codegen, builder.eq(builder.bitAnd(byte, mask), mask, tupleLayout.columns[column].name + "_isNull")};
}

// The column's element type sets the step from one row to the next, so the same code serves any
// layout that supplies a suitable base pointer and element type for each column.
values::RawValue Partition::getValuePtrFromColumnPointers(CodeGen& codegen, const TupleAccess& access, uint32_t column) const {
   const ElementPointer& entry = access.scanAccess.columnPointers[column];
   const ir::IRValue rowIndex[] = {access.row.value};
   return {&codegen, codegen.getIRBuilder().gep(entry.elementType, entry.value.value, rowIndex)};
}

// Emits loads of the transaction's id and of the bound of what it sees, returned in this order.
// The offsets come from the C++ structure, so the generated code follows a change of its fields
// once it is generated again.
std::pair<values::RawValue, values::RawValue> Partition::loadCommitInfo(CodeGen& codegen, values::RawValue commitInfo) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   auto field = [&](size_t offset, const char* name) {
      const ir::IRValue at[] = {builder.constInt64(static_cast<int64_t>(offset))};
      return values::RawValue{&codegen, builder.load(ir::Type::Int64, builder.gep(ir::Type::Int8, commitInfo.value, at), {}, name)};
   };
   return {field(offsetof(CommitInfo, transactionId), "transactionId"), field(offsetof(CommitInfo, visibility), "visibleId")};
}

// Emits the choice of the row number for an insert. Without reuse it is the current size, which is
// the position just behind the last row, and no branch is emitted for the decision.
values::RawValue Partition::emitNextTid(CodeGen& codegen, values::RawValue partition) const {
   if (!reuseTidsOnInsert.get()) return loadSize(codegen, partition);
   // The set of deleted rows exists only while it holds one.
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRValue deleted = values::Ptr<values::Ptr<values::UInt8>>(getDeletedPtr(codegen, partition)).load("deletedRows").value;
   // A null pointer stands for no deleted rows, so it is tested before the runtime is asked for
   // the first of them. Each branch computes its own value, and the merge makes one row number of
   // the two.
   IfBuilder reuse(values::RawValue{&codegen, builder.isNotZero(builder.ptr2int(deleted))}, "ReuseDeletedRow");
   values::RawValue first = proxy::RuntimeFunctions::CgetFirstDeleted::call(values::RawValue{&codegen, deleted});
   reuse.elseBranch();
   values::RawValue size = loadSize(codegen, partition);
   return reuse.mergeValue(first, size, "row");
}

// Generates the insert of one tuple. The uniqueness and foreign key checks come first, so that a
// violation is raised before a row number is chosen or a version is created. Then the row is
// prepared, its version is created and the tuple is stored with that version. The result is the
// encoded tuple id.
void Partition::generateInsertVersioned(Transaction& transactionObject, const norda::Relation& relation, CodeGen& codegen) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   // An assumed foreign key is not looked up, so it does not make a layout without index
   // structures refuse the table.
   bool checksKeys = std::any_of(relation.foreignKeys.begin(), relation.foreignKeys.end(), [](const auto& key) { return !key.assumed; });
   // A layout without index structures has no primary keys to look foreign keys up in.
   if (checksKeys && !keepsIndexStructures())
      throw RuntimeException(makeSqlstate("0A000"),
                             LocalizedString(modulePath, "Tables with foreign keys are not supported by the `{0}` layout yet.",
                                             layoutNameOf(relation)));
   bool checksUnique = std::any_of(indexes.begin(), indexes.end(), [](const auto& index) { return index->isUnique(); });
   if (indexes.empty()) logConstraint(getName() + ".*", false);
   values::RawValue partition, tuple, transaction, partitionNumber;
   const FunctionArgument parameters[] = {{getPartitionPointerType(), "partition", &partition},
                                          {bytePtr, "tuple", &tuple},
                                          {proxy::Transaction::getType().pointerTo(), "transaction", &transaction},
                                          {ir::Type::Int32, "partitionNumber", &partitionNumber}};
   FunctionHelper helper(codegen, "insertPartitionVersioned_" + getName(), ir::Type::Int64, parameters);
   // The address of this database object becomes a constant in the generated code, so the function
   // serves this one object and must not be used after it is gone.
   values::RawValue databasePtr{&codegen, builder.constPtr(&database, "db")};
   // Unpacking the tuple and fetching the commit information cost time on every insert, so they
   // are emitted only if a check may use them. A foreign key counts here even if it is assumed, as
   // emitForeignKeyChecks is given the whole relation and sorts them out itself.
   if (checksUnique || !relation.foreignKeys.empty()) {
      std::vector<Type> types;
      for (const auto& column : tupleLayout.columns) types.push_back(column.type);
      // The tuple arrives packed in the compact storage format. The types must be listed in column
      // order, because the position of each value in it follows from the types.
      std::vector<SqlValue> values = CompactStorageLayout(types).load(codegen, tuple.value);
      values::RawValue commitInfo{&codegen, codegen.createAlloca(proxy::CommitInfo::getType(), "commitInfo", 8).value};
      proxy::TransactionVersions::CgetCommitInfoByDatabaseOut::call(transaction, databasePtr, commitInfo);
      if (checksUnique)
         emitUniqueChecks(codegen, partition, commitInfo, values);
      else
         for (const auto& index : indexes) logConstraint(index->name, false);
      emitForeignKeyChecks(transactionObject, relation, codegen, commitInfo, values);
   } else {
      for (const auto& index : indexes) logConstraint(index->name, false);
   }
   values::RawValue row = emitNextTid(codegen, partition);
   // The partition's number and the row are combined into one id, using the database's number of
   // partition bits. The version is created with this id, while the storage functions below work
   // with the plain row.
   values::RawValue tupleId = encodeTupleId(codegen, database.getPartitionBits(), partitionNumber, row);
   const values::RawValue prepareArguments[] = {partition, row};
   // Must precede the insert, which writes to the row that is prepared here.
   codegen.callRuntime(getPrepareInsertFunction(codegen), prepareArguments);
   values::RawValue version = proxy::TransactionVersions::CcreateInsertVersion::call(transaction, databasePtr, tupleId);
   const values::RawValue insertArguments[] = {partition, row, tuple, version};
   codegen.callRuntime(getInsertUnversionedFunction(codegen), insertArguments);
   codegen.ret({&codegen, tupleId.value});
   insertPartitionVersioned.finishFrom(helper);
}

// Generates the removal of one row. The argument tid is the encoded tuple id, as the insert
// returned it, and not the row number that the index functions take. It is decoded first, and the
// layout's own code receives both forms.
void Partition::generateRemoveVersioned(const norda::Relation&, CodeGen& codegen) {
   values::RawValue partition, tid, transaction, queryResources, checkFKs, nullOutput;
   const FunctionArgument parameters[] = {{getPartitionPointerType(), "partition", &partition},
                                          {ir::Type::Int64, "tid", &tid},
                                          {proxy::Transaction::getType().pointerTo(), "transaction", &transaction},
                                          {proxy::QueryResources::getType().pointerTo(), "queryResources", &queryResources},
                                          {ir::Type::Int1, "checkFKs", &checkFKs},
                                          {bytePtr, "nullOutput", &nullOutput}};
   FunctionHelper helper(codegen, "removePartitionVersioned_" + getName(), ir::Type(), parameters);
   // Tables with a primary key, whose incoming foreign keys a removal checks, are refused by setup.
   values::RawValue row = decodeTupleId(codegen, database.getPartitionBits(), tid).second;
   generateRemoveVersionedCall(codegen, partition, tid, row, transaction, nullOutput);
   codegen.retVoid();
   removePartitionVersioned.finishFrom(helper);
}

// Generates a function that throws when it is called. The table itself can thus still be created
// and used, and the error appears only on an attempted bulk insert. The parameters are kept, so
// that callers find the signature they expect.
void Partition::generateUnsupported(CodeGen& codegen, GeneratedFunction& member, const char* prefix,
                                    std::span<const FunctionArgument> parameters) {
   FunctionHelper helper(codegen, prefix + getName(), ir::Type(), parameters);
   proxy::RuntimeException::CthrowBulkInsertNotSupported::call(codegen);
   // The throwing call is an ordinary call to the IR, so the block still needs a return to be
   // complete.
   codegen.retVoid();
   member.finishFrom(helper);
}

void Partition::generateBulkInsertBegin(CodeGen& codegen) {
   values::RawValue partition, databaseArgument, transaction;
   const FunctionArgument parameters[] = {{getPartitionPointerType(), "partition", &partition},
                                          {proxy::Database::getType().pointerTo(), "database", &databaseArgument},
                                          {proxy::Transaction::getType().pointerTo(), "transaction", &transaction}};
   generateUnsupported(codegen, bulkInsertBegin, "bulkInsertBegin_", parameters);
}

// The default for layouts without bulk insert. The zero is not reached at run time; it gives
// generateBulkInsert a value of the right type for its return.
values::RawValue Partition::generateBulkInsertCall(CodeGen& codegen, values::RawValue, values::RawValue, values::RawValue) {
   proxy::RuntimeException::CthrowBulkInsertNotSupported::call(codegen);
   return {&codegen, codegen.getIRBuilder().constInt64(0)};
}

// Generates the function frame of the bulk insert of one tuple, with the layout's
// generateBulkInsertCall as its body. No uniqueness check is emitted here for the single tuple.
void Partition::generateBulkInsert(Transaction&, const norda::Relation& relation, CodeGen& codegen) {
   // Also true for a table without any foreign keys, so that the log shows an entry for the
   // missing check in either case.
   if (std::none_of(relation.foreignKeys.begin(), relation.foreignKeys.end(), [](const auto& key) { return !key.assumed; }))
      logConstraint(getName() + "_fkey_*", false);
   values::RawValue partition, queryResources, transaction, tuple;
   const FunctionArgument parameters[] = {{getPartitionPointerType(), "partition", &partition},
                                          {proxy::QueryResources::getType().pointerTo(), "queryResources", &queryResources},
                                          {proxy::Transaction::getType().pointerTo(), "transaction", &transaction},
                                          {bytePtr, "tuple", &tuple}};
   FunctionHelper helper(codegen, "bulkInsert_" + getName(), ir::Type::Int64, parameters);
   values::RawValue tupleId = generateBulkInsertCall(codegen, partition, tuple, queryResources);
   codegen.ret({&codegen, tupleId.value});
   bulkInsert.finishFrom(helper);
}

// Takes the address of a check function as a plain byte pointer; in this default it goes unused,
// as the function throws at once.
void Partition::generateBulkInsertFinish(CodeGen& codegen) {
   values::RawValue partition, check;
   const FunctionArgument parameters[] = {{getPartitionPointerType(), "partition", &partition},
                                          {bytePtr, "checkUniqueConstraints", &check}};
   generateUnsupported(codegen, bulkInsertFinish, "bulkInsertFinish_", parameters);
}

// Returns without doing anything, unlike its neighbours. The begin function throws before it sets
// anything up, so there is nothing to release, and a teardown called after that failure adds no
// second error.
void Partition::generateBulkInsertTeardown(CodeGen& codegen) {
   values::RawValue partition, databaseArgument, transaction;
   const FunctionArgument parameters[] = {{getPartitionPointerType(), "partition", &partition},
                                          {proxy::Database::getType().pointerTo(), "database", &databaseArgument},
                                          {proxy::Transaction::getType().pointerTo(), "transaction", &transaction}};
   FunctionHelper helper(codegen, "bulkInsertTeardown_" + getName(), ir::Type(), parameters);
   codegen.retVoid();
   bulkInsertTeardown.finishFrom(helper);
}

// Belongs to the bulk insert as well: without one there are no blocks to undo, and a call ends in
// the same error as the begin function.
void Partition::generateUndoBlock(CodeGen& codegen) {
   values::RawValue partition, blockId;
   const FunctionArgument parameters[] = {{getPartitionPointerType(), "partition", &partition}, {ir::Type::Int64, "blockId", &blockId}};
   generateUnsupported(codegen, undoBlock, "undoBlock_", parameters);
}

}
