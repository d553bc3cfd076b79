// Constant-table lookups: three-valued evaluation over the rows, JSON form, selectivity, hashing and equality.
#include "cts/algebra/ConstTableLookup.hpp"

#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PredicateList.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/JSONException.hpp"

#include <algorithm>
#include <cmath>

namespace norda::algebra {
namespace {

// The per-column comparison kinds as the strings "equals" and "is".
struct ModeList {
   // Holds a reference, so reading through it fills the caller's vector directly and ValueIO can
   // be specialized for modes without touching plain std::vector<bool>.
   std::vector<bool>& modes;
};

// The numbers are a contract with ValueIO below: input turns 1 into true and output writes true as
// 1, so both sides change together with this table.
constexpr EnumMapper::Entry modeNames[] = {{"is", 0}, {"equals", 1}};
constexpr EnumMapper modeMapper(modeNames);

}
}

namespace norda::json {

template <>
struct ValueIO<algebra::ModeList> {
   // Appends one mode per array element and does not clear the vector first; an empty array adds
   // nothing.
   static void input(IO& io, algebra::ModeList& value) {
      JSONNode* array = &io.current();
      JSONArrayRange range(*array);
      for (JSONNode* element = range.begin(); element; element = element->nextSibling.get()) {
         // readEnum takes no node argument and reads at the cursor, so the cursor has to step to
         // the element first.
         io.cursorVariable() = element;
         value.modes.push_back(io.readEnum(algebra::modeMapper) == 1);
      }
      // Puts the cursor back on the array, so that the caller goes on from the node it handed in.
      io.cursorVariable() = array;
   }
   static void output(IO& io, const algebra::ModeList& value) {
      auto state = io.getWriter().beginArray(JSONWriter::Style::SingleLine);
      for (bool mode : value.modes) io.writeEnum(algebra::modeMapper, mode ? 1 : 0);
      io.getWriter().endArray(state);
   }
};

}

namespace norda::algebra {

namespace {

constexpr const char* modulePath = "norda/cts/algebra/ConstTableLookup";

[[noreturn]] void fail(const char* message) { throw JSONException(LocalizedString(modulePath, message)); }

}

// The base starts as Bool NOT NULL because nullability depends on members that are not built yet;
// updateType corrects it once they are in place.
ConstTableLookup::ConstTableLookup(Inputs&& inputs, std::vector<SqlValue>&& values, std::vector<const Collator*>&& collates, std::vector<bool>&& modes)
   : Expression(Type(TypeTag::Bool, false)), inputs(std::move(inputs)), values(std::move(values)), collates(std::move(collates)), modes(std::move(modes)) {
   updateType();
}

ConstTableLookup::ConstTableLookup(PlanReader&) : Expression(Type(TypeTag::Bool, false)) {}

std::unique_ptr<ConstTableLookup> ConstTableLookup::create(std::unique_ptr<Expression>&& input, std::vector<SqlValue>&& values, const Collator* collate, bool mode) {
   // Filled by push_back because an initializer list copies its elements and a unique_ptr cannot
   // be copied.
   Inputs inputs;
   inputs.push_back(std::move(input));
   return std::make_unique<ConstTableLookup>(std::move(inputs), std::move(values), std::vector<const Collator*>{collate}, std::vector<bool>{mode});
}

// Derives nullability from inputs, modes and values, so it has to run again whenever one of them
// changes. evaluate relies on the result: it returns NULL only if the type is nullable.
void ConstTableLookup::updateType() {
   bool nullable = false;
   bool anyEquals = false;
   for (size_t i = 0; i < inputs.size() && i < modes.size(); ++i) {
      // The flag stays set for later columns. With modes {equals, is}, a nullable second input
      // makes the result nullable; with {is, equals}, a nullable first input alone does not.
      anyEquals |= modes[i];
      nullable |= anyEquals && inputs[i]->getType().isNullable();
   }
   // Values lie row after row, so j % modes.size() is the column: with two columns, value 5 is row
   // 2, column 1. The test for empty modes keeps the remainder from dividing by zero.
   for (size_t j = 0; !nullable && !modes.empty() && j < values.size(); ++j) nullable = values[j].isNull() && modes[j % modes.size()];
   type = Type(TypeTag::Bool, nullable);
}

bool ConstTableLookup::isConstant() const {
   return std::all_of(inputs.begin(), inputs.end(), [](auto& input) { return input->isConstant(); });
}

// The inputs are cloned deeply, while the collators are copied as pointers and so shared with the
// original. The constructor derives the type anew.
std::unique_ptr<Expression> ConstTableLookup::clone() const {
   return std::make_unique<ConstTableLookup>(cloneAll(inputs), std::vector<SqlValue>(values), std::vector<const Collator*>(collates), std::vector<bool>(modes));
}

void ConstTableLookup::read(json::IO& io) {
   io.field("input", inputs);
   io.field("values", values);
   collates.clear();
   io.field("collates", collates, json::Optional);
   ModeList modeList{modes};
   io.field("modes", modeList);
   // Has to come before the next check, which takes a remainder by the number of inputs.
   if (inputs.empty()) fail("invalid ConstTableLookup: no input");
   // Two inputs with five values are refused, as the last row would be incomplete. No values at
   // all pass: a table without rows, for which evaluate gives FALSE.
   if (values.size() % inputs.size() != 0) fail("invalid ConstTableLookup: incorrect number of values");
   if (collates.size() != inputs.size()) fail("invalid ConstTableLookup: incorrect number of collates");
   if (modes.size() != inputs.size()) fail("invalid ConstTableLookup: incorrect number of comparison modes");
   // updateType dereferences the inputs, so a null one must be refused before it runs.
   for (auto& input : inputs)
      if (!input) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "expression expected"));
   updateType();
}

