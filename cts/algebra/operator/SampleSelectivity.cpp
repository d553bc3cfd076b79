// Restrictions evaluated on the packed data block of a table's sample: the restricted columns are decoded once and
// every tuple is tested with the engine's SQL comparisons (by the comparison kernels on the raw values where no
// collation or character(n) blanks are involved), lambda predicates by compile-time evaluation with the tuple's
// value bound to their column; a sample that may be damaged is not used for a predicate on strings that are not
// valid UTF-8.
#include "cts/algebra/operator/SampleSelectivity.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/infra/Relation.hpp"
#include "cts/infra/SampleReader.hpp"
#include "cts/infra/Schema.hpp"
#include "infra/osdep/SehError.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Utf8.hpp"
#include "rts/datablock/DataBlockFormat.hpp"
#include "rts/datablock/DataBlockScan.hpp"
#include "rts/datablock/StorageTypes.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"
#include "rts/datablock/DataBlockHandle.hpp"
#include "rts/runtime/sampling/Sampling.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

namespace norda::algebra {

namespace {

using Mode = Restriction::Mode;

// A restriction with its bounds evaluated.
struct EvaluatedRestriction {
   const Restriction* restriction;
   SqlValue value;
   SqlValue value2;
   // The column a lambda predicate reads.
   const IU* input = nullptr;
};

// The sample's packed block: its bytes and tuple count, when the stored object holds a whole one.
struct SampleBlock {
   DataBlockHandle::Buffer buffer;
   uint32_t tupleCount;
   uint32_t columnCount;
};

// None when the table has no sample or its object is too short for what its header announces.
std::optional<SampleBlock> findBlock(const Relation& relation) {
   const SampleHeader* sample = relation.getSample();
   uint64_t size = relation.tableSample.getSize();
   if (!sample || size < sizeof(SampleHeader)) return std::nullopt;
   uint64_t length = sample->dataBlockLength;
   uint64_t columns = sample->columnCount;
   if (length == 0 || length > size - sizeof(SampleHeader) || columns != relation.attributes.size() || columns == 0) return std::nullopt;
   if ((size - sizeof(SampleHeader) - length) / 8 < columns || length < datablock::singleBufferHeaderSize(columns)) return std::nullopt;
   const auto* bytes = reinterpret_cast<const uint8_t*>(sample) + sizeof(SampleHeader);
   datablock::BlockHeader header;
   std::memcpy(&header, bytes, sizeof(header));
   return SampleBlock{{bytes, length}, header.tupleCount, static_cast<uint32_t>(columns)};
}

// Every tuple's value of the column as the comparisons read it (a dynamic string's run-time view, else its data
// bytes), with its NULL flag; the strings' bytes stay in the block.
struct RawColumn {
   std::vector<data128_t> values;
   std::vector<uint8_t> nulls;
   bool strings = false;
};

// The handle that reads the sample's block.
DataBlockHandle blockHandle(const SampleBlock& block) {
   DataBlockHandle handle;
   handle.buffers = &block.buffer;
   handle.packMode = singleBufferPackMode;
   handle.columnCount = block.columnCount;
   return handle;
}

RawColumn decodeRawColumn(const SampleBlock& block, const std::vector<Type>& types, uint32_t attribute) {
   const Type& type = types[attribute];
   uint32_t n = block.tupleCount;
   DataBlockHandle handle = blockHandle(block);
   RawColumn raw{std::vector<data128_t>(n), std::vector<uint8_t>(n)};
   datablock::dispatchStorageType(type.getBasicType(), [&]<class T>(datablock::StorageTag<T>) {
      static_assert(sizeof(T) <= sizeof(data128_t));
      raw.strings = std::is_same_v<T, RuntimeString>;
      std::vector<T> decoded(n);
      auto* column = reinterpret_cast<uint8_t*>(decoded.data());
      std::vector<uint32_t> nullBits(types.size(), 0);
      const uint32_t range[2] = {0, n};
      DataBlock::uncompressRange(handle, range, &column, 0, raw.nulls.data(), nullBits.data(), 1, types.data(), &attribute, 1);
      for (uint32_t row = 0; row < n; ++row) {
         raw.nulls[row] &= 1;
         if (!raw.nulls[row]) std::memcpy(static_cast<void*>(&raw.values[row]), &decoded[row], sizeof(T));
      }
   });
   return raw;
}

// Every tuple's value of the column as an SQL value, its strings copied out of the block.
std::vector<SqlValue> decodeColumn(const SampleBlock& block, const std::vector<Type>& types, uint32_t attribute) {
   const Type& type = types[attribute];
   RawColumn raw = decodeRawColumn(block, types, attribute);
   std::vector<SqlValue> values;
   values.reserve(raw.values.size());
   for (size_t row = 0; row < raw.values.size(); ++row) {
      bool null = raw.nulls[row];
      if (raw.strings && !null) {
         RuntimeString string;
         std::memcpy(static_cast<void*>(&string), &raw.values[row], sizeof(string));
         values.push_back(SqlValue::fromString(std::string(string.data(), string.length()), false, type));
      } else {
         values.push_back(SqlValue::fromData(raw.strings ? data128_t{} : raw.values[row], null, type));
      }
   }
   return values;
}

void warnOfBrokenUtf8(const Relation& relation, const SampleSource& source, uint32_t attribute) {
   logging::Log log(logging::Level::warning, "sample-corrupt-utf8-column");
   if (!log.active) return;
   log.writer().objectEntry("storage-id");
   writeStorageIdentifier(log, source.storage);
   log.writer().objectEntry("relation");
   log.writer().stringValue(relation.name);
   log.writer().objectEntry("column");
   log.writer().stringValue(relation.attributes[attribute].name);
}

// A lambda predicate's column is bound in bindings, which one restriction's tuples share.
bool satisfies(const EvaluatedRestriction& entry, const SqlValue& column, IUBindings& bindings) {
   const Restriction& restriction = *entry.restriction;
   const Collator* collate = restriction.collate;
   const SqlValue& v = entry.value;
   switch (restriction.mode) {
      case Mode::Equal: return column.equal(v, collate).isTrue();
      case Mode::Is: return column.isNotDistinctFrom(v, collate).isTrue();
      case Mode::Less: return column.lessThan(v, collate).isTrue();
      case Mode::LessOrEqual: return column.lessOrEqual(v, collate).isTrue();
      case Mode::Greater: return v.lessThan(column, collate).isTrue();
      case Mode::GreaterOrEqual: return v.lessOrEqual(column, collate).isTrue();
      case Mode::Closed:
      case Mode::LeftOpen:
      case Mode::RightOpen:
      case Mode::Open: {
         bool lowerExclusive = restriction.mode == Mode::LeftOpen || restriction.mode == Mode::Open;
         bool upperExclusive = restriction.mode == Mode::RightOpen || restriction.mode == Mode::Open;
         bool above = (lowerExclusive ? v.lessThan(column, collate) : v.lessOrEqual(column, collate)).isTrue();
         return above && (upperExclusive ? column.lessThan(entry.value2, collate) : column.lessOrEqual(entry.value2, collate)).isTrue();
      }
      case Mode::Lambda:
         bindings.insert_or_assign(entry.input, column);
         return restriction.value->evaluate(&bindings).isTrue();
      case Mode::False: return false;
   }
   return false;
}

// The bytes a comparison kernel reads of a bound.
data128_t kernelBytes(const SqlValue& value) {
   if (!value.getType().isDynamicString()) return value.getData();
   RuntimeString view = value.getRuntimeString();
   data128_t bytes;
   std::memcpy(static_cast<void*>(&bytes), &view, sizeof(bytes));
   return bytes;
}

// A restriction whose comparisons the comparison kernels decide on the column's raw values, with the verdicts
// of SqlValue's comparisons: without a collation, and not between a character(n) string and another string, whose
// trailing blanks the kernels' byte order does not know.
class KernelRestriction {
   public:
   static std::optional<KernelRestriction> make(const EvaluatedRestriction& entry, Type columnType) {
      const Restriction& restriction = *entry.restriction;
      if (restriction.mode == Mode::Lambda || restriction.mode == Mode::False || restriction.collate) return std::nullopt;
      auto comparable = [columnType](const SqlValue& bound) {
         auto character = [](Type t) { return t.getTag() == TypeTag::Char || t.getTag() == TypeTag::Char1; };
         Type t = bound.getType();
         bool againstCharacter = character(columnType) != character(t) && columnType.isString() && t.isString();
         return !againstCharacter && KernelCatalog::hasComparison(columnType, t) && KernelCatalog::hasComparison(t, columnType);
      };
      if (!comparable(entry.value) || (restriction.isRange() && !comparable(entry.value2))) return std::nullopt;
      return KernelRestriction(entry, columnType);
   }

