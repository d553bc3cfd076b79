// The shared members of scans: residuals and restrictions, dropping unneeded columns, the equality
// tests of deduplication, functional dependencies and the JSON members.
#include "cts/algebra/operator/Scan.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/ExpressionListEquality.hpp"
#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PredicateList.hpp"
#include "cts/algebra/operator/RestrictionExtraction.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "cts/algebra/operator/TableConstruction.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/JSONNode.hpp"
#include "rts/runtime/locale/Collator.hpp"

#include "infra/util/RuntimeException.hpp"

#include <boost/container/small_vector.hpp>

#include <algorithm>

namespace norda::json {

// Both directions go through the restriction's single io function, which asks the IO object
// whether it reads or writes. That function is not const, so output has to cast the const away.
template <>
struct ValueIO<algebra::Restriction> {
   static void input(IO& io, algebra::Restriction& value) { value.io(io); }
   static void output(IO& io, const algebra::Restriction& value) { const_cast<algebra::Restriction&>(value).io(io); }
};

}

namespace norda::algebra {

Scan::Scan() = default;

// Clearing by hand keeps the order independent of how the members are declared in the class.
Scan::~Scan() {
   values.clear();
   for (auto& restriction : restrictions) {
      restriction.value2.reset();
      restriction.value.reset();
   }
   restrictions.clear();
   residuals.clear();
}

void Scan::optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) { optimizeRestrictions(pass, slot, context, {}); }

// The output estimate is called only for its side effect of filling the mutable baseCardinality.
double Scan::estimateInputCardinality() const {
   estimateOutputCardinality();
   return baseCardinality;
}

// Appending keeps the order in which the caller hands the predicates over. The cached estimates
// are not touched, so the caller resets them, as Select::pushDown does.
void Scan::addResidual(std::unique_ptr<Expression> predicate) { residuals.push_back(std::move(predicate)); }

// Compares pointers, so a copy of a column's IU is not found. A null argument would match the
// first column that is no longer produced.
uint32_t Scan::findValue(const IU* iu) const {
   for (uint32_t i = 0; i < values.size(); ++i)
      if (values[i].iu.get() == iu) return i;
   return noValue;
}

// Columns are matched by position. With own columns {a, none, none} and other columns {x, y, none}
// only position 1 is filled and returned; a keeps its IU and is not reported, so a later
// dropValues leaves it alone.
std::vector<uint32_t> Scan::produceValuesOf(const Scan& other) {
   std::vector<uint32_t> added;
   for (uint32_t i = 0; i < values.size() && i < other.values.size(); ++i)
      if (!values[i].iu && other.values[i].iu) {
         values[i].iu = std::make_unique<IU>(*other.values[i].iu);
         added.push_back(i);
      }
   return added;
}

// Only the IU goes. The entry stays, because restrictions address columns by their index in
// values. The positions are not range-checked.
void Scan::dropValues(const std::vector<uint32_t>& positions) {
   for (uint32_t i : positions) values[i].iu.reset();
}

std::optional<double> Scan::distinctCountOfOnlyColumn(const Expression& predicate) const {
   IUSet inputs = predicate.collectInputs();
   // Inputs form a set, so a predicate that reads the same column twice still counts as reading
   // one.
   if (inputs.size() != 1) return std::nullopt;
   uint32_t position = findValue(*inputs.begin());
   if (position == noValue) return std::nullopt;
   const auto& distribution = values[position].iu->getDistribution();
   if (!distribution) return std::nullopt;
   return distribution->getDistinctCount();
}

namespace {

// A NULL constant is neither true nor false here, and neither is one whose evaluation raises.
// Callers therefore keep such a predicate instead of folding it away.
bool isConstantBool(const Expression& expression, bool value) {
   if (!expression.isConstant() || expression.getType().getTag() != TypeTag::Bool) return false;
   try {
      SqlValue result = expression.evaluate();
      return !result.isNull() && result.isTrue() == value;
   } catch (const RuntimeException&) {
      return false;
   }
}

// The slot now holds an empty relation producing the scan's IUs, optimized in the same pass.
void replaceByEmptyRelation(std::unique_ptr<Operator>& slot, OptimizerContext& context) {
   // The scan leaves the slot before the slot is refilled. Callers must return at once and touch
   // no member afterwards, since the scan's ownership has been given away.
   std::unique_ptr<Operator> scan = std::move(slot);
   slot = TableConstruction::makeEmpty(std::move(scan));
   slot->optimize(OptimizerPass::Reordering, slot, OptimizerContext(context));
}

}