void ConstTableLookup::write(json::IO& io) const {
   auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   writeHeader(io);
   io.field("input", inputs);
   io.field("values", values);
   io.field("collates", collates);
   // ModeList holds a non-const reference because reading fills it. The cast is sound here since
   // output just reads the modes.
   ModeList modeList{const_cast<std::vector<bool>&>(modes)};
   io.field("modes", modeList);
   io.getWriter().endObject(state);
}

void ConstTableLookup::optimize(OptimizerPass pass, std::unique_ptr<Expression>&, bool, const InlineableExpressions& inlineable) {
   // Passes false for nullAsFalse whatever the caller allows: under "is", a NULL input matches a
   // NULL constant and FALSE does not, so the two must stay distinct. Each input is its own slot
   // and may be replaced.
   for (auto& input : inputs) input->optimize(pass, input, false, inlineable);
}

// Spreads the rows evenly over the inputs by taking the n-th root of their number. Nine rows over
// two inputs give 3 values per input: with 10 distinct values the factor is 3 / 10 = 0.3, with 2
// distinct values it is capped at 1.0. Needs at least one input, as it divides by their number.
std::shared_ptr<const ValueDistribution> ConstTableLookup::getValueDistribution() const {
   if (!distribution) {
      auto rows = static_cast<uint32_t>(values.size() / inputs.size());
      double perInput = std::pow(static_cast<double>(rows), 1.0 / static_cast<double>(inputs.size()));
      std::vector<double> factors;
      for (auto& input : inputs) {
         double distinct = input->getValueDistribution()->getDistinctCount();
         factors.push_back(perInput > distinct ? 1.0 : perInput / distinct);
      }
      distribution = std::make_shared<ValueDistribution::Selectivity>(combineSelectivities(factors));
   }
   return distribution;
}

void ConstTableLookup::enumerateInputs(const SlotCallback& callback) {
   for (auto& input : inputs) callback(input);
}

