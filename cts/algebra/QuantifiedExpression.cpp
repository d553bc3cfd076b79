// Quantified comparisons: typing, evaluation, estimates, JSON form, hashing and equality.
#include "cts/algebra/QuantifiedExpression.hpp"

#include "cts/algebra/CollationMember.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/EnumMapper.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/JSONException.hpp"

#include <algorithm>

namespace norda::algebra {

namespace {

using Mode = QuantifiedExpression::Mode;

// Compares one value with a set of elements and folds the outcomes, with AND for the "all" modes
// and OR for the "some" modes. The mode number indexes the name, comparison and negation tables,
// so their order must follow the Mode enum together. Evaluation and the selectivity estimate both
// reduce the mode to a plain comparison and start from the answer for an empty set. The
// constructor and read fill the operands first and then derive the result type from them.
constexpr EnumMapper::Entry modeNames[] = {{"=all", 0},  {"<>all", 1},  {"<all", 2},  {"<=all", 3},  {">all", 4},  {">=all", 5},
                                           {"=some", 6}, {"<>some", 7}, {"<some", 8}, {"<=some", 9}, {">some", 10}, {">=some", 11}};
constexpr EnumMapper modeMapper(modeNames);

// By mode: the comparison mode of its operator, and the mode of its negation.
constexpr uint8_t comparisonModes[] = {0, 1, 4, 5, 6, 7, 0, 1, 4, 5, 6, 7};
// NOT (x < ALL s) is x >= SOME s, so mode 2 maps to 11. The table is its own inverse: 11 maps back
// to 2, and negating twice restores the mode.
constexpr uint8_t negatedModes[] = {7, 6, 11, 10, 9, 8, 1, 0, 5, 4, 3, 2};

// Runs during static initialization and gives the plan reader a factory for empty objects, which
// read then fills.
const bool registered = [] {
   PlanReader::registerExpression(ExpressionKind::Quantor, [](PlanReader&) -> std::unique_ptr<Expression> { return std::make_unique<QuantifiedExpression>(); });
   return true;
}();

}

uint8_t comparisonModeOf(Mode mode) { return comparisonModes[static_cast<unsigned>(mode)]; }

// Leaves the value unset, so read has to run before methods that dereference it.
QuantifiedExpression::QuantifiedExpression() : Expression(Type(TypeTag::Bool, false)) {}

QuantifiedExpression::QuantifiedExpression(std::unique_ptr<Expression> value, Elements&& set, Mode mode, const Collator* collation, Form form)
   : Expression(Type(TypeTag::Bool, false)), value(std::move(value)), set(std::move(set)), collation(collation), mode(mode), form(form) {
   // Here set is the parameter, which hides the member: the caller's vector is left empty, while
   // the elements already sit in the member. updateType, as a method, sees the members.
   set.clear();
   updateType();
}

// One nullable operand is enough to make the result nullable, as a comparison with NULL gives
// NULL. The value and all elements must be non-null pointers.
void QuantifiedExpression::updateType() {
   bool nullable = value->getType().isNullable() || std::any_of(set.begin(), set.end(), [](auto& e) { return e->getType().isNullable(); });
   type = Type(TypeTag::Bool, nullable);
}

// An empty set counts as constant.
bool QuantifiedExpression::isSetConstant() const {
   return std::all_of(set.begin(), set.end(), [](auto& e) { return e->isConstant(); });
}

bool QuantifiedExpression::isConstant() const { return value->isConstant() && isSetConstant(); }

std::unique_ptr<Expression> QuantifiedExpression::clone() const {
   auto copy = std::make_unique<QuantifiedExpression>(value->clone(), cloneAll(set), mode, collation, form);
   // The constructor does not take this flag, so it is carried over by hand. The cached
   // distribution is not copied; the clone computes its own.
   copy->settled = settled;
   return copy;
}

void QuantifiedExpression::read(json::IO& io) {
   std::string name;
   io.field("mode", name, json::Required);
   int32_t code = modeMapper.valueOf(name.c_str());
   if (code == EnumMapper::noValue) throw JSONException(LocalizedString("norda/infra/util/JSONMapping", "unknown enum value '{0}'", name));
   mode = static_cast<Mode>(code);
   io.field("value", value, json::Required);
   set.clear();
   io.field("set", set, json::Required);
   // Null operands have to be refused before updateType below, which dereferences the value and
   // each element.
   if (!value || std::any_of(set.begin(), set.end(), [](auto& e) { return !e; }))
      throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "expression expected"));
   collation = readCollation(io, false);
   bool array = false, rows = false;
   io.field("array", array, json::Optional);
   io.field("rows", rows, json::Optional);
   // If both flags are true, the array form wins; if both are absent, it is a value list, which is
   // why write emits no flag for that form.
   form = array ? Form::Array : rows ? Form::Rows : Form::ValueList;
   updateType();
}

