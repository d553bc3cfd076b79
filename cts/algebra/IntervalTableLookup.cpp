// Interval-table lookups: evaluation against the table, JSON form, selectivity, hashing and equality.
#include "cts/algebra/IntervalTableLookup.hpp"

#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/JSONException.hpp"

#include <cmath>

namespace norda::json {

// {"lower.value", "lower.inclusive", "upper.value", "upper.inclusive"}, all required.
template <>
struct ValueIO<algebra::IntervalTable::Interval> {
   // The nested values are read through the cursor, so it must already stand on the interval's
   // object.
   static void input(IO& io, algebra::IntervalTable::Interval& value) {
      io.expectObject();
      io.field("lower.value", value.lower.value);
      io.field("lower.inclusive", value.lower.inclusive);
      io.field("upper.value", value.upper.value);
      io.field("upper.inclusive", value.upper.inclusive);
   }
   static void output(IO& io, const algebra::IntervalTable::Interval& value) {
      auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
      io.field("lower.value", value.lower.value);
      io.field("lower.inclusive", value.lower.inclusive);
      io.field("upper.value", value.upper.value);
      io.field("upper.inclusive", value.upper.inclusive);
      io.getWriter().endObject(state);
   }
};

// An array of intervals; reading appends.
template <>
struct ValueIO<std::vector<algebra::IntervalTable::Interval>> {
   static void input(IO& io, std::vector<algebra::IntervalTable::Interval>& value) {
      // The array node is remembered because the loop moves the cursor onto each element in turn;
      // the cursor is put back at the end so that the caller continues from where it was.
      JSONNode* array = &io.current();
      JSONArrayRange range(*array);
      for (JSONNode* element = range.begin(); element; element = element->nextSibling.get()) {
         io.cursorVariable() = element;
         // The element is created first and filled in place, so a read that throws leaves a partly
         // filled interval at the end of the vector.
         value.emplace_back();
         ValueIO<algebra::IntervalTable::Interval>::input(io, value.back());
      }
      io.cursorVariable() = array;
   }
   static void output(IO& io, const std::vector<algebra::IntervalTable::Interval>& value) {
      auto state = io.getWriter().beginArray(JSONWriter::Style::SingleLine);
      for (auto& interval : value) ValueIO<algebra::IntervalTable::Interval>::output(io, interval);
      io.getWriter().endArray(state);
   }
};

}

namespace norda::algebra {

IntervalTableLookup::IntervalTableLookup(std::unique_ptr<Expression>&& input, IntervalTable&& source, bool negated)
   : Expression(Type(TypeTag::Bool, false)), input(std::move(input)), table(source.boundType, source.collate), negated(negated) {
   table.intervals = std::move(source.intervals);
   // A moved-from vector has unspecified contents, so it is cleared explicitly to leave the source
   // without intervals.
   source.intervals.clear();
   table.range = std::move(source.range);
   // Moving a bound copies its inclusive flag and need not reset its value, so a fresh unbounded
   // range is assigned.
   source.range = IntervalTable::Interval();
   // The Bool type given to the base class is provisional; the nullability comes from the input,
   // which has to be in place by now.
   updateType();
}

// The input stays null until read fills it. Methods that use it, among them updateType, isConstant
// and evaluate, must not be called before that.
IntervalTableLookup::IntervalTableLookup(PlanReader&) : Expression(Type(TypeTag::Bool, false)) {}

std::unique_ptr<Expression> IntervalTableLookup::clone() const {
   // The constructor empties the table it is handed, so it gets a copy and this lookup keeps its
   // own.
   IntervalTable copy = table;
   return std::make_unique<IntervalTableLookup>(input->clone(), std::move(copy), negated);
}

void IntervalTableLookup::read(json::IO& io) {
   io.field("input", input);
   // updateType at the end dereferences the input, so a missing one is rejected here.
   if (!input) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "expression expected"));
   // Reading appends to the vector, which relies on the table being empty, as the reading
   // constructor leaves it.
   io.field("table.intervals", table.intervals);
   io.field("table.boundType", table.boundType);
   io.field("table.range", table.range);
   io.field("table.collate", table.collate);
   io.field("negated", negated);
   updateType();
}

void IntervalTableLookup::write(json::IO& io) const {
   auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   writeHeader(io);
   io.field("input", input);
   io.field("table.intervals", table.intervals);
   io.field("table.boundType", table.boundType);
   io.field("table.range", table.range);
   io.field("table.collate", table.collate);
   io.field("negated", negated);
   io.getWriter().endObject(state);
}

void IntervalTableLookup::optimize(OptimizerPass pass, std::unique_ptr<Expression>&, bool, const InlineableExpressions& inlineable) {
   // The input is passed as its own slot so that it can be replaced. It is optimized with false
   // for nullAsFalse because a NULL input has to yield NULL, not false. The type is refreshed
   // afterwards, since a new input may differ in nullability.
   input->optimize(pass, input, false, inlineable);
   updateType();
}

std::shared_ptr<const ValueDistribution> IntervalTableLookup::getValueDistribution() const {
   // No interval gives 0, one gives 0.1 and two give 1 - 0.81 = 0.19, so the estimate approaches 1
   // without growing linearly.
   if (!distribution) distribution = std::make_shared<ValueDistribution::Selectivity>(1.0 - std::pow(0.9, static_cast<double>(table.getIntervalCount())));
   return distribution;
}

SqlValue IntervalTableLookup::evaluate(const IUBindings* bindings) const {
   SqlValue value = input->evaluate(bindings);
   // NULL is answered before the table is asked, because membership is defined for non-NULL values
   // only. The result is NULL whether or not the lookup is negated.
   if (value.isNull()) return SqlValue::fromData(data128_t{}, true, type);
   // Comparing with != flips the answer when negated: a contained value gives true != true, hence
   // 0.
   return SqlValue::fromInteger(table.contains(value) != negated, type);
}

uint64_t IntervalTableLookup::hash(ExpressionAnalysisContext& context) const {
   std::vector<uint64_t> words{static_cast<uint64_t>(ExpressionKind::LookupInterval), context.hash(*input)};
   auto addBound = [&](const IntervalTable::Bound& bound) {
      // Unbounded ends add nothing, so a range with only a lower end at 5 hashes like one with
      // only an upper end at 5 and the same flag. Such collisions are left to equals, as are
      // differences in bound type or collation.
      if (!bound.isBounded()) return;
      // The value is hashed with the table's collation because equality compares with it too;
      // equal lookups must produce equal hashes.
      words.push_back(bound.value.hash(table.collate));
      words.push_back(bound.inclusive);
   };
   addBound(table.range.lower);
   addBound(table.range.upper);
   for (auto& interval : table.intervals) {
      addBound(interval.lower);
      addBound(interval.upper);
   }
   words.push_back(negated);
   return hashWords(words.data(), words.data() + words.size());
}

bool IntervalTableLookup::equals(const Expression& other, ExpressionAnalysisContext& context) const {
   // The cast below is valid only after this check of the kind.
   if (other.getKind() != ExpressionKind::LookupInterval) return false;
   auto& lookup = static_cast<const IntervalTableLookup&>(other);
   // The flag and the table are compared first, so the walk down the input trees happens only when
   // they match.
   return negated == lookup.negated && table == lookup.table && context.equals(*input, *lookup.input);
}

}