// In the reordering pass the restrictions are taken apart into two maps keyed by column, residuals
// are absorbed into these maps, and the list is then rebuilt: plain restrictions first, in sorted
// order, lambdas after them.
bool Scan::optimizeRestrictions(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext& context, const LambdaFilter& filter) {
   for (auto& residual : residuals) residual->optimize(pass, residual, true, InlineableExpressions());
   // A restricted column keeps its IU even without users, since the restriction still needs the
   // column. The range check skips restrictions that name no column, such as a lambda without
   // inputs.
   std::vector<bool> restricted(values.size());
   for (auto& restriction : restrictions)
      if (restriction.attribute < values.size()) restricted[restriction.attribute] = true;
   for (uint32_t i = 0; i < values.size(); ++i)
      if (!restricted[i] && values[i].iu && !values[i].iu->hasUsers()) values[i].iu.reset();
   if (pass != OptimizerPass::Reordering) return true;

   // Has to run while the restrictions are still complete, because the loop below moves them out
   // of the list.
   estimateOutputCardinality();
   RestrictionMap restrictionMap;
   LambdaMap lambdaMap;
   // A column can collect several lambda predicates but has just one slot for a plain restriction,
   // so the list must not hold two plain ones for the same column: the later would replace the
   // earlier.
   for (auto& restriction : restrictions) {
      if (restriction.mode == Restriction::Mode::Lambda)
         lambdaMap[restriction.attribute].push_back(std::move(restriction.value));
      else
         restrictionMap[restriction.attribute] = std::move(restriction);
   }
   restrictions.clear();
   bool changed = false;
   if (!residuals.empty()) {
      IUSet produced = getProducedIUSet();
      std::vector<const IU*> valueIUs;
      valueIUs.reserve(values.size());
      for (auto& value : values) valueIUs.push_back(value.iu.get());
      for (size_t i = 0; i < residuals.size();) {
         // The lambda permission is decided per residual. With both flags set (3), a veto by the
         // filter or a scan that cannot compile lambdas leaves 1, so the residual may still become
         // a plain restriction.
         uint8_t residualFlags = flags;
         if (!compilesLambdaRestrictions() || (filter && !filter(*residuals[i]))) residualFlags &= ~allowsLambdaRestrictionsFlag;
         if (!tryAbsorbPredicate(produced, valueIUs, residuals[i], restrictionMap, lambdaMap, residualFlags)) {
            ++i;
            continue;
         }
         // The last residual fills the gap and i stays where it is, so the moved one is tried
         // next.
         residuals[i] = std::move(residuals.back());
         residuals.pop_back();
         changed = true;
      }
   }
   std::vector<const IU*> valueIUs;
   valueIUs.reserve(values.size());
   for (auto& value : values) valueIUs.push_back(value.iu.get());
   std::vector<uint32_t> attributes;
   attributes.reserve(restrictionMap.size());
   for (auto& [attribute, restriction] : restrictionMap) attributes.push_back(attribute);
   // The sort makes the order of the rebuilt list depend on restrictionOrder and not on the map's
   // iteration. restrictionsEqual compares position by position, so this order matters.
   std::sort(attributes.begin(), attributes.end(), [&](uint32_t a, uint32_t b) { return restrictionOrder(valueIUs, a, b); });
   for (uint32_t attribute : attributes) {
      Restriction& restriction = restrictionMap[attribute];
      // The map key decides the column, also for entries that tryAbsorbPredicate put into the map.
      restriction.attribute = attribute;
      if (restriction.mode == Restriction::Mode::False) {
         replaceByEmptyRelation(slot, context);
         return false;
      }
      // Converts the constant to the column's type once, at planning time. A value without an
      // exact counterpart there, as 1.5 has none among the integers, equals no stored value, so
      // the scan yields nothing. "Equal" never accepts NULL and drops nullability from the target
      // type; "Is" can match NULL and keeps it.
      if ((restriction.mode == Restriction::Mode::Equal || restriction.mode == Restriction::Mode::Is) && restriction.value && restriction.value->isConstant() && attribute < values.size()) {
         try {
            Type target = values[attribute].type;
            if (restriction.mode == Restriction::Mode::Equal) target = target.withNullable(false);
            bool lossy = false;
            SqlValue converted = restriction.value->evaluate().castForEquality(target, lossy);
            if (lossy) {
               replaceByEmptyRelation(slot, context);
               return false;
            }
            restriction.value = Const::create(std::move(converted));
         } catch (const RuntimeException&) {
            // Left for the run time, which reports the error only if the value is needed.
         }
      }
      restrictions.push_back(std::move(restriction));
   }
   restrictions.reserve(restrictions.size() + lambdaMap.size());
   std::vector<std::unique_ptr<Expression>> lambdas;
   // All predicates of one column are joined into a single lambda, which is then optimized as a
   // whole.
   for (auto& [attribute, predicates] : lambdaMap) lambdas.push_back(makeConjunction(predicates));
   lambdaMap.clear();
   for (auto& lambda : lambdas) {
      lambda->optimize(OptimizerPass::Reordering, lambda, true, InlineableExpressions());
      if (isConstantBool(*lambda, false)) {
         replaceByEmptyRelation(slot, context);
         return false;
      }
   }
   // A predicate that folded to TRUE restricts nothing and reads no column.
   std::erase_if(lambdas, [](const std::unique_ptr<Expression>& lambda) { return isConstantBool(*lambda, true); });
   // The column is looked up again from the optimized expression, because folding may have removed
   // inputs. A lambda left without inputs that is not constant true, for example one that raises
   // when evaluated, is kept with noAttribute.
   for (auto& lambda : lambdas) {
      IUSet inputs;
      lambda->collectInputs(inputs);
      Restriction restriction;
      restriction.mode = Restriction::Mode::Lambda;
      restriction.attribute = inputs.empty() ? Restriction::noAttribute : findValue(*inputs.begin());
      restriction.value = std::move(lambda);
      restrictions.push_back(std::move(restriction));
   }
   // Handles the residuals that were not absorbed. From [p, TRUE, q] the entry at 1 is removed, q
   // takes its place and is examined next with i still 1. A single constant false ends the whole
   // scan.
   for (size_t i = 0; i < residuals.size();) {
      residuals[i]->optimize(OptimizerPass::Reordering, residuals[i], true, InlineableExpressions());
      if (isConstantBool(*residuals[i], false)) {
         replaceByEmptyRelation(slot, context);
         return false;
      }
      if (!isConstantBool(*residuals[i], true)) {
         ++i;
         continue;
      }
      residuals[i] = std::move(residuals.back());
      residuals.pop_back();
      changed = true;
   }
   // A negative cardinality means not yet estimated. Without this reset the value cached before
   // the predicates moved would be returned again.
   if (changed) {
      cardinality = -1.0;
      estimateOutputCardinality();
   }
   return true;
}