void QuantifiedExpression::write(json::IO& io) const {
   auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   writeHeader(io);
   io.getWriter().objectEntry("mode");
   io.getWriter().stringValue(modeMapper.nameOf(static_cast<int32_t>(mode)));
   io.field("value", value);
   // The general "set" entry is written only when the compact constant form was not, so the
   // elements appear once.
   if (!writeConstantList(io, set)) io.field("set", set);
   writeCollationIfSet(io, collation);
   if (form != Form::ValueList) {
      io.getWriter().objectEntry(form == Form::Array ? "array" : "rows");
      io.getWriter().boolValue(true);
   }
   io.getWriter().endObject(state);
}

std::shared_ptr<const ValueDistribution> QuantifiedExpression::getValueDistribution() const {
   if (distribution) return distribution;
   auto tested = value->getValueDistribution();
   // The neutral start is also the estimate for an empty set: ALL holds for certain, ANY not at
   // all.
   double selectivity = isAll() ? 1.0 : 0.0;
   for (auto& element : set) {
      auto other = element->getValueDistribution();
      double t = 0.0;
      switch (comparisonModeOf(mode)) {
         case 0: t = tested->getEqualitySelectivity(*other); break;
         case 1: t = 1.0 - tested->getEqualitySelectivity(*other); break;
         case 4:
         case 5: t = tested->getLessThanSelectivity(*other); break;
         // The greater modes swap the sides, as x > e is e < x. Strict and non-strict comparisons
         // share one estimate.
         default: t = other->getLessThanSelectivity(*tested); break;
      }
      // The elements are not treated as independent; the extreme one decides. For x = ANY with 0.1
      // and 0.3 the result is 0.3, and for x <> ALL with the same equality selectivities it is
      // min(0.9, 0.7) = 0.7.
      selectivity = isAll() ? std::min(selectivity, t) : std::max(selectivity, t);
   }
   distribution = std::make_shared<ValueDistribution::Selectivity>(selectivity);
   return distribution;
}

void QuantifiedExpression::enumerateInputs(const SlotCallback& callback) {
   callback(value);
   for (auto& element : set) callback(element);
}

void QuantifiedExpression::collectInputs(IUSet& out) const {
   value->collectInputs(out);
   // Constants read no IUs, so they are skipped, which spares a long constant list a call per
   // element.
   for (const auto& element : set)
      if (element->getKind() != ExpressionKind::Const) element->collectInputs(out);
}

bool QuantifiedExpression::canThrow() const {
   // Counts all elements, although evaluate may stop before it reaches the one that throws.
   return value->canThrow() || std::any_of(set.begin(), set.end(), [](auto& e) { return e->canThrow(); });
}

bool QuantifiedExpression::isVolatile() const {
   return value->isVolatile() || std::any_of(set.begin(), set.end(), [](auto& e) { return e->isVolatile(); });
}