bool ConstTableLookup::canThrow() const {
   return std::any_of(inputs.begin(), inputs.end(), [](auto& input) { return input->canThrow(); });
}

bool ConstTableLookup::isVolatile() const {
   return std::any_of(inputs.begin(), inputs.end(), [](auto& input) { return input->isVolatile(); });
}

// Evaluates the inputs once, ahead of the rows, then combines columns by AND and rows by OR. With
// "=" columns and the single row (1, NULL), the input (1, 2) gives NULL, since the second column
// is undecided, and (3, 2) gives FALSE, since the first already differs.
SqlValue ConstTableLookup::evaluate(const IUBindings* bindings) const {
   std::vector<SqlValue> tuple;
   for (auto& input : inputs) tuple.push_back(input->evaluate(bindings));
   size_t width = inputs.size();
   bool maybe = false;
   for (size_t row = 0; row + width <= values.size(); row += width) {
      bool allTrue = true, undecided = false;
      for (size_t c = 0; c < width; ++c) {
         const SqlValue& value = values[row + c];
         SqlValue result = modes[c] ? tuple[c].equal(value, collates[c]) : tuple[c].isNotDistinctFrom(value, collates[c]);
         // With a NOT NULL type a NULL comparison falls through to the next branch and counts as a
         // mismatch, so no NULL can leave under that type.
         if (result.isNull() && type.isNullable())
            undecided = true;
         else if (!result.isTrue())
            allTrue = false;
      }
      if (allTrue && !undecided) return SqlValue::fromInteger(1, type);
      // allTrue still holds here only for a row with an undecided column and no mismatch. The scan
      // goes on, because a later row may match outright and TRUE outranks NULL.
      maybe |= allTrue;
   }
   if (maybe && type.isNullable()) return SqlValue::fromData(data128_t{}, true, type);
   return SqlValue::fromInteger(0, type);
}

// A NULL input could make the test TRUE through an "is" column holding a NULL constant. The check
// goes by the constant's type, so a nullable type is enough to answer false even if the value
// itself is not NULL.
bool ConstTableLookup::isNullRejecting() const {
   if (!std::all_of(inputs.begin(), inputs.end(), [](auto& input) { return input->isNullOnNullInput(); })) return false;
   for (size_t j = 0; j < values.size(); ++j)
      if (values[j].getType().isNullable() && !modes[j % modes.size()]) return false;
   return true;
}

uint64_t ConstTableLookup::hash(ExpressionAnalysisContext& context) const {
   std::vector<uint64_t> words{static_cast<uint64_t>(ExpressionKind::Lookup)};
   for (auto& input : inputs) words.push_back(context.hash(*input));
   // Hashes a value with the collator of its column, found by the same remainder as in updateType.
   for (size_t j = 0; j < values.size(); ++j) words.push_back(values[j].hash(collates[j % collates.size()]));
   return hashWords(words.data(), words.data() + words.size());
}

bool ConstTableLookup::equals(const Expression& other, ExpressionAnalysisContext& context) const {
   // The cast below depends on this check, and the loops depend on the size checks after it to
   // stay within the other lookup's lists.
   if (other.getKind() != ExpressionKind::Lookup) return false;
   auto& lookup = static_cast<const ConstTableLookup&>(other);
   if (lookup.inputs.size() != inputs.size() || lookup.values.size() != values.size()) return false;
   for (size_t i = 0; i < inputs.size(); ++i)
      if (!context.equals(*inputs[i], *lookup.inputs[i])) return false;
   // Uses the null-safe comparison, since under plain equality a lookup with a NULL constant would
   // not even equal itself.
   for (size_t j = 0; j < values.size(); ++j)
      if (!values[j].isNotDistinctFrom(lookup.values[j], nullptr).isTrue()) return false;
   // Collators are compared by address. The modes must be compared here because the hash does not
   // tell them apart.
   return collates == lookup.collates && modes == lookup.modes;
}

}