std::optional<IUMapping> Scan::mapValues(const std::vector<ValueColumn>& otherValues) const { return mapValueLists(values, otherValues); }

// Compares only which positions are produced, not names or types, so the caller must know that
// both lists describe the same columns. {a, none, c} and {x, none, z} map a to x and c to z;
// against {x, y, z} there is no mapping, as position 1 is produced on one side only.
std::optional<IUMapping> Scan::mapValueLists(const std::vector<ValueColumn>& own, const std::vector<ValueColumn>& other) {
   if (other.size() != own.size()) return std::nullopt;
   IUMapping mapping;
   mapping.reserve(own.size());
   for (size_t i = 0; i < own.size(); ++i) {
      const IU* a = own[i].iu.get();
      const IU* b = other[i].iu.get();
      if (!a && !b) continue;
      if (!a || !b) return std::nullopt;
      mapping.set(a, b);
   }
   return mapping;
}

namespace {

// An absent bound equals only another absent bound.
bool expressionsEqual(const std::unique_ptr<Expression>& a, const std::unique_ptr<Expression>& b, ExpressionAnalysisContext& context) {
   if (!a || !b) return !a && !b;
   return context.equals(*a, *b);
}

}

// The comparison is ordered: the same restrictions in a different sequence count as different. The
// mapping must lead from this scan's IUs to the other's, as mapValues builds it.
bool Scan::restrictionsEqual(const std::vector<Restriction>& otherRestrictions, const IUMapping& mapping) const {
   if (otherRestrictions.size() != restrictions.size()) return false;
   NonCachingExpressionAnalysisContext context(&mapping);
   for (size_t i = 0; i < restrictions.size(); ++i) {
      const Restriction& own = restrictions[i];
      const Restriction& other = otherRestrictions[i];
      // Two restrictions under different collations select different rows.
      if (own.attribute != other.attribute || own.mode != other.mode || own.collate != other.collate) return false;
      if (!expressionsEqual(own.value, other.value, context) || !expressionsEqual(own.value2, other.value2, context)) return false;
   }
   return true;
}