SqlValue QuantifiedExpression::evaluate(const IUBindings* bindings) const {
   // The tested value is evaluated once and reused for all elements.
   SqlValue tested = value->evaluate(bindings);
   // Starts with TRUE for ALL and FALSE for ANY, which is also the answer for an empty set.
   SqlValue result = SqlValue::fromData(data128_t{isAll() ? 1u : 0u, 0}, false, type);
   for (auto& element : set) {
      SqlValue r = element->evaluate(bindings);
      SqlValue comparison;
      switch (comparisonModeOf(mode)) {
         case 0: comparison = tested.equal(r, collation); break;
         case 1: comparison = tested.notEqual(r, collation); break;
         case 4: comparison = tested.lessThan(r, collation); break;
         case 5: comparison = tested.lessOrEqual(r, collation); break;
         case 6: comparison = r.lessThan(tested, collation); break;
         default: comparison = r.lessOrEqual(tested, collation); break;
      }
      // Three-valued logic: 5 = ANY (3, NULL, 5) goes FALSE, NULL, TRUE and ends as TRUE, while
      // without the last element it stays NULL.
      result = isAll() ? result.logicalAnd(comparison, type) : result.logicalOr(comparison, type);
      // A TRUE decides ANY and a FALSE decides ALL: no later element changes the answer.
      if (!result.isNull() && result.isTrue() != isAll()) break;
   }
   return result;
}

bool QuantifiedExpression::isNullRejecting() const {
   // An operand passes when a NULL input makes it NULL, or when it reads no IUs and so cannot be
   // reached by a NULL input.
   auto rejects = [](const auto& e) { return e->isNullOnNullInput() || e->collectInputs().empty(); };
   // Without elements the result is TRUE or FALSE whatever the value.
   if (set.empty() || !rejects(value)) return false;
   // One NULL comparison keeps ALL from being TRUE; ANY is still TRUE by another element (x = ANY (ARRAY[x, y]) with
   // y NULL), unless the elements read only what the value reads.
   if (isAll() || set.size() == 1) return std::all_of(set.begin(), set.end(), rejects);
   // A NULL in an IU that the elements read then makes the value NULL too, and with it every
   // comparison. So x + y = ANY (ARRAY[x, y]) rejects NULLs, but x = ANY (ARRAY[x, z]) does not,
   // as a NULL z leaves x = x TRUE.
   IUSet read = value->collectInputs();
   return std::all_of(set.begin(), set.end(), [&](const auto& e) { return e->collectInputs().isSubsetOf(read); });
}

uint64_t QuantifiedExpression::hash(ExpressionAnalysisContext& context) const {
   // The collation decides which values are equal, so it takes part in the identity.
   std::vector<uint64_t> words{static_cast<uint64_t>(ExpressionKind::Quantor), static_cast<uint64_t>(mode), reinterpret_cast<uint64_t>(collation),
                               static_cast<uint64_t>(form), context.hash(*value)};
   // Elements enter in order, in line with equals, which compares them position by position: the
   // same elements in another order are a different expression.
   for (auto& element : set) words.push_back(context.hash(*element));
   return hashWords(words.data(), words.data() + words.size());
}

bool QuantifiedExpression::equals(const Expression& other, ExpressionAnalysisContext& context) const {
   if (other.getKind() != ExpressionKind::Quantor) return false;
   auto& quantified = static_cast<const QuantifiedExpression&>(other);
   // These cheap tests come before the operands are compared, and the equal sizes keep the
   // indexing below in range. They cover the same fields as hash, so equal expressions hash alike.
   if (quantified.mode != mode || quantified.collation != collation || quantified.form != form || quantified.set.size() != set.size()) return false;
   if (!context.equals(*value, *quantified.value)) return false;
   for (size_t i = 0; i < set.size(); ++i)
      if (!context.equals(*set[i], *quantified.set[i])) return false;
   return true;
}

void QuantifiedExpression::negate() { mode = static_cast<Mode>(negatedModes[static_cast<unsigned>(mode)]); }

}
