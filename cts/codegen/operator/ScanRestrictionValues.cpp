// The restrictions of stored-table scans in generated code: their values and whether a row can be tested
// against them.
#include "cts/codegen/operator/ScanRestrictionValues.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/algebra/operator/TableScan.hpp"
#include "cts/codegen/operator/LambdaRestrictionFunction.hpp"
#include "cts/codegen/partition/RestrictionTests.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"

#include <algorithm>

namespace norda::codegen {

namespace {

using Mode = algebra::Restriction::Mode;

// Turns a scan's restrictions into entries that generated code can test, and tells beforehand
// whether such tests are possible. Modes that compare a column with one value, Equal and Is, get
// special treatment: a constant of another type is converted at compile time, and one that cannot
// match makes the scan empty through noMatch. Other values are evaluated by generated code in
// their own type, and lambdas become functions. The check in canTestScanRestrictions mirrors these
// choices of type, so a change to one function must be made in the other.
bool fixesColumn(Mode mode) { return mode == Mode::Equal || mode == Mode::Is; }

}

std::vector<ScanRestrictionEntry> buildScanRestrictions(CompilationContext& context, Pipeline& pipeline, ConsumerContext& consumerContext,
                                                        const algebra::TableScan& scan, ir::IRValue& noMatch,
                                                        std::vector<std::optional<uint32_t>>* entryOf) {
   CodeGen& codegen = context.getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   auto ruleOut = [&](ir::IRValue condition) { noMatch = values::UInt1(&codegen, noMatch).orOfPresent(values::UInt1(&codegen, condition)).value; };
   const auto& values = scan.getValues();
   std::vector<ScanRestrictionEntry> entries;
   // Restrictions start without an entry, and those that rule out every row stay so. Modes Equal,
   // False, Lambda give the entry numbers 0, none, 1.
   if (entryOf) entryOf->assign(scan.getRestrictions().size(), std::nullopt);
   uint32_t number = 0;
   // A restriction that rules out every row has no entry.
   auto add = [&](ScanRestrictionEntry entry) {
      if (entryOf) (*entryOf)[number - 1] = static_cast<uint32_t>(entries.size());
      entries.push_back(std::move(entry));
   };
   for (const algebra::Restriction& restriction : scan.getRestrictions()) {
      // Counted before any continue, so skipped restrictions keep their place; add therefore
      // writes to number - 1.
      ++number;
      if (restriction.mode == Mode::False) {
         ruleOut(builder.constInt1(true));
         continue;
      }
      ScanRestrictionEntry entry;
      entry.attribute = restriction.attribute;
      entry.mode = static_cast<uint8_t>(restriction.mode);
      entry.collation = restriction.collate;
      // A lambda has no comparison value to evaluate here. Its predicate is a separate function,
      // so the entry also carries the query state pointer.
      if (restriction.mode == Mode::Lambda) {
         entry.lambda = defineLambdaRestriction(context, pipeline, *restriction.value);
         entry.lambdaQueryState = context.getQueryStatePointer();
         add(std::move(entry));
         continue;
      }
      const Type& columnType = values[restriction.attribute].type;
      if (fixesColumn(restriction.mode)) {
         // Equal cannot match a null, so its comparison type drops nullability; Is keeps the
         // column's own, because a null may be the value sought.
         Type comparison = restriction.mode == Mode::Equal ? columnType.withNullable(false) : columnType;
         const algebra::Expression& value = *restriction.value;
         // Types that differ in nullability alone need no conversion and take the evaluation
         // below.
         if (value.getType().withNullable(false) != columnType.withNullable(false) && value.isConstant()) {
            // A constant of another type is compared in the column's type, or rules out every row when no value of
            // that type can equal it.
            bool lossy = false;
            std::optional<norda::SqlValue> converted;
            try {
               norda::SqlValue constant = value.evaluate();
               // A null constant makes Equal true for no row, so the scan is ruled out. For Is it
               // becomes a null of the column's type, which still selects the null rows.
               if (constant.isNull()) {
                  if (restriction.mode == Mode::Equal) lossy = true;
                  else converted = norda::SqlValue::fromData({}, true, comparison);
               } else {
                  // The cast reports through lossy when the constant has no equal in the column's
                  // type: no integer equals 2.5, so such a restriction on an integer column sets
                  // noMatch and adds no entry.
                  converted = constant.castForEquality(comparison, lossy);
               }
            } catch (const RuntimeException&) {
               lossy = true;
            }
            if (lossy || !converted) {
               ruleOut(builder.constInt1(true));
               continue;
            }
            entry.value = emitConstant(codegen, *converted);
         } else {
            entry.value = evaluateExpression(context, consumerContext, value);
         }
      } else {
         entry.value = evaluateExpression(context, consumerContext, *restriction.value);
         // The second bound exists for range modes alone; reading value2 for another mode would
         // not be valid.
         if (restriction.isRange()) entry.value2 = evaluateExpression(context, consumerContext, *restriction.value2);
      }
      add(std::move(entry));
   }
   return entries;
}

// One restriction that cannot be tested makes the answer false; a scan without restrictions gives
// true. The numbers in except count from 0, as positions in getRestrictions.
bool canTestScanRestrictions(const algebra::TableScan& scan, std::span<const uint32_t> except) {
   const auto& restrictions = scan.getRestrictions();
   const auto& columns = scan.getValues();
   for (uint32_t number = 0; number < restrictions.size(); ++number) {
      const algebra::Restriction& restriction = restrictions[number];
      if (std::find(except.begin(), except.end(), number) != except.end()) continue;
      // Mode False is settled by noMatch and needs no test on a row.
      if (restriction.mode == Mode::False) continue;
      const Type& column = columns[restriction.attribute].type;
      // A constant of another type is compared in the column's type (see buildScanRestrictions).
      bool converted = fixesColumn(restriction.mode) && restriction.value->isConstant();
      // For a constant under Equal or Is the column's type stands on both sides, since the value
      // has been converted by then.
      Type value = converted ? column : restriction.value->getType();
      std::optional<Type> value2;
      if (restriction.isRange()) value2 = restriction.value2->getType();
      if (!canTestRestriction(column, static_cast<uint8_t>(restriction.mode), value, value2 ? &*value2 : nullptr, restriction.collate))
         return false;
   }
   return true;
}

}
