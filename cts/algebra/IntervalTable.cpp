// Interval sets: membership, normalisation and the additions the value-list rewrite makes, compared at compile time.
#include "cts/algebra/IntervalTable.hpp"

#include <algorithm>

namespace norda::algebra {

namespace {

// Keeps a set of values as a list of two-ended intervals plus everything outside one range, so an
// open-ended addition narrows the range and does not lengthen the list. Comparisons go through
// less and equal, which accept only a TRUE result, so an unknown one counts as no match. The add
// methods append or narrow without looking for overlaps; normalize later folds the list into the
// outside part, sorts it and merges it. Membership needs no normalize call, but operator==
// compares position by position, so two tables describing one set can differ until both are
// normalized.
bool less(const SqlValue& a, const SqlValue& b, const Collator* collate) { return a.lessThan(b, collate).isTrue(); }
bool equal(const SqlValue& a, const SqlValue& b, const Collator* collate) { return a.equal(b, collate).isTrue(); }

// -1, 0 or 1; values whose order is unknown (NULL) count as greater.
int compareValues(const SqlValue& a, const SqlValue& b, const Collator* collate) {
   if (less(a, b, collate)) return -1;
   return equal(a, b, collate) ? 0 : 1;
}

void clearNullable(SqlValue& value) {
   if (!value.getType().isNullable()) return;
   Type type = value.getType().withNullable(false);
   // Dynamic strings are rebuilt from a copy of their payload, all other types from their raw
   // data. The null flag is carried over either way, although the new type is not nullable.
   if (type.isDynamicString())
      value = SqlValue::fromString(std::string(value.getPayload()), value.isNull(), type);
   else
      value = SqlValue::fromData(value.getData(), value.isNull(), type);
}

// The lower end that starts right after an upper end, and the upper end that stops right before a lower end.
IntervalTable::Bound lowerAfter(const IntervalTable::Bound& upper) { return {upper.value, !upper.inclusive}; }
// Flipping the flag puts the boundary value on exactly one side: what lies before an inclusive 5
// ends at an exclusive 5.
IntervalTable::Bound upperBefore(const IntervalTable::Bound& lower) { return {lower.value, !lower.inclusive}; }

// Whether an interval ending at upper and one starting at lower overlap or leave no value between them.
bool meets(const IntervalTable::Bound& upper, const IntervalTable::Bound& lower, const Collator* collate) {
   if (!upper.isBounded() || !lower.isBounded()) return true;
   int order = compareValues(lower.value, upper.value, collate);
   // [1,5) and [5,9] meet, [1,5) and (5,9] do not because 5 is left out. [1,5] and [6,9] do not
   // meet either, even for integers, since only the end values are compared.
   return order < 0 || (order == 0 && (lower.inclusive || upper.inclusive));
}

}

bool IntervalTable::Interval::isEmpty(const Collator* collate) const {
   if (!lower.isBounded() || !upper.isBounded()) return false;
   if (less(lower.value, upper.value, collate)) return false;
   return !(lower.inclusive && upper.inclusive && equal(lower.value, upper.value, collate));
}

bool IntervalTable::Interval::isPoint(const Collator* collate) const {
   return lower.isBounded() && upper.isBounded() && lower.inclusive && upper.inclusive && equal(lower.value, upper.value, collate);
}

void IntervalTable::Interval::intersect(const Interval& other, const Collator* collate) {
   // An empty interval stays as it is, so once the range has become empty, further additions
   // cannot reopen it.
   if (isEmpty(collate)) return;
   if (compareLowerBounds(other.lower, lower, collate) > 0) lower = other.lower;
   if (compareUpperBounds(other.upper, upper, collate) < 0) upper = other.upper;
   if (isEmpty(collate)) {
      // Both ends must be exclusive at the same value. For an empty range (5,5), belowRange then
      // gives everything up to and including 5 and aboveRange everything from 5 on, which together
      // cover all ordered values.
      lower.inclusive = false;
      upper = lower;
   }
}

bool IntervalTable::Interval::contains(const SqlValue& value, const Collator* collate) const {
   // An unbounded end is not tested. A bounded one needs a TRUE comparison, so a NULL value fails
   // here.
   if (lower.isBounded() && !(lower.inclusive ? lower.value.lessOrEqual(value, collate).isTrue() : less(lower.value, value, collate))) return false;
   if (upper.isBounded() && !(upper.inclusive ? value.lessOrEqual(upper.value, collate).isTrue() : less(value, upper.value, collate))) return false;
   return true;
}

bool IntervalTable::Interval::equals(const Interval& other, const Collator* collate) const {
   auto same = [collate](const Bound& a, const Bound& b) {
      // The flags are compared even for unbounded ends, so two unbounded ends with different flags
      // are not the same.
      if (a.inclusive != b.inclusive || a.isBounded() != b.isBounded()) return false;
      return !a.isBounded() || equal(a.value, b.value, collate);
   };
   return same(lower, other.lower) && same(upper, other.upper);
}

int IntervalTable::compareLowerBounds(const Bound& a, const Bound& b, const Collator* collate) {
   if (!a.isBounded() || !b.isBounded()) return a.isBounded() == b.isBounded() ? 0 : (a.isBounded() ? 1 : -1);
   if (int order = compareValues(a.value, b.value, collate)) return order;
   if (a.inclusive == b.inclusive) return 0;
   // At one value the inclusive lower end starts earlier: [5 sorts before (5. For upper ends it is
   // the reverse, 5) before 5].
   return a.inclusive ? -1 : 1;
}

int IntervalTable::compareUpperBounds(const Bound& a, const Bound& b, const Collator* collate) {
   if (!a.isBounded() || !b.isBounded()) return a.isBounded() == b.isBounded() ? 0 : (a.isBounded() ? -1 : 1);
   if (int order = compareValues(a.value, b.value, collate)) return order;
   if (a.inclusive == b.inclusive) return 0;
   return a.inclusive ? 1 : -1;
}

IntervalTable::Interval IntervalTable::belowRange() const { return {Bound{}, upperBefore(range.lower)}; }

IntervalTable::Interval IntervalTable::aboveRange() const { return {lowerAfter(range.upper), Bound{}}; }

bool IntervalTable::contains(const SqlValue& value) const {
   // The check for a bounded end is needed: with an unbounded range.lower, belowRange has no
   // bounded end at all and would contain every value.
   if (range.lower.isBounded() && belowRange().contains(value, collate)) return true;
   if (range.upper.isBounded() && aboveRange().contains(value, collate)) return true;
   return std::any_of(intervals.begin(), intervals.end(), [&](const Interval& interval) { return interval.contains(value, collate); });
}

uint64_t IntervalTable::countPoints() const {
   return std::count_if(intervals.begin(), intervals.end(), [this](const Interval& interval) { return interval.isPoint(collate); });
}

// The two flags add 0 or 1 each: three intervals with a range bounded at both ends count as 5.
uint64_t IntervalTable::getIntervalCount() const { return intervals.size() + range.lower.isBounded() + range.upper.isBounded(); }

void IntervalTable::normalize() {
   clearNullable(range.lower.value);
   clearNullable(range.upper.value);
   for (Interval& interval : intervals) {
      clearNullable(interval.lower.value);
      clearNullable(interval.upper.value);
   }
   // Each round takes one interval into the outside part, which may then reach further intervals.
   for (bool changed = range.lower.isBounded() || range.upper.isBounded(); changed;) {
      changed = false;
      for (size_t i = 0; i < intervals.size(); ++i) {
         Interval& interval = intervals[i];
         // meets answers true for unbounded ends, so without the isBounded check an unbounded
         // range would swallow every interval.
         bool touchesBelow = range.lower.isBounded() && meets(upperBefore(range.lower), interval.lower, collate);
         bool touchesAbove = range.upper.isBounded() && meets(interval.upper, lowerAfter(range.upper), collate);
         if (!touchesBelow && !touchesAbove) continue;
         // With a range starting at [10, the interval [8,15] moves the start to (15. An interval
         // lying wholly below, such as [2,4], leaves the start at 10, because intersect keeps the
         // greater lower end, and is just dropped.
         if (touchesBelow) range.intersect({lowerAfter(interval.upper), Bound{}}, collate);
         // An interval can touch both sides: [8,20] over the range [10,15] makes the range empty
         // in the step before, and this call then returns at once.
         if (touchesAbove) range.intersect({Bound{}, upperBefore(interval.lower)}, collate);
         // The interval is a reference into the vector, so it may be erased only after both
         // intersections have read its ends.
         intervals.erase(intervals.begin() + i);
         changed = true;
         // The scan restarts because the range has moved: (15,20], passed over while the range
         // started at 10, is reached once it starts at (15. Each round removes one interval, so
         // the loop ends.
         break;
      }
   }
   // The merge below looks only at the last merged interval, which is enough only when lower ends
   // come in ascending order.
   std::stable_sort(intervals.begin(), intervals.end(), [this](const Interval& a, const Interval& b) {
      if (int order = compareLowerBounds(a.lower, b.lower, collate)) return order < 0;
      return compareUpperBounds(a.upper, b.upper, collate) < 0;
   });
   std::vector<Interval> merged;
   for (Interval& interval : intervals) {
      if (!merged.empty() && meets(merged.back().upper, interval.lower, collate)) {
         // The upper end may only grow: [1,9] followed by [2,5] stays [1,9], while [1,3], [2,5)
         // and [5,7] become [1,7].
         if (compareUpperBounds(interval.upper, merged.back().upper, collate) > 0) merged.back().upper = std::move(interval.upper);
         continue;
      }
      merged.push_back(std::move(interval));
   }
   intervals = std::move(merged);
}

// The flag is inverted because the range holds what is not yet covered: adding all values up to
// and including 5 makes the range start at an exclusive 5. A later, smaller value changes nothing.
void IntervalTable::addBelow(const SqlValue& value, bool inclusive) { range.intersect({Bound{value, !inclusive}, Bound{}}, collate); }

void IntervalTable::addAbove(const SqlValue& value, bool inclusive) { range.intersect({Bound{}, Bound{value, !inclusive}}, collate); }

// An interval open at one end goes into the range. Two-ended ones are appended unchecked, so
// duplicates and overlaps stay in the list, and in the counts, until normalize.
void IntervalTable::addInterval(Interval&& interval) {
   if (!interval.lower.isBounded())
      addBelow(interval.upper.value, interval.upper.inclusive);
   else if (!interval.upper.isBounded())
      addAbove(interval.lower.value, interval.lower.inclusive);
   else
      intervals.push_back(std::move(interval));
}

void IntervalTable::addPoint(const SqlValue& value) { addInterval({Bound{value, true}, Bound{value, true}}); }

bool IntervalTable::operator==(const IntervalTable& other) const {
   // Collations are compared by address, which lets the interval comparisons below use this
   // table's collation for both sides.
   if (boundType != other.boundType || collate != other.collate || intervals.size() != other.intervals.size()) return false;
   for (size_t i = 0; i < intervals.size(); ++i)
      if (!intervals[i].equals(other.intervals[i], collate)) return false;
   return range.equals(other.range, collate);
}

}
