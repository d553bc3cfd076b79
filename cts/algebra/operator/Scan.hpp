// The leaf that reads one relation, with its columns and the predicates pushed down to it: restrictions
// the storage layer evaluates while reading, and residual predicates on the rows that pass them.
#pragma once

#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/operator/OperatorBases.hpp"
#include "cts/algebra/Restriction.hpp"
#include "rts/types/Type.hpp"
#include "infra/util/JSONMapping.hpp"

#include <functional>
#include <optional>
#include <string>

namespace norda::algebra {

// One produced column of a leaf relation.
struct ValueColumn {
   // Null once the column is no longer needed.
   std::unique_ptr<IU> iu;
   std::string name;
   Type type;
};

class Scan : public LeafOperator {
   public:
   static constexpr uint32_t noValue = 0xFFFFFFFF;
   // Vetoes turning a residual into a "lambda" restriction.
   using LambdaFilter = std::function<bool(const Expression&)>;

   Scan();
   // Values first, then restrictions (upper bound before lower), then residuals.
   ~Scan() override;

   // Runs optimizeRestrictions without filter.
   void optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) override;
   // The rows read from the relation.
   virtual double estimateInputCardinality() const;

   // Takes over a boolean predicate over the scan's columns.
   void addResidual(std::unique_ptr<Expression> predicate);
   // The index of the first value with the IU, or noValue.
   uint32_t findValue(const IU* iu) const;
   // Also produces each column the other scan, of the same columns, produces, as a copy of its IU; the positions
   // added, for dropValues to take back.
   std::vector<uint32_t> produceValuesOf(const Scan& other);
   // Stops producing the columns at the positions; nothing may read them.
   void dropValues(const std::vector<uint32_t>& positions);
   // The distinct count of the one scanned column a predicate reads; none for a predicate of several columns,
   // of none, or of a column without a distribution.
   std::optional<double> distinctCountOfOnlyColumn(const Expression& predicate) const;
   // Optimizes the residuals and drops the IUs of unneeded columns; in the reordering pass also turns
   // residuals into restrictions, folds constants and drops predicates that always hold. False when a
   // predicate never holds: the slot then holds an empty relation and this scan no longer exists.
   bool optimizeRestrictions(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext& context, const LambdaFilter& filter);

   // Position by position, own IU to other's; empty when the lists cannot correspond.
   std::optional<IUMapping> mapValues(const std::vector<ValueColumn>& otherValues) const;
   static std::optional<IUMapping> mapValueLists(const std::vector<ValueColumn>& own, const std::vector<ValueColumn>& other);
   bool restrictionsEqual(const std::vector<Restriction>& otherRestrictions, const IUMapping& mapping) const;
   bool residualsEqual(const std::vector<std::unique_ptr<Expression>>& otherResiduals, const IUMapping& mapping) const;
   // A column restricted by "=" or "is" is constant; the other predicates add their own dependencies.
   void addRestrictionFDs(FDInfo& fds) const;

   // "restrictions" then "residuals", each written only when not empty; reading empties both first.
   void ioRestrictions(json::IO& io);
   static void ioValueColumn(json::IO& io, ValueColumn& column);

   const std::vector<ValueColumn>& getValues() const { return values; }
   const std::vector<Restriction>& getRestrictions() const { return restrictions; }
   const std::vector<std::unique_ptr<Expression>>& getResiduals() const { return residuals; }
   bool allowsRestrictions() const { return flags & allowsRestrictionsFlag; }
   bool allowsLambdaRestrictions() const { return flags & allowsLambdaRestrictionsFlag; }

   protected:
   // Whether the scan's code generation evaluates "lambda" restrictions; without it the predicates that would
   // become one stay residuals.
   virtual bool compilesLambdaRestrictions() const { return false; }

   static constexpr uint8_t allowsRestrictionsFlag = 1;
   static constexpr uint8_t allowsLambdaRestrictionsFlag = 2;

   // Rows of the relation before any predicate; -1.0 until known.
   mutable double baseCardinality = -1.0;
   std::vector<std::unique_ptr<Expression>> residuals;
   std::vector<Restriction> restrictions;
   std::vector<ValueColumn> values;
   uint8_t flags = 0;
};

}

namespace norda::json {

// A column object {"name", "type", "iu"} of the leaf relations' "values".
template <>
struct ValueIO<algebra::ValueColumn> {
   static void input(IO& io, algebra::ValueColumn& value) { algebra::Scan::ioValueColumn(io, value); }
   static void output(IO& io, const algebra::ValueColumn& value) { algebra::Scan::ioValueColumn(io, const_cast<algebra::ValueColumn&>(value)); }
};

}
