// The sequential scan of a block-layout partition: the scan is described to the run time once (the columns to
// return, the restrictions it evaluates on its blocks), then the run time hands the qualifying visible rows over
// in chunks of at most 1024, one array per returned column, and the consumer's code runs for each row after the
// residual restrictions passed.
#include "cts/codegen/partition/PartitionBlockScan.hpp"

#include "cts/codegen/proxy/BlockPartitionProxy.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "cts/codegen/partition/PartitionBlock.hpp"
#include "cts/codegen/partition/RestrictionTests.hpp"
#include "cts/codegen/partition/ScanChunkRows.hpp"
#include "cts/codegen/partition/ScanConsumer.hpp"
#include "cts/codegen/partition/TupleAccess.hpp"
#include "cts/codegen/types/TypeLogic.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/partition/Partition.hpp"
#include "rts/partition/DataPartition.hpp"
#include "rts/runtime/kernel/ScanRestriction.hpp"
#include "rts/runtime/query/TupleLayout.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace norda::codegen {

Setting<bool> logBlockPartitionCodegen(SettingOptions::Public | SettingOptions::Mutable, "log_block_partition_codegen",
                                       "Log the number of accessed attribute plus the null flag in a block partition scan", false);

namespace {

using P = proxy::BlockPartition;

constexpr const char* modulePath = "norda/cts/codegen/partition/PartitionBlockScan";
// The rows read ahead together before they are consumed: enough misses in flight, and what they fetch (a slot and
// an entry's two lines per row) stays in the core's cache until the rows use it.
constexpr int64_t prefetchGroupRows = 128;

// The type a pushed restriction's values are converted to: "is" compares in the column's own type, so that a
// NULL value selects the NULLs.
Type pushedValueType(const norda::TupleLayout& layout, const ScanRestrictionEntry& entry) {
   const Type& column = layout.columns[entry.attribute].type;
   return entry.mode == ScanRestrictionEntry::Is ? column : column.withNullable(false);
}

// Whether the value, converted to the column's type for the run time, could be cut: a string value to a character
// column of limited length, where 'abcdefg' would become 'abcde' and find it, or a numeric with more places than a
// numeric column keeps, where 12.341 would be rounded to 12.34 and find it. Such a value is tested in its own type.
bool cutToColumn(const Type& column, const Type& value) {
   bool limited = column.getTag() == TypeTag::Char1 ||
                  ((column.getTag() == TypeTag::Varchar || column.getTag() == TypeTag::Char) && column.getFirstModifier() != 0);
   bool rounded = column.getTag() == TypeTag::Numeric && value.getTag() == TypeTag::Numeric && value.getSecondModifier() > column.getSecondModifier();
   return (limited && value.isString() && value.withNullable(false) != column.withNullable(false)) || rounded;
}

// Whether every value of the type converts exactly into the numeric column's type: integers and numerics whose
// scale and integer digits the column's precision and scale hold. A range bound so converted orders against the
// column's values as it does in its own type, so that the run time may compare it (and decide it on a block's
// dictionary) rather than the generated code row by row.
bool convertsExactlyInto(const Type& column, const Type& value) {
   if (column.getTag() != TypeTag::Numeric || column.getFirstModifier() == 0) return false;
   const uint32_t integerDigits = column.getFirstModifier() - column.getSecondModifier();
   switch (value.getTag()) {
      case TypeTag::SmallInt: return integerDigits >= 5;
      case TypeTag::Integer: return integerDigits >= 10;
      case TypeTag::BigInt: return integerDigits >= 19;
      case TypeTag::Numeric:
         return value.getFirstModifier() != 0 && value.getSecondModifier() <= column.getSecondModifier() &&
                value.getFirstModifier() - value.getSecondModifier() <= integerDigits;
      default: return false;
   }
}

// Refuses (0A000) the pushed restrictions the run time cannot be handed: values without a conversion into their
// column's type.
void checkPushed(const norda::TupleLayout& layout, std::span<const ScanRestrictionEntry> pushed) {
   for (const ScanRestrictionEntry& entry : pushed) {
      if (entry.mode == ScanRestrictionEntry::Lambda && entry.lambda == ir::IRFunction::None)
         RuntimeException::throwAssertionFailed("a lambda restriction without its function reached the block scan");
      if (entry.mode == ScanRestrictionEntry::False || entry.mode == ScanRestrictionEntry::Lambda) continue;
      const Type target = pushedValueType(layout, entry);
      bool convertible = TypeLogic::findCast(entry.value.type, target) != nullptr;
      if (entry.mode >= ScanRestrictionEntry::BetweenClosed) convertible = convertible && TypeLogic::findCast(entry.value2.type, target);
      if (!convertible)
         throw RuntimeException(makeSqlstate("0A000"),
                                LocalizedString(modulePath, "A scan restriction's value cannot be converted to the type of its column yet."));
   }
}

// The value in the column's type for the run time to compare with; unrepresentable becomes the 1-bit "the value
// has no representation in that type", None when every value has one.
SqlValue convertForColumn(CodeGen& codegen, const SqlValue& value, const Type& target, ir::IRValue& unrepresentable) {
   const TypeLogic::CastLogic* cast = TypeLogic::findCast(value.type, target);
   TypeLogic::CastRequest request{{value.data.value, value.nullIndicator.value, value.type}, target, InputErrorMode::Mask};
   TypeLogic::Value converted = cast->emitCast(codegen, request, unrepresentable);
   SqlValue result;
   result.type = converted.type;
   result.data = {&codegen, converted.value};
   if (converted.null != ir::IRValue::None) result.nullIndicator = {&codegen, converted.null};
   return result;
}

void logReturnedColumns(uint32_t columnCount, bool nullIndicator) {
   if (!logBlockPartitionCodegen.get()) return;
   logging::Log log(logging::Level::trace, "block-partition-returned-columns");
   if (!log.active) return;
   log.writer().objectEntry("accessed-attributes");
   log.writer().uintValue(columnCount);
   log.writer().objectEntry("null-indicator");
   log.writer().boolValue(nullIndicator);
}

}

