// The restriction preparation of 128-bit columns (Interval, UUID, AclItem) for one compressed data block: the
// NULL and single-value verdicts, equalities of bitwise types as dictionary codes with the candidate rows narrowed
// by the position index, and plain-value tests wherever the block's word order is not the type's.
#include "rts/datablock/Data128Restrictions.hpp"

#include "rts/datablock/WideValueRestrictions.hpp"

namespace norda::datablock {

namespace {

using Order = TypeInfo<data128_t>;
using namespace wide;

// The first entry of [first, count) of the sorted dictionary not less than x in word order, or count.
uint32_t lowerBound(const DataBlock::ColumnView& column, uint32_t first, uint32_t count, const data128_t& x) {
   if (first >= count) return count;
   uint32_t low = first, length = count - first;
   while (length) {
      uint32_t half = length / 2;
      if (Order::less(loadValue<data128_t>(column.dictionary.start + uint64_t{low + half} * 16), x)) {
         low += half + 1;
         length -= half + 1;
      } else {
         length = half;
      }
   }
   return low;
}

}

bool data128EqualityIsBitwise(const Type& type) { return type.getTag() == TypeTag::UUID || type.getTag() == TypeTag::AclItem; }

void prepareRangeRestriction(const RestrictionContext& context, const data128_t&, const data128_t&, uint8_t modeOverride) {
   CompressionKind kind = context.column->kind;
   if (isAllNull(kind)) return setNoRows(context);
   Bounds bounds = boundsOfMode(modeOverride ? modeOverride : context.restriction->kind);
   // The operands hold the restriction's constants, which the matcher compares in the column type's order; the
   // block's minimum, maximum and dictionary order say nothing of it.
   context.state->opcode = restrictionOpcode(kind, PlainValues, bounds.lower, bounds.upper);
}

void lookupData128DictionaryCode(EqualityLookupResult& result, const RestrictionContext& context, const data128_t& constant,
                                 MemoryRegion& region) {
   const DataBlock::ColumnView& column = *context.column;
   const ScanRestriction& restriction = *context.restriction;
   KindShape shape = shapeOf(column.kind);
   if (restriction.value1IsNull) {
      result = shape.nullable ? compareResult(shape.layout, uint32_t{0}) : noRowResult();
      return;
   }
   if (restriction.collator != context.columnCollation) {
      if (restriction.collator) attachEntryByteMap<data128_t>(context, region);
      result = compareResult(PlainValues, constant);
      return;
   }
   uint32_t count = dictionaryEntryCount<data128_t>(column);
   checkAreaHolds(column.dictionary, uint64_t{count} * 16);
   uint32_t position = lowerBound(column, shape.nullable ? 1 : 0, count, constant);
   if (position < count && loadValue<data128_t>(column.dictionary.start + uint64_t{position} * 16) == constant)
      result = compareResult(shape.layout, position);
   else
      result = noRowResult();
}

namespace {

// Modes 1 and 2 with a NULL constant: exactly the NULL rows, whatever the type's equality.
void prepareNullEquality(const RestrictionContext& context, bool withSummary) {
   const DataBlock::ColumnView& column = *context.column;
   CompressionKind kind = column.kind;
   if (context.restriction->kind == ScanRestriction::Equal) return setNoRows(context);
   if (withSummary) narrowToNullRows<data128_t>(context);
   KindShape shape = shapeOf(kind);
   if (shape.dictionary) {
      if (!shape.nullable) return setNoRows(context);
      uint32_t code = 0;
      return setEqual(context, shape.layout, &code, 4);
   }
   if (isAllNull(kind)) return setAllRows(context);
   if (kind == 22 || kind == 23 || kind == 43) {
      data128_t sentinel = nullSentinel<data128_t>(column);
      context.state->nullMatch = 1;
      return setEqual(context, PlainValues, &sentinel, 16);
   }
   setNoRows(context);
}

// Modes 1 and 2 with a value, compared by the bits: the block's summary, position index and dictionary decide.
void prepareBitwiseEquality(const RestrictionContext& context, MemoryRegion& region, bool withSummary) {
   const DataBlock::ColumnView& column = *context.column;
   const ScanRestriction& restriction = *context.restriction;
   CompressionKind kind = column.kind;
   data128_t v = loadValue<data128_t>(restriction.value1);
   bool sameOrder = restriction.collator == context.columnCollation;
   if (withSummary && sameOrder) {
      data128_t min = summaryMinimum<data128_t>(column), max = summaryMaximum<data128_t>(column);
      if (Order::less(v, min) || Order::less(max, v)) return setNoRows(context);
      narrowToBucket<data128_t>(context, bucketOf(v, min, false));
   }
   if (restriction.collator && sameOrder) return prepareRangeRestriction(context, v, v, 7);
   if (shapeOf(kind).dictionary) {
      EqualityLookupResult result{};
      lookupData128DictionaryCode(result, context, v, region);
      return applyEquality(context, result);
   }
   switch (kind) {
      case 0:
         if (sameOrder || v == summaryMinimum<data128_t>(column)) return setAllRows(context);
         return setNoRows(context);
      case 50:
         if (v == dataSingleValue<data128_t>(column)) return setAllRows(context);
         return setNoRows(context);
      case 12:
      case 51: return setNoRows(context);
      case 22:
      case 23:
      case 43:
         if (!restriction.collator) {
            context.state->nullMatch = 0;
            if (v == nullSentinel<data128_t>(column)) return setNoRows(context);
         }
         return setEqual(context, PlainValues, &v, 16);
      default: return setEqual(context, PlainValues, &v, 16);
   }
}

// Modes 1 and 2 with a value of a type whose equal values may differ in their bits: only an all-NULL block is
// decided here, every other row is compared by the type's equality.
void prepareValueEquality(const RestrictionContext& context) {
   if (isAllNull(context.column->kind)) return setNoRows(context);
   data128_t v = loadValue<data128_t>(context.restriction->value1);
   setEqual(context, PlainValues, &v, 16);
}

void prepareData128(const RestrictionContext& context, MemoryRegion& region, bool bitwiseEquality) {
   prepareByMode<data128_t>(
      context, region, BasicType::Fixed128,
      [&](const data128_t& lower, const data128_t& upper) { prepareRangeRestriction(context, lower, upper, 0); },
      [&] {
         bool withSummary = hasSummary(*context.column, BasicType::Fixed128);
         if (context.restriction->value1IsNull) return prepareNullEquality(context, withSummary);
         if (bitwiseEquality) return prepareBitwiseEquality(context, region, withSummary);
         prepareValueEquality(context);
      });
}

}

void prepareData128Restriction(const RestrictionContext& context, MemoryRegion& region, const Type& columnType) {
   prepareData128(context, region, data128EqualityIsBitwise(columnType));
}


}