// Unlike restrictions, residuals match in any order, since a row must pass all of them anyway. The
// vectors hold borrowed pointers that are used only during the call.
bool Scan::residualsEqual(const std::vector<std::unique_ptr<Expression>>& otherResiduals, const IUMapping& mapping) const {
   if (otherResiduals.size() != residuals.size()) return false;
   if (residuals.empty()) return true;
   boost::container::small_vector<const Expression*, 5> own, other;
   for (auto& residual : residuals) own.push_back(residual.get());
   for (auto& residual : otherResiduals) other.push_back(residual.get());
   NonCachingExpressionAnalysisContext context(&mapping);
   return equalsUnordered(std::span<const Expression* const>(own.data(), own.size()), std::span<const Expression* const>(other.data(), other.size()), context);
}

// An empty left side of a dependency says the column has one value in all rows, as after a = 5.
// Columns without an IU are skipped, and range restrictions contribute nothing.
void Scan::addRestrictionFDs(FDInfo& fds) const {
   for (auto& restriction : restrictions) {
      // Under a collation that does not compare bytes, values equal to the constant can still differ.
      bool bytewise = !restriction.collate || restriction.collate->strength == Collator::byteWiseStrength;
      if ((restriction.mode == Restriction::Mode::Equal || restriction.mode == Restriction::Mode::Is) && bytewise && restriction.attribute < values.size() && values[restriction.attribute].iu)
         fds.addDependency(IUSet(), values[restriction.attribute].iu.get());
   }
   for (auto& restriction : restrictions)
      if (restriction.mode == Restriction::Mode::Lambda && restriction.value) fds.addConditionFDs(*restriction.value, nullptr);
   for (auto& residual : residuals) fds.addConditionFDs(*residual, nullptr);
}

void Scan::ioRestrictions(json::IO& io) {
   if (io.isReading()) {
      restrictions.clear();
      residuals.clear();
   }
   // The isReading test matters because the lists have just been emptied: without it the field
   // would count as omitted when reading and its content would be lost. A field missing from the
   // input leaves its list empty.
   io.field("restrictions", restrictions, restrictions.empty() && !io.isReading() ? json::Omitted : json::Optional);
   io.field("residuals", residuals, residuals.empty() && !io.isReading() ? json::Omitted : json::Optional);
}

// Reading and writing list the fields separately, so a new field has to be added to both branches.
void Scan::ioValueColumn(json::IO& io, ValueColumn& column) {
   if (io.isReading()) {
      io.expectObject();
      io.field("name", column.name);
      io.field("type", column.type);
      io.field("iu", column.iu);
      return;
   }
   auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   io.field("name", column.name);
   io.field("type", column.type);
   io.field("iu", column.iu);
   io.getWriter().endObject(state);
}

}