BlockScanPlan::BlockScanPlan(const norda::TupleLayout& layout, uint32_t nullBytes, std::span<const ScanRestrictionEntry> restrictions,
                             std::span<const uint32_t> requested, bool wantsTupleId, bool wantsDomainQuery)
   : retrieveTids(wantsTupleId) {
   for (const ScanRestrictionEntry& entry : restrictions) {
      if (entry.mode > ScanRestrictionEntry::Lambda) continue;
      const Type column = layout.columns[entry.attribute].type.withNullable(false);
      bool sameType = !((entry.mode == ScanRestrictionEntry::Equal || entry.mode == ScanRestrictionEntry::Is) && cutToColumn(column, entry.value.type));
      auto comparable = [&](const Type& value) { return value.withNullable(false) == column || convertsExactlyInto(column, value); };
      if (entry.mode >= ScanRestrictionEntry::Less && entry.mode <= ScanRestrictionEntry::BetweenOpen) sameType = comparable(entry.value.type);
      if (entry.mode >= ScanRestrictionEntry::BetweenClosed && entry.mode <= ScanRestrictionEntry::BetweenOpen)
         sameType = sameType && comparable(entry.value2.type);
      // The run time tests the pushed restrictions before the generated tests: a predicate, which may raise an
      // error (sqrt of a negative number), must not run ahead of a residual restriction before it that guards
      // it (x >= 0 AND sqrt(x) > 2).
      if (entry.mode == ScanRestrictionEntry::Lambda && !residual.empty()) sameType = false;
      (sameType ? pushed : residual).push_back(entry);
   }
   auto access = [&](uint32_t attribute) {
      if (std::find(accessed.begin(), accessed.end(), attribute) == accessed.end()) accessed.push_back(attribute);
   };
   for (uint32_t attribute : requested) access(attribute);
   for (const ScanRestrictionEntry& entry : residual) access(entry.attribute);
   uint64_t rowBytes = 0;
   for (uint32_t attribute : accessed) {
      const Type& type = layout.columns[attribute].type;
      needsNull |= type.isNullable();
      // A chunk holds the values as a row of the tuple layout does.
      rowBytes += norda::TupleLayout::columnSize(type).first;
   }
   domainQuery = wantsDomainQuery && !retrieveTids && accessed.size() == 1;
   columnCount = static_cast<uint32_t>(accessed.size()) + (retrieveTids ? 1 : 0) + (retrieveTids || needsNull ? 1 : 0);
   rowBytes += (retrieveTids ? 8 : 0) + (needsNull ? nullBytes : 0);
   bufferSize = chunkRows * rowBytes + 4096;
}