   bool satisfies(const data128_t& column, bool null) const {
      switch (mode) {
         case Mode::Is:
            if (null || valueNull) return null && valueNull;
            return order(column, value, valueType) == 0;
         case Mode::Equal: return !null && !valueNull && order(column, value, valueType) == 0;
         case Mode::Less: return !null && !valueNull && order(column, value, valueType) < 0;
         case Mode::LessOrEqual: return !null && !valueNull && order(column, value, valueType) <= 0;
         case Mode::Greater: return !null && !valueNull && orderBound(value, valueType, column) < 0;
         case Mode::GreaterOrEqual: return !null && !valueNull && orderBound(value, valueType, column) <= 0;
         case Mode::Closed:
         case Mode::LeftOpen:
         case Mode::RightOpen:
         case Mode::Open: {
            if (null || valueNull || value2Null) return false;
            bool lowerExclusive = mode == Mode::LeftOpen || mode == Mode::Open;
            bool upperExclusive = mode == Mode::RightOpen || mode == Mode::Open;
            int lower = orderBound(value, valueType, column), upper = order(column, value2, value2Type);
            return (lowerExclusive ? lower < 0 : lower <= 0) && (upperExclusive ? upper < 0 : upper <= 0);
         }
         case Mode::Lambda:
         case Mode::False: return false;
      }
      return false;
   }

