// The restriction preparation of Double columns for one compressed data block: the constants translated into the
// block's encoding (dictionary codes, f32 patterns or plain values), the candidate rows narrowed by the position
// index, and whole-block verdicts where the summary decides.
#include "rts/datablock/DoubleRestrictions.hpp"

#include "rts/datablock/WideValueRestrictions.hpp"

#include <bit>
#include <cmath>

namespace norda::datablock {

namespace {

using Order = TypeInfo<double>;
using namespace wide;

// Comparisons go through these two helpers because the built-in operators answer false whenever a
// NaN takes part, which would break both the binary searches and the pruning. Where the code below
// uses a raw > or ==, it deals with NaN separately.
bool less(double a, double b) { return Order::less(a, b); }
bool same(double a, double b) { return Order::equal(a, b); }

// The sorted entries of a Double dictionary, f32 entries widened.
struct DoubleDictionary {
   const uint8_t* entries;
   uint32_t count;
   bool small;

   // The area check runs before an entry is read, so the searches need no checks of their own.
   // Three f32 entries need 12 bytes, three f64 entries 24; the product is taken in 64 bits so
   // that a large count cannot wrap.
   DoubleDictionary(const DataBlock::ColumnView& column, bool small)
      : entries(column.dictionary.start), count(dictionaryEntryCount<double>(column)), small(small) {
      checkAreaHolds(column.dictionary, uint64_t{count} * (small ? 4 : 8));
   }
   double operator[](uint32_t i) const {
      // Widening an f32 is exact, so small entries keep their order and can be compared directly
      // with a double constant.
      return small ? static_cast<double>(loadValue<float>(entries + uint64_t{i} * 4)) : loadValue<double>(entries + uint64_t{i} * 8);
   }
   // The first entry of [first, count) not less than x, or count.
   uint32_t lowerBound(uint32_t first, double x) const {
      // A first at or beyond count gives length 0, since count - first would wrap. This covers a
      // nullable dictionary holding nothing but its NULL entry: first 1, count 1.
      uint32_t low = first, length = first < count ? count - first : 0;
      while (length) {
         uint32_t half = length / 2;
         // Entries before low are less than x and those from low + length on are not. Each round
         // keeps that true while length shrinks, so low ends on the boundary.
         if (less((*this)[low + half], x)) {
            low += half + 1;
            length -= half + 1;
         } else {
            length = half;
         }
      }
      return first < count ? low : count;
   }
   // The first entry of [first, count) greater than x, or count.
   uint32_t upperBound(uint32_t first, double x) const {
      uint32_t low = first, length = first < count ? count - first : 0;
      while (length) {
         uint32_t half = length / 2;
         // The negated, swapped comparison steps over entries equal to x as well. For x = 0 that
         // passes both zeros, and for a NaN x it runs to count, because nothing sorts above NaN.
         if (!less(x, (*this)[low + half])) {
            low += half + 1;
            length -= half + 1;
         } else {
            length = half;
         }
      }
      return first < count ? low : count;
   }
};

// The first entry a search of a nullable dictionary looks at; one of fewer than two entries is not searched.
uint32_t firstSearched(const KindShape& shape) { return shape.nullable ? 1 : 0; }

// The whole 16-byte operand is cleared first because prepareRangeRestriction copies all 16 bytes
// into the state; without that, stale bytes would follow the value.
void setOperand(uint8_t* operand, double value) {
   std::memset(operand, 0, 16);
   std::memcpy(operand, &value, 8);
}
void setCode(uint8_t* operand, uint32_t code) {
   std::memset(operand, 0, 16);
   std::memcpy(operand, &code, 4);
}

// True when the value survives a round trip through f32: 0.5 does, 0.1 does not. NaN gives false,
// because it is unequal to itself.
bool sameFloat(double value) { return static_cast<double>(static_cast<float>(value)) == value; }

}

bool doubleSatisfiesRange(double value, const ScanRestriction& restriction) {
   // Modes 3 and 4 take value1 as their upper constant, 5 and 6 as their lower one. Only the
   // two-sided modes after the switch use value2.
   double a = loadValue<double>(restriction.value1), b = loadValue<double>(restriction.value2);
   switch (restriction.kind) {
      case 3: return less(value, a);
      case 4: return !less(a, value);
      case 5: return less(a, value);
      case 6: return !less(value, a);
      default: break;
   }
   Bounds bounds = boundsOfMode(restriction.kind);
   bool lowerHolds = bounds.lower == BoundKind::Inclusive ? !less(value, a) : less(a, value);
   bool upperHolds = bounds.upper == BoundKind::Inclusive ? !less(b, value) : less(value, b);
   return lowerHolds && upperHolds;
}

void findCodeRange(CodeRangeResult& result, const RestrictionContext& context, double lower, BoundKind& lowerKind, double upper,
                   BoundKind& upperKind) {
   // The status stays 0 until the end, so each early return below tells the caller that no entry
   // lies within the bounds.
   result = CodeRangeResult{};
   KindShape shape = shapeOf(context.column->kind);
   DoubleDictionary dictionary(*context.column, shape.smallEntries);
   uint32_t n = dictionary.count, first = firstSearched(shape);
   uint32_t lo = 0, hi = 0;
   if (lowerKind == BoundKind::Inclusive) {
      lo = dictionary.lowerBound(first, lower);
      if (lo >= n) return;
   } else if (lowerKind == BoundKind::Exclusive) {
      // For entries {1, 3, 5} and a bound above 3, i is 2 and lo becomes 1, which the caller
      // raises back to 2. An i of 0 has no code before it, and i - 1 would wrap, hence the
      // separate case.
      uint32_t i = dictionary.upperBound(first, lower);
      if (i >= n) return;
      // The first entry above the bound; the finishing step makes an exclusive code c the inclusive c + 1.
      if (i == 0)
         lowerKind = BoundKind::Inclusive;
      else
         lo = i - 1;
   } else if (shape.nullable) {
      // Code 0 is the NULL entry, and NULL satisfies no range. Without this lower bound, a test
      // such as "code < 4" would let NULL rows through.
      lowerKind = BoundKind::Inclusive;
      lo = 1;
   }
   if (upperKind == BoundKind::Exclusive) {
      // j is the first entry that is too large, so it serves directly as the exclusive upper code.
      // If there is none, the upper side excludes nothing and is dropped.
      uint32_t j = dictionary.lowerBound(first, upper);
      if (j >= n) {
         upperKind = BoundKind::None;
      } else {
         if (lo >= j) return;
         hi = j;
      }
   } else if (upperKind == BoundKind::Inclusive) {
      uint32_t j = dictionary.upperBound(first, upper);
      if (j >= n) {
         upperKind = BoundKind::None;
      } else {
         // The last entry not above the bound. With entries {-1, -0.0, +0.0, 2} and both bounds 0,
         // lo is 1, j is 3 and hi is 2, so the range covers the codes of both zeros.
         hi = j - 1;
         if (hi < lo) return;
      }
   }
   result.status = 2;
   result.layout = shape.layout;
   result.isCodeRange = 1;
   setCode(result.lower, lo);
   setCode(result.upper, hi);
}

void prepareRangeRestriction(const RestrictionContext& context, double lower, double upper, uint8_t modeOverride) {
   const DataBlock::ColumnView& column = *context.column;
   const ScanRestriction& restriction = *context.restriction;
   CompressionKind kind = column.kind;
   // An equality arrives with mode 7 as override, because its own mode 1 or 2 is not a range mode
   // and has no bound kinds.
   Bounds bounds = boundsOfMode(modeOverride ? modeOverride : restriction.kind);
   if (isAllNull(kind)) return setNoRows(context);
   if (restriction.collator != context.columnCollation) {
      if (isSingleValue(kind)) {
         // This tests the restriction's own mode and constants, not lower, upper and modeOverride.
         // The calls from prepareEquality that pass an override require equal collations, so they
         // do not reach this branch.
         if (doubleSatisfiesRange(singleValueOf<double>(column), restriction))
            setAllRows(context);
         else
            setNoRows(context);
         return;
      }
      // The block's order is not the restriction's: a plain-value test of the constants the state holds.
      context.state->opcode = restrictionOpcode(kind, PlainValues, bounds.lower, bounds.upper);
      return;
   }
   double min, max;
   if (isSingleValue(kind)) {
      // With min equal to max, the pruning below settles the block completely: a bound either
      // fails for the one value or is dropped.
      min = max = singleValueOf<double>(column);
   } else {
      min = summaryMinimum<double>(column);
      max = summaryMaximum<double>(column);
   }
   double a = lower, b = upper;
   // Pruning by the block's bounds: a bound no row can pass ends the block, one every row passes is dropped.
   if (bounds.lower == BoundKind::Exclusive) {
      // Nothing sorts above NaN, so "v > NaN" has no rows. For a block spanning 10 to 20, "v > 20"
      // ends here too, while "v > 5" loses its lower bound on the next line.
      if (std::isnan(a) || !less(a, max)) return setNoRows(context);
      if (less(a, min)) bounds.lower = BoundKind::None;
   } else if (bounds.lower == BoundKind::Inclusive) {
      if (less(max, a)) return setNoRows(context);
      if (!less(min, a)) bounds.lower = BoundKind::None;
   }
   if (bounds.upper == BoundKind::Exclusive) {
      // For a block spanning 10 to 20, "v < 10" leaves no row and "v < 25" drops the bound; "v <
      // 20" is kept, since rows equal to 20 must still fail.
      if (!less(min, b)) return setNoRows(context);
      if (less(max, b)) bounds.upper = BoundKind::None;
   } else if (bounds.upper == BoundKind::Inclusive) {
      if (less(b, min)) return setNoRows(context);
      if (!less(b, max)) bounds.upper = BoundKind::None;
   }
   if (bounds.lower != BoundKind::None && bounds.upper != BoundKind::None) {
      bool exclusive = bounds.lower == BoundKind::Exclusive || bounds.upper == BoundKind::Exclusive;
      // Raw comparisons are enough once both constants are numbers. Two NaNs are equal, so an
      // exclusive side empties the range. A NaN beside a number is not decided here but by the
      // code search or the value test.
      if (!std::isnan(a) && !std::isnan(b)) {
         if (a > b || (a == b && exclusive)) return setNoRows(context);
      } else if (std::isnan(a) && std::isnan(b) && exclusive) {
         return setNoRows(context);
      }
   }

   CodeRangeResult result{};
   if (isSingleValue(kind)) {
      // Reaching this point means the one value passed every bound, so the whole block qualifies.
      result.status = 1;
   } else if (isUncompressed(kind)) {
      // f32 storage too is compared as decoded values.
      result.status = 2;
      result.layout = PlainValues;
      setOperand(result.lower, a);
      setOperand(result.upper, b);
   } else {
      // The bound kinds go in by reference: the search may drop the upper one or turn a missing
      // lower one into an inclusive code, and the steps below must use the changed kinds.
      findCodeRange(result, context, a, bounds.lower, b, bounds.upper);
   }
   if (result.status == 0) return setNoRows(context);
   if (result.status == 1) return setAllRows(context);

   ScanRestrictionState& state = *context.state;
   if (result.isCodeRange) {
      uint32_t lo = loadValue<uint32_t>(result.lower), hi = loadValue<uint32_t>(result.upper);
      if (bounds.lower == BoundKind::Exclusive) {
         bounds.lower = BoundKind::Inclusive;
         // The increment cannot pass the last code, because findCodeRange sets an exclusive lo to
         // i - 1 with i below the entry count.
         setCode(result.lower, ++lo);
      }
      if (bounds.lower == BoundKind::Inclusive) {
         // A range of one code becomes an equality: codes 3 to 3 inclusive, or from 3 up to but
         // excluding 4.
         if ((bounds.upper == BoundKind::Inclusive && lo == hi) || (bounds.upper == BoundKind::Exclusive && lo + 1 == hi)) {
            setCode(state.operand1, lo);
            state.opcode = RestrictionOpcode::Equal + result.layout;
            return;
         }
         // Catches constants that fall into a gap between entries. With {1, 5} and 2 < v < 4, the
         // search gives lo 0 and hi 1; the increment makes lo 1, which meets the exclusive hi.
         // With v <= 4 instead, hi is 0 and lies below lo.
         if (bounds.upper != BoundKind::None && (lo > hi || (lo == hi && bounds.upper == BoundKind::Exclusive))) return setNoRows(context);
      }
   } else if (bounds.lower == BoundKind::Inclusive && bounds.upper == BoundKind::Inclusive && same(a, b)) {
      std::memcpy(state.operand1, result.lower, 16);
      state.opcode = RestrictionOpcode::Equal + PlainValues;
      return;
   }
   // A single remaining bound goes into operand1, whichever side it is on; operand2 is written
   // only along with a lower bound.
   if (bounds.lower != BoundKind::None) {
      std::memcpy(state.operand1, result.lower, 16);
      std::memcpy(state.operand2, result.upper, 16);
   } else {
      std::memcpy(state.operand1, result.upper, 16);
   }
   state.opcode = restrictionOpcode(kind, result.layout, bounds.lower, bounds.upper);
}

void lookupDoubleDictionaryCode(EqualityLookupResult& result, const RestrictionContext& context, double constant, MemoryRegion& region) {
   const ScanRestriction& restriction = *context.restriction;
   KindShape shape = shapeOf(context.column->kind);
   // Code 0 stands for NULL in a nullable dictionary. A dictionary without that entry has no NULL
   // row to find.
   if (restriction.value1IsNull) {
      result = shape.nullable ? compareResult(shape.layout, uint32_t{0}) : noRowResult();
      return;
   }
   // The binary search relies on the dictionary being sorted in the restriction's order. Under
   // another collation the constant is left as a plain value.
   if (restriction.collator != context.columnCollation) {
      if (restriction.collator) attachEntryByteMap<double>(context, region);
      result = compareResult(PlainValues, constant);
      return;
   }
   DoubleDictionary dictionary(*context.column, shape.smallEntries);
   // The search gives only the first entry not less than the constant, so equality must still be
   // checked: in {1, 3}, looking for 2 stops at 3 and no row matches. The position may also be
   // count, which is why that is tested first.
   uint32_t position = dictionary.lowerBound(firstSearched(shape), constant);
   if (position < dictionary.count && same(dictionary[position], constant))
      result = compareResult(shape.layout, position);
   else
      result = noRowResult();
}

void prepareFloatStorageEquality(EqualityLookupResult& result, const RestrictionContext& context, double constant) {
   const ScanRestriction& restriction = *context.restriction;
   ScanRestrictionState& state = *context.state;
   double sentinel = nullSentinel<double>(*context.column);
   if (restriction.value1IsNull) {
      // NULL rows hold the sentinel as an f32, which the matchers compare as stored.
      state.nullMatch = 1;
      result = compareResult(Codes32Bit, std::bit_cast<uint32_t>(static_cast<float>(sentinel)));
      return;
   }
   if (restriction.collator) {
      result = compareResult(PlainValues, constant);
      return;
   }
   state.nullMatch = 0;
   // Stored sentinels mean NULL, so a constant equal to the sentinel must match no row, or NULL
   // rows would qualify. A constant such as 0.1 has no exact f32 form, and rounding it would match
   // rows holding a different value.
   if (same(constant, sentinel) || std::isnan(constant) || !sameFloat(constant)) {
      result = noRowResult();
      return;
   }
   // Both zeros are one value but two patterns: they compare as values.
   if (constant == 0)
      result = compareResult(PlainValues, constant);
   else
      result = compareResult(Codes32Bit, std::bit_cast<uint32_t>(static_cast<float>(constant)));
}

namespace {

// Modes 1 and 2.
void prepareEquality(const RestrictionContext& context, MemoryRegion& region, bool withSummary) {
   const DataBlock::ColumnView& column = *context.column;
   const ScanRestriction& restriction = *context.restriction;
   ScanRestrictionState& state = *context.state;
   CompressionKind kind = column.kind;
   bool isNull = restriction.value1IsNull;
   // Plain equality with NULL holds for no row; past this line, a NULL constant means the mode
   // that also accepts NULL rows.
   if (restriction.kind == ScanRestriction::Equal && isNull) return setNoRows(context);
   double v = loadValue<double>(restriction.value1);
   bool sameOrder = restriction.collator == context.columnCollation;
   if (withSummary) {
      if (isNull) {
         narrowToNullRows<double>(context);
      } else if (sameOrder) {
         double min = summaryMinimum<double>(column), max = summaryMaximum<double>(column);
         if (!std::isnan(v)) {
            // NaN sorts last, so a NaN minimum means the block holds no number, and a NaN maximum
            // says nothing about its largest number. A NaN constant, in turn, can occur only if
            // the maximum is NaN.
            if (std::isnan(min) || min > v || (v > max && !std::isnan(max))) return setNoRows(context);
         } else if (!std::isnan(max)) {
            return setNoRows(context);
         }
         // Narrowing the candidate rows does not replace the test: the steps below still choose an
         // opcode or a verdict for the rows that remain.
         narrowToBucket<double>(context, bucketOf(v, min, false));
      }
   }
   if (!isNull && restriction.collator && sameOrder) return prepareRangeRestriction(context, v, v, 7);

   KindShape shape = shapeOf(kind);
   // A dictionary keeps -0.0 and +0.0 as two entries, so that decoded rows keep their sign: equal to zero are
   // the codes of both, a range of codes.
   if (shape.dictionary && !isNull && sameOrder && v == 0) return prepareRangeRestriction(context, v, v, 7);
   if (shape.dictionary) {
      EqualityLookupResult result{};
      lookupDoubleDictionaryCode(result, context, v, region);
      return applyEquality(context, result);
   }
   switch (kind) {
      case 0:
         if (isNull) return setNoRows(context);
         // Under the same order, the summary check above has already turned away other constants,
         // as minimum and maximum are the one value here. Under another collation that check was
         // skipped, so the value is compared now.
         if (sameOrder || same(v, summaryMinimum<double>(column))) return setAllRows(context);
         return setNoRows(context);
      case 50:
         if (isNull || !same(v, dataSingleValue<double>(column))) return setNoRows(context);
         return setAllRows(context);
      case 12:
      case 51:
         // Only the mode that accepts NULL gets here with a NULL constant, and then every row of
         // an all-NULL block qualifies.
         if (isNull) return setAllRows(context);
         return setNoRows(context);
      case 10:
      case 11:
         // NaN equals NaN, as SQL compares doubles: the plain-value test finds the NaN rows an f64 column holds.
         if (isNull) return setNoRows(context);
         return setEqual(context, PlainValues, &v, 8);
      case 22:
      case 23: {
         double sentinel = nullSentinel<double>(column);
         if (isNull) {
            // NULL rows are found by comparing with the sentinel they store, and the flag marks
            // that this match is meant to hit them.
            state.nullMatch = 1;
            return setEqual(context, PlainValues, &sentinel, 8);
         }
         if (restriction.collator) return setEqual(context, PlainValues, &v, 8);
         state.nullMatch = 0;
         // Without this verdict, a constant equal to the sentinel would select the NULL rows.
         if (same(v, sentinel)) return setNoRows(context);
         return setEqual(context, PlainValues, &v, 8);
      }
      case 39: {
         if (isNull) return setNoRows(context);
         if (restriction.collator) return setEqual(context, PlainValues, &v, 8);
         // f32 storage holds no NaN and only values an f32 represents exactly.
         if (std::isnan(v) || !sameFloat(v)) return setNoRows(context);
         if (v == 0) return setEqual(context, PlainValues, &v, 8);
         // Other constants are compared as stored 32-bit patterns, with no decoding: 0.5 becomes
         // 0x3F000000.
         uint32_t pattern = std::bit_cast<uint32_t>(static_cast<float>(v));
         return setEqual(context, Codes32Bit, &pattern, 4);
      }
      case 43: {
         EqualityLookupResult result{};
         prepareFloatStorageEquality(result, context, v);
         return applyEquality(context, result);
      }
      default:
         // A kind Double columns are not stored in: nothing is known of its rows.
         return setEqual(context, PlainValues, &v, 8);
   }
}

}

void prepareDoubleRestriction(const RestrictionContext& context, MemoryRegion& region) {
   // The range callback passes override 0, so the restriction's own mode applies. The equality
   // callback also says whether the column has a summary, since minimum, maximum and position
   // index may be read only then.
   prepareByMode<double>(
      context, region, BasicType::Double, [&](double lower, double upper) { prepareRangeRestriction(context, lower, upper, 0); },
      [&] { prepareEquality(context, region, hasSummary(*context.column, BasicType::Double)); });
}

}