void PartitionBlock::generateTableScan(CodeGen& codegen, ScanAccess& scan, std::span<const ScanRestrictionEntry> restrictions,
                                       std::span<const ScanFilterProbe> probes, ScanConsumer& consumer, values::RawValue context, values::RawValue partition, values::RawValue first,
                                       values::RawValue end, ir::BlockId doneBlock, values::RawValue commitInfo,
                                       values::RawValue queryResources, values::RawValue queryState, values::RawValue threadState) {
   using ScanData = norda::Partition::ScanData;
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const ir::Type i8(ir::Type::Int8), i32(ir::Type::Int32), ptr = i8.pointerTo();
   DataPartition::Description header;
   std::memcpy(&header, description.data(), sizeof(header));
   const auto nullBytes = static_cast<uint32_t>(header.nullBytes);
   const BlockScanPlan plan(tupleLayout, nullBytes, restrictions, scan.requestedAttributes, consumer.wantsTupleId(),
                            consumer.wantsDomainQuery());
   const auto attributeCount = static_cast<uint32_t>(plan.accessed.size());
   // Refusals come before anything is emitted.
   checkPushed(tupleLayout, plan.pushed);
   checkRestrictionTests(tupleLayout, plan.residual);
   auto raw = [&](ir::IRValue value) { return values::RawValue{&codegen, value}; };

   // The scan's description for the run time: its header, then one record per pushed restriction and per filter probe.
   const size_t recordCount = plan.pushed.size() + scan.columnComparisons.size() + probes.size();
   const uint64_t scanDataSize = sizeof(ScanData) + recordCount * sizeof(ScanRestriction);
   ir::IRValue scanData = codegen.createAlloca(i8.arrayOf(static_cast<uint32_t>(scanDataSize)), "scanData", 16).value;
   auto field = [&](size_t offset) {
      const ir::IRValue at[] = {builder.constInt64(static_cast<int64_t>(offset))};
      return builder.gep(i8, scanData, at);
   };
   builder.store(ptr, field(offsetof(ScanData, queryState)), queryState.value, {});
   builder.store(ptr, field(offsetof(ScanData, threadStatePtr)), threadState.value, {});
   for (size_t i = 0; i < plan.pushed.size(); ++i) {
      const ScanRestrictionEntry& entry = plan.pushed[i];
      auto member = [&](size_t offset) { return field(sizeof(ScanData) + i * sizeof(ScanRestriction) + offset); };
      builder.store(i32, member(offsetof(ScanRestriction, attribute)), builder.constInt32(static_cast<int32_t>(entry.attribute)), {});
      ir::IRValue mode = member(offsetof(ScanRestriction, kind));
      builder.store(i8, mode, builder.constInt8(static_cast<int8_t>(entry.mode)), {});
      builder.store(ptr, member(offsetof(ScanRestriction, collator)), builder.constPtr(entry.collation), {});
      // The run time reads both NULL flags of every record.
      builder.store(i8, member(offsetof(ScanRestriction, value1IsNull)), builder.constInt8(0), {});
      builder.store(i8, member(offsetof(ScanRestriction, value2IsNull)), builder.constInt8(0), {});
      // The run time calls the predicate through its holder, whose first word is the current entry point.
      builder.store(ptr, member(offsetof(ScanRestriction, predicate)),
                    entry.mode == ScanRestrictionEntry::Lambda ? builder.functionRef(entry.lambda) : builder.constPtr(nullptr), {});
      // Nothing tracks the predicate's calls from the run time: it is compiled whenever the function that hands it
      // over is, rather than staying VM code under a worker compiled to machine code.
      if (entry.mode == ScanRestrictionEntry::Lambda) builder.addDependency(entry.lambda);
      if (entry.mode == ScanRestrictionEntry::False || entry.mode == ScanRestrictionEntry::Lambda) continue;

      ir::IRValue isNull = ir::IRValue::None, unrepresentable = ir::IRValue::None;
      auto storeValue = [&](const SqlValue& value, const Type& target, size_t valueOffset, size_t nullOffset) {
         ir::IRValue failed = ir::IRValue::None;
         SqlValue converted = convertForColumn(codegen, value, target, failed);
         unrepresentable = values::UInt1(&codegen, unrepresentable).orOfPresent(values::UInt1(&codegen, failed)).value;
         builder.store(ir::Type(static_cast<ir::Type::Kind>(SqlValue::getIRKind(converted.type))), member(valueOffset), converted.data.value, {});
         if (converted.nullIndicator.value == ir::IRValue::None) return;
         builder.store(i8, member(nullOffset), builder.zext(converted.nullIndicator.value, ir::Type::Int8), {});
         isNull = values::UInt1(&codegen, isNull).orOfPresent(values::UInt1(&codegen, converted.nullIndicator.value)).value;
      };
      const Type target = pushedValueType(tupleLayout, entry);
      storeValue(entry.value, target, offsetof(ScanRestriction, value1), offsetof(ScanRestriction, value1IsNull));
      if (entry.mode >= ScanRestrictionEntry::BetweenClosed)
         storeValue(entry.value2, target, offsetof(ScanRestriction, value2), offsetof(ScanRestriction, value2IsNull));
      // Every comparison but "is" with a NULL qualifies no row, and no row equals a value its column cannot hold.
      ir::IRValue selectsNothing = values::UInt1(&codegen, entry.mode == ScanRestrictionEntry::Is ? ir::IRValue::None : isNull).orOfPresent(values::UInt1(&codegen, unrepresentable)).value;
      if (selectsNothing != ir::IRValue::None)
         builder.store(i8, mode, builder.select(selectsNothing, builder.constInt8(0), builder.constInt8(static_cast<int8_t>(entry.mode))), {});
   }
   // The comparisons between two columns after the restrictions on one, which thin the rows they read.
   for (size_t i = 0; i < scan.columnComparisons.size(); ++i) {
      const ScanColumnComparison& comparison = scan.columnComparisons[i];
      auto member = [&](size_t offset) { return field(sizeof(ScanData) + (plan.pushed.size() + i) * sizeof(ScanRestriction) + offset); };
      builder.store(i32, member(offsetof(ScanRestriction, attribute)), builder.constInt32(static_cast<int32_t>(comparison.attribute)), {});
      builder.store(i8, member(offsetof(ScanRestriction, kind)), builder.constInt8(static_cast<int8_t>(ScanRestriction::ColumnComparison)), {});
      builder.store(i8, member(offsetof(ScanRestriction, value1IsNull)), builder.constInt8(0), {});
      builder.store(i8, member(offsetof(ScanRestriction, value2IsNull)), builder.constInt8(0), {});
      builder.store(ptr, member(offsetof(ScanRestriction, collator)), builder.constPtr(nullptr), {});
      builder.store(i32, member(offsetof(ScanRestriction, value1)), builder.constInt32(static_cast<int32_t>(comparison.other)), {});
      builder.store(i8, member(offsetof(ScanRestriction, value2)), builder.constInt8(static_cast<int8_t>(comparison.order)), {});
      builder.store(ptr, member(offsetof(ScanRestriction, predicate)), builder.constPtr(nullptr), {});
   }
   // A probe is tested after the restrictions, which cost less per row; its column is read for it alone. A probe
   // the storage skips in this run leaves its record to the next one, and the count leaves out the last.
   ir::IRValue records = builder.constInt64(static_cast<int64_t>(plan.pushed.size() + scan.columnComparisons.size()));
   for (const ScanFilterProbe& probe : probes) {
      ir::IRValue record = builder.add(builder.constInt64(static_cast<int64_t>(sizeof(ScanData))),
                                       builder.mul(records, builder.constInt64(static_cast<int64_t>(sizeof(ScanRestriction)))));
      auto member = [&](size_t offset) {
         const ir::IRValue at[] = {builder.add(record, builder.constInt64(static_cast<int64_t>(offset)))};
         return builder.gep(i8, scanData, at);
      };
      builder.store(i32, member(offsetof(ScanRestriction, attribute)), builder.constInt32(static_cast<int32_t>(probe.attribute)), {});
      builder.store(i8, member(offsetof(ScanRestriction, kind)), builder.constInt8(static_cast<int8_t>(ScanRestriction::HashProbe)), {});
      builder.store(i8, member(offsetof(ScanRestriction, value1IsNull)), builder.constInt8(0), {});
      builder.store(i8, member(offsetof(ScanRestriction, value2IsNull)), builder.constInt8(0), {});
      builder.store(i8, member(offsetof(ScanRestriction, keyBitsOnly)), builder.constInt8(probe.keyPlace ? 1 : 0), {});
      builder.store(ptr, member(offsetof(ScanRestriction, collator)), builder.constPtr(probe.collation), {});
      builder.store(ptr, member(offsetof(ScanRestriction, value1)), probe.table.value, {});
      builder.store(ptr, member(offsetof(ScanRestriction, value1) + sizeof(void*)),
                    probe.keyBits.value == ir::IRValue::None ? builder.constPtr(nullptr) : probe.keyBits.value, {});
      builder.store(ptr, member(offsetof(ScanRestriction, value2)), codegen.getTypeConstant(probe.keyType).value, {});
      builder.store(ptr, member(offsetof(ScanRestriction, predicate)), builder.constPtr(nullptr), {});
      ir::IRValue one = builder.constInt64(1);
      records = builder.add(records, probe.skipped == ir::IRValue::None ? one : builder.select(probe.skipped, builder.constInt64(0), one));
   }
   builder.store(i32, field(offsetof(ScanData, restrictionCount)), builder.trunc(records, ir::Type::Int32), {});
   builder.store(i8, field(offsetof(ScanData, copyNullBytes)), builder.constInt8(plan.needsNull), {});
   builder.store(i8, field(offsetof(ScanData, produceTupleIds)), builder.constInt8(plan.retrieveTids), {});
   builder.store(i8, field(offsetof(ScanData, singleAttributeHint)), builder.constInt8(plan.domainQuery), {});
   builder.store(i8, field(offsetof(ScanData, distinctScan)), builder.constInt8(plan.domainQuery), {});
   builder.store(i32, field(offsetof(ScanData, attributeCount)), builder.constInt32(static_cast<int32_t>(attributeCount)), {});
   builder.store(ptr, field(offsetof(ScanData, attributes)), emitAttributeList(codegen, plan.accessed).value, {});

   values::RawValue scanState = raw(codegen.createAlloca(P::ScanState::getType(), "scanState", 8).value);
   values::RawValue region = raw(proxy::emitQueryMemoryAddress(codegen, queryResources.value));
   P::CprepareScan::call(partition, raw(scanData), scanState, first, end, region);
   ir::IRValue columns = codegen.createAlloca(ptr.arrayOf(std::max<uint32_t>(plan.columnCount, 1)), "columns", 8).value;
   logReturnedColumns(plan.columnCount, plan.needsNull);
   const values::UInt64 bufferSize = values::UInt64::constant(codegen, plan.bufferSize);
   values::RawValue buffer = codegen.allocateQueryMemory(queryResources, bufferSize);
   auto finish = [&] {
      codegen.freeQueryMemory(queryResources, buffer, bufferSize);
      P::CteardownScan::call(partition, raw(scanData), scanState, region);
   };

   ir::IRFunction function = builder.currentFunction();
   ir::BlockId chunk = values::BasicBlock::inFunction(codegen, "looptuples", function).getId(), exit = values::BasicBlock::inFunction(codegen, "loopDonetuples", function).getId();
   ir::BlockId rows = values::BasicBlock::inFunction(codegen, "loopblock", function).getId();
   // A consumer that stops the scan through a given done block gives the buffer and the scan's memory back first.
   ir::BlockId leave = doneBlock == 0 ? exit : values::BasicBlock::inFunction(codegen, "scanLeft", function).getId();
   codegen.br(chunk);
   codegen.setInsertBlock(chunk);
   values::RawValue count = P::Cscan::call(partition, raw(scanData), scanState, region, buffer, raw(columns), commitInfo,
                                           raw(builder.constInt32(BlockScanPlan::chunkRows)));
   codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.isZero(count.value)}), exit, rows);
   codegen.setInsertBlock(rows);
   // The block scan lays every batch out in the buffer, so the columns are read at their offsets in it.
   ScanChunk whole{columns, count, plan.accessed, plan.needsNull, nullBytes, plan.retrieveTids};
   whole.buffer = buffer.value;
   whole.capacity = BlockScanPlan::chunkRows;
   auto consumeRows = [&](const ScanChunk& rowsOf, ir::BlockId next) {
      emitChunkRows(codegen, scan, rowsOf, next, [&](TupleAccess& tuple, values::RawValue tupleId, ir::BlockId step) {
         emitRestrictionTests(codegen, tuple, step, plan.residual);
         consumer.consume(codegen, context, partition, tupleId, leave, tuple);
      });
   };
   if (consumer.wantsPrefetch()) {
      // Groups of the chunk's rows: passes over a group read ahead what the consumer's code will load for its
      // rows, so that the cache misses of many rows overlap, and the group is consumed while what they fetched
      // is still in the core's cache.
      ir::BlockId entry = codegen.getCurrentBlock();
      ir::BlockId group = values::BasicBlock::inFunction(codegen, "loopgroup", function).getId(), groupDone = values::BasicBlock::inFunction(codegen, "loopgroupDone", function).getId();
      ir::IRValue rowCount = builder.zext(count.value, ir::Type::Int64);
      codegen.br(group);
      codegen.setInsertBlock(group);
      ir::IRValue from = codegen.createPhi(ir::Type(ir::Type::Int64), 2, "groupFrom").value;
      ir::IRValue bound = builder.add(from, builder.constInt64(prefetchGroupRows));
      ir::IRValue to = builder.select(builder.ult(bound, rowCount), bound, rowCount, "groupTo");
      ScanChunk rowsOf = whole;
      rowsOf.from = from;
      rowsOf.to = to;
      for (unsigned pass = 0; pass < consumer.prefetchPasses(); ++pass) {
         ir::BlockId consumed = values::BasicBlock::inFunction(codegen, "loopblockConsume", function).getId();
         emitChunkRows(codegen, scan, rowsOf, consumed, [&](TupleAccess& tuple, values::RawValue, ir::BlockId) { consumer.prefetch(codegen, tuple, pass); });
         codegen.setInsertBlock(consumed);
      }
      consumeRows(rowsOf, groupDone);
      codegen.setInsertBlock(groupDone);
      codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.ult(to, rowCount)}), group, chunk);
      codegen.setPhiIncoming({&codegen, from}, 0, {&codegen, builder.constInt64(0)}, entry);
      codegen.setPhiIncoming({&codegen, from}, 1, {&codegen, to}, groupDone);
   } else {
      consumeRows(whole, chunk);
   }
   if (leave != exit) {
      codegen.setInsertBlock(leave);
      finish();
      codegen.br(doneBlock);
   }
   codegen.setInsertBlock(exit);
   finish();
}

}