   private:
   KernelRestriction(const EvaluatedRestriction& entry, Type columnType)
      : mode(entry.restriction->mode), columnType(columnType), valueType(entry.value.getType()), value2Type(entry.value2.getType()),
        value(kernelBytes(entry.value)), value2(entry.restriction->isRange() ? kernelBytes(entry.value2) : data128_t{}),
        valueNull(entry.value.isNull()), value2Null(entry.value2.isNull()) {}

   int order(const data128_t& column, const data128_t& bound, Type boundType) const {
      return KernelCatalog::compare(&column, columnType, &bound, boundType);
   }
   int orderBound(const data128_t& bound, Type boundType, const data128_t& column) const {
      return KernelCatalog::compare(&bound, boundType, &column, columnType);
   }

   Mode mode;
   Type columnType, valueType, value2Type;
   data128_t value, value2;
   bool valueNull, value2Null;
};

// The expression nodes a sample tuple's test of a lambda predicate may read, summed over the tuples judged.
constexpr size_t lambdaWorkPerSample = size_t{1} << 22;

size_t expressionSize(const Expression& expression) {
   size_t nodes = 0;
   expression.enumerate([&](const Expression&) {
      ++nodes;
      return EnumerationMode::Continue;
   });
   return nodes;
}

// The detail record's entry, when it is open.
template <class F>
void note(logging::Log& log, const char* key, F&& write) {
   if (!log.active) return;
   log.writer().objectEntry(key);
   write(log.writer());
}

// The count of sample tuples that satisfy every restriction; none when a restriction cannot be evaluated on it.
std::optional<uint64_t> countMatches(const Relation& relation, const std::vector<Restriction>& restrictions, const SampleBlock& block,
                                     const SampleSource& source, logging::Log& detail, logging::LogThresholdTimer& timer) {
   std::vector<Type> types;
   for (const Column& column : relation.attributes) types.push_back(column.type);
   std::vector<EvaluatedRestriction> entries;
   for (const Restriction& restriction : restrictions) {
      if (restriction.mode == Mode::False || restriction.attribute >= block.columnCount || !restriction.value) return std::nullopt;
      if (restriction.mode == Mode::Lambda) {
         if (!sampleEstimateLambda.get() || restriction.value->collectInputs().size() != 1) return std::nullopt;
         // A predicate would judge the damaged strings of such a sample, not the table's.
         const TypeTag tag = types[restriction.attribute].getTag();
         if (source.potentiallyCorrupt && (tag == TypeTag::Char || tag == TypeTag::Varchar || tag == TypeTag::Clob) &&
             DataBlock::hasCutUtf8String(blockHandle(block), restriction.attribute, types[restriction.attribute])) {
            warnOfBrokenUtf8(relation, source, restriction.attribute);
            return std::nullopt;
         }
         entries.push_back({&restriction, {}, {}, restriction.value->firstInput()});
         continue;
      }
      if (!restriction.value->isConstant() || (restriction.value2 && !restriction.value2->isConstant())) return std::nullopt;
      if (restriction.isRange() && !restriction.value2) return std::nullopt;
      entries.push_back({&restriction, restriction.value->evaluate(), restriction.value2 ? restriction.value2->evaluate() : SqlValue()});
   }
   timer.endPhase("prepare");
   // Each restricted column is decoded once; the tuples still selected are tested restriction by restriction,
   // by the comparison kernels on the raw values where they decide it, else as SQL values.
   std::vector<uint32_t> selected(block.tupleCount);
   for (uint32_t row = 0; row < block.tupleCount; ++row) selected[row] = row;
   std::vector<std::optional<std::vector<SqlValue>>> columns(block.columnCount);
   std::vector<std::optional<RawColumn>> rawColumns(block.columnCount);
   // How many tuples of the sample each one still selected stands for.
   double share = 1.0;
   for (const EvaluatedRestriction& entry : entries) {
      uint32_t attribute = entry.restriction->attribute;
      size_t kept = 0;
      if (std::optional<KernelRestriction> kernel = KernelRestriction::make(entry, types[attribute])) {
         if (!rawColumns[attribute]) rawColumns[attribute] = decodeRawColumn(block, types, attribute);
         const RawColumn& raw = *rawColumns[attribute];
         for (uint32_t row : selected)
            if (kernel->satisfies(raw.values[row], raw.nulls[row])) selected[kept++] = row;
      } else {
         if (!columns[attribute]) columns[attribute] = decodeColumn(block, types, attribute);
         const std::vector<SqlValue>& values = *columns[attribute];
         // A predicate is judged on as many of the tuples as a fixed amount of work allows: an IN list
         // of a million constants read for every sample tuple would take longer than the statement.
         if (entry.restriction->mode == Mode::Lambda) {
            size_t judged = std::max<size_t>(1, lambdaWorkPerSample / expressionSize(*entry.restriction->value));
            if (judged < selected.size()) {
               share *= static_cast<double>(selected.size()) / judged;
               selected.resize(judged);
            }
         }
         IUBindings bindings;
         for (uint32_t row : selected)
            if (satisfies(entry, values[row], bindings)) selected[kept++] = row;
      }
      selected.resize(kept);
   }
   timer.endPhase("scan");
   uint64_t count = std::min<uint64_t>(block.tupleCount, static_cast<uint64_t>(static_cast<double>(selected.size()) * share));
   note(detail, "estimate", [&](JSONWriter& w) { w.doubleValue(static_cast<double>(count) / block.tupleCount); });
   return count;
}

}

double estimateSelectivityFromSample(const Relation& relation, const std::vector<Restriction>& restrictions, uint64_t& sampleCount,
                                     const SampleSource& source) {
   logging::Log slow(logging::Level::info, "sample-estimate-slow");
   logging::LogThresholdTimer timer(slow, std::chrono::milliseconds(10));
   if (slow.active) {
      slow.writer().objectEntry("relation");
      slow.writer().stringValue(relation.name);
      slow.writer().objectEntry("restriction-size");
      slow.writer().uintValue(restrictions.size());
   }
   logging::Log detail(Schema::shouldLogSample(), logging::Level::trace, "sample-estimate-selectivity");
   note(detail, "restrictions-size", [&](JSONWriter& w) { w.uintValue(restrictions.size()); });
   if (restrictions.empty()) return -1.0;

   SampleReader reader(relation);
   std::optional<SampleBlock> block = findBlock(relation);
   note(detail, "datablock-empty", [&](JSONWriter& w) { w.boolValue(!block); });
   if (!block) return -1.0;
   sampleCount = block->tupleCount;
   note(detail, "sample-count", [&](JSONWriter& w) { w.uintValue(block->tupleCount); });
   if (block->tupleCount == 0) return -1.0;
   timer.endPhase("init");
   std::optional<uint64_t> matches;
   try {
      // A stored sample lives in the file's mapping, where a read can fault.
      runTranslatingSEH([&] { matches = countMatches(relation, restrictions, *block, source, detail, timer); });
   } catch (const RuntimeException&) {
      // A sample that cannot be decoded, or a tuple on which a comparison fails, gives no estimate: the scan
      // itself reports what it meets in the table.
      return -1.0;
   } catch (const signal_error&) {
      return -1.0;
   }
   if (!matches) return -1.0;
   return static_cast<double>(*matches) / block->tupleCount;
}

}
