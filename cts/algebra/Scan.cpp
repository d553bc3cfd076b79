// The shared members of scans: residuals and restrictions, dropping unneeded columns, the equality
// tests of deduplication, functional dependencies and the JSON members.
#include "cts/algebra/Scan.hpp"

#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/ExpressionListEquality.hpp"
#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/OptimizerContext.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/JSONNode.hpp"
#include "rts/runtime/Collator.hpp"

#include <boost/container/small_vector.hpp>

namespace norda::json {

// Holds what scans have in common: a list of columns, restrictions that name a column by its
// position in that list, and residual predicates over the columns. Optimizing may empty a column's
// slot but never removes the slot, so positions stay valid for the restrictions. To compare two
// scans, mapValues first pairs their columns, and the resulting mapping is then given to
// restrictionsEqual and residualsEqual. The JSON members use one field list for reading and
// writing.
template <>
struct ValueIO<algebra::Restriction> {
   static void input(IO& io, algebra::Restriction& value) { value.io(io); }
   // The one io member serves both directions and is not const, hence the cast; it must leave the
   // restriction unchanged when writing.
   static void output(IO& io, const algebra::Restriction& value) { const_cast<algebra::Restriction&>(value).io(io); }
};

}

namespace norda::algebra {

Scan::Scan() = default;

Scan::~Scan() {
   // Clearing by hand fixes the order of destruction whatever the order of the member
   // declarations: columns first, then the restrictions' expressions, then the residuals.
   values.clear();
   for (auto& restriction : restrictions) {
      restriction.value2.reset();
      restriction.value.reset();
   }
   restrictions.clear();
   residuals.clear();
}

void Scan::optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) { optimizeRestrictions(pass, slot, context, {}); }

double Scan::estimateInputCardinality() const {
   // Called for its side effect: the result is dropped, and baseCardinality is read only after the
   // estimate has run.
   estimateOutputCardinality();
   return baseCardinality;
}

void Scan::addResidual(std::unique_ptr<Expression> predicate) { residuals.push_back(std::move(predicate)); }

// A dropped column has a null iu, so a null argument would find the first dropped column instead
// of noValue.
uint32_t Scan::findValue(const IU* iu) const {
   for (uint32_t i = 0; i < values.size(); ++i)
      if (values[i].iu.get() == iu) return i;
   return noValue;
}

bool Scan::optimizeRestrictions(OptimizerPass pass, std::unique_ptr<Operator>&, OptimizerContext&, const LambdaFilter&) {
   // The residuals go first, so that a column whose last use disappears here can be dropped below.
   // The true flag treats a NULL predicate as false, since either way the row is not kept.
   for (auto& residual : residuals) residual->optimize(pass, residual, true, InlineableExpressions());
   std::vector<bool> restricted(values.size());
   for (auto& restriction : restrictions)
      if (restriction.attribute < values.size()) restricted[restriction.attribute] = true;
   // A column without users is still kept when a restriction names it. Dropping resets only the
   // iu: with columns a, b, c and b unused, c stays at position 2.
   for (uint32_t i = 0; i < values.size(); ++i)
      if (!restricted[i] && values[i].iu && !values[i].iu->hasUsers()) values[i].iu.reset();
   return true;
}

// Pairs columns by position. Slots dropped on both sides are skipped, but one dropped on a single
// side means the scans deliver different columns: a, none, c against x, none, z maps a to x and c
// to z, while against x, y, z there is no mapping.
std::optional<IUMapping> Scan::mapValues(const std::vector<ValueColumn>& otherValues) const {
   if (otherValues.size() != values.size()) return std::nullopt;
   IUMapping mapping;
   mapping.reserve(values.size());
   for (size_t i = 0; i < values.size(); ++i) {
      const IU* own = values[i].iu.get();
      const IU* other = otherValues[i].iu.get();
      if (!own && !other) continue;
      if (!own || !other) return std::nullopt;
      mapping.set(own, other);
   }
   return mapping;
}

namespace {

bool expressionsEqual(const std::unique_ptr<Expression>& a, const std::unique_ptr<Expression>& b, ExpressionAnalysisContext& context) {
   if (!a || !b) return !a && !b;
   return context.equals(*a, *b);
}

}

// Compares position by position, so the same restrictions in another order count as different. The
// mapping lets an expression over this scan's columns equal one over the other's.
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

// Unlike restrictions, residuals may match in any order; the size check above the matching rules
// out leftovers on either side.
bool Scan::residualsEqual(const std::vector<std::unique_ptr<Expression>>& otherResiduals, const IUMapping& mapping) const {
   if (otherResiduals.size() != residuals.size()) return false;
   if (residuals.empty()) return true;
   boost::container::small_vector<const Expression*, 5> own, other;
   for (auto& residual : residuals) own.push_back(residual.get());
   for (auto& residual : otherResiduals) other.push_back(residual.get());
   NonCachingExpressionAnalysisContext context(&mapping);
   return equalUnordered(std::span<const Expression* const>(own.data(), own.size()), std::span<const Expression* const>(other.data(), other.size()), context);
}

void Scan::addRestrictionFDs(FDInfo& fds) const {
   for (auto& restriction : restrictions) {
      // Under a collation that does not compare bytes, values equal to the constant can still differ.
      bool bytewise = !restriction.collate || restriction.collate->strength == Collator::byteWiseStrength;
      // An empty left side says the column has a single value in the whole output: after x = 5,
      // nothing is needed to determine x. A dropped column has no iu to record this for.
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
   // An empty list is left out when writing. When reading, the list has just been cleared and is
   // empty too, so the direction must be tested as well or the field would be skipped. Clearing
   // first also means that an absent field yields an empty list.
   io.field("restrictions", restrictions, restrictions.empty() && !io.isReading() ? json::Omitted : json::Optional);
   io.field("residuals", residuals, residuals.empty() && !io.isReading() ? json::Omitted : json::Optional);
}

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
