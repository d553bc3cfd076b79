/*
 * Filters rows of a heap column by running a predicate on the converted heap value and remembering
 * the outcome per reference. dense starts a selection from a row range and narrow shrinks an
 * existing one; both call keep for each row, which consults the shared cache before it converts
 * anything. The cache records only outcomes, so one cache must serve a single combination of
 * predicate, operands and conversion.
 */
#include "rts/rvx/scan/CachedFilters.hpp"

#include "infra/util/Data128.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/datetime/DateTimeCalls.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/rvx/data/EncodedHeader.hpp"
#include "rts/rvx/data/ValueHeap.hpp"

#include <optional>
#include <vector>

namespace norda::rvx {

FastHeap::FastHeap(const ValueHeap& heap) {
   const std::shared_ptr<DataStream>& stream = heap.GetStream();
   // A missing or empty stream leaves the size at 0 and returns before the residency test, so an
   // empty heap does not throw.
   if (!stream || stream->GetSize() == 0) return;
   if (!stream->IsResident()) {
      throw RuntimeException(makeSqlstate("XX000"),
         LocalizedString("rts/rvx/scan/FastHeap", "A `FastHeap` object is no longer accessible."));
   }
   bytes = stream->GetSize();
}

bool CachedFilter::keep(StringAllocator& allocator, const FilterColumn& column, uint32_t row, uint64_t operand1, uint64_t operand2,
   const PredicateRecord& predicate, PredicateCache cache, InvalidStringHandling handling) const {
   // Checked for every row: a heap that stopped being resident fails on the next one.
   FastHeap heap(*column.heap);
   uint64_t reference = loadLittleEndian(column.references + uint64_t(row) * column.referenceWidth, column.referenceWidth);
   // With nullSlot and a heap of 100 bytes, reference 8 uses slot 9, while reference 200 lies past
   // the heap and uses slot 0.
   uint64_t slot = predicateSlot(reference, heap.size(), nullSlot);
   if (uint8_t known = cache.known(slot)) return known == 2;
   bool result;
   // The predicate receives an untyped pointer, so its function must match the conversion: a
   // uint32_t for Char1, a data128_t for Interval, a RuntimeString otherwise.
   switch (conversion) {
      case FilterConversion::Char1:
      case FilterConversion::Interval: {
         std::optional<std::vector<uint8_t>> entry = column.heap->GetValue(reference);
         // Without nullSlot a reference that yields no entry is not reported as null; it goes
         // through the conversion as text of length 0.
         bool null = nullSlot && !entry;
         const char* bytes = entry ? reinterpret_cast<const char*>(entry->data()) : "";
         uint32_t length = entry ? static_cast<uint32_t>(entry->size()) : 0;
         if (conversion == FilterConversion::Char1) {
            uint32_t value = null ? 0 : StringRuntime::inputChar1Raw(&allocator, Type(), bytes, length);
            result = predicate.function(operand1, operand2, null, &value, &predicate);
         } else {
            data128_t value{};
            if (!null) value = DateTimeCalls::inputInterval(&allocator, Type(TypeTag::Interval, true), RuntimeString::view(bytes, length));
            result = predicate.function(operand1, operand2, null, &value, &predicate);
         }
         break;
      }
      default: {
         RuntimeString value;
         bool trim = conversion == FilterConversion::Utf8Trimmed || conversion == FilterConversion::CachedUtf8Trimmed ||
            conversion == FilterConversion::CachedUtf16Trimmed;
         bool null;
         switch (conversion) {
            case FilterConversion::Utf8:
            case FilterConversion::Utf8Trimmed:
               null = LateStrings::lateMaterializeStringUTF8(allocator, *column.heap, reference, value, trim);
               break;
            case FilterConversion::CachedUtf8:
            case FilterConversion::CachedUtf8Trimmed:
               null = LateStrings::lateCacheStringUTF8(allocator, *column.heap, *column.cache, reference, value, trim);
               break;
            default:
               null = LateStrings::lateCacheStringUTF16(allocator, *column.heap, *column.cache, reference, value, trim, handling);
               break;
         }
         result = predicate.function(operand1, operand2, null, &value, &predicate);
         break;
      }
   }
   // Reached only when conversion and predicate return normally; if either throws, the slot stays
   // unknown and a later row with the same reference evaluates again.
   cache.store(slot, result);
   return result;
}

uint32_t CachedFilter::dense(StringAllocator& allocator, const FilterColumn& column, uint32_t n, uint32_t* selection,
   uint32_t& count, uint64_t operand1, uint64_t operand2, const PredicateRecord& predicate, PredicateCache cache,
   InvalidStringHandling handling) const {
   uint32_t kept = 0;
   for (uint32_t row = 0; row < n; ++row) {
      // The row is written before its outcome is known and is overwritten by the next one if it
      // fails, so selection needs room for n entries. With n = 4 and rows 1 and 3 qualifying, the
      // slots end as 1, 3 and kept is 2.
      selection[kept] = row;
      kept += keep(allocator, column, row, operand1, operand2, predicate, cache, handling);
   }
   count = kept;
   return kept;
}

void CachedFilter::narrow(StringAllocator& allocator, const FilterColumn& column, uint32_t* selection, uint32_t& count,
   uint64_t operand1, uint64_t operand2, const PredicateRecord& predicate, PredicateCache cache, InvalidStringHandling handling) const {
   uint32_t kept = 0;
   for (uint32_t i = 0; i < count; ++i) {
      // Reading the row before writing makes the in-place update sound, since kept never exceeds
      // i. From 2, 5, 9 with 5 failing, 9 replaces 5 and count becomes 2. An exception midway
      // leaves count unchanged although earlier entries may already have moved.
      uint32_t row = selection[i];
      selection[kept] = row;
      kept += keep(allocator, column, row, operand1, operand2, predicate, cache, handling);
   }
   count = kept;
}

}
