// The per-tuple tests of a scan's residual restrictions; a numeric value restricting a double column is compared in
// double precision, a lambda restriction calls its generated predicate.
#include "cts/codegen/partition/RestrictionTests.hpp"

#include "cts/codegen/partition/Partition.hpp"
#include "cts/codegen/partition/ScanRestrictionEntry.hpp"
#include "cts/codegen/partition/TupleAccess.hpp"
#include "cts/codegen/types/TypeLogic.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"

#include <optional>

namespace norda::codegen {

namespace {

constexpr const char* modulePath = "norda/cts/codegen/partition/RestrictionTests";

using Mode = TypeLogic::ComparisonMode;

[[noreturn]] void refuse(const char* text) {
   throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, text));
}

// The type in which a column and a value without a comparison of their own types compare: a double column and
// a numeric value compare in double precision, as PostgreSQL converts the value. None otherwise.
std::optional<Type> commonComparisonType(const Type& column, const Type& value) {
   Type common = column.withNullable(value.isNullable());
   if (column.getTag() != TypeTag::Double || value.getTag() != TypeTag::Numeric || !TypeLogic::findCast(value, common)) return std::nullopt;
   return common;
}

bool isComparable(const Type& column, const Type& value) {
   return TypeLogic::get(column.getTag()).findComparison(value.getTag()) || commonComparisonType(column, value);
}

TypeLogic::Value converted(CodeGen& codegen, const SqlValue& value, const Type& target) {
   TypeLogic::Value source{value.data.value, value.nullIndicator.value, value.type};
   if (value.type.withNullable(false) == target.withNullable(false)) return source;
   ir::IRValue failure = ir::IRValue::None;
   return TypeLogic::findCast(value.type, target)->emitCast(codegen, TypeLogic::CastRequest{source, target, InputErrorMode::Raise}, failure);
}

// 1-bit: the comparison of the column's value with the restriction's value holds (neither false nor NULL).
ir::IRValue holds(CodeGen& codegen, Mode mode, const SqlValue& column, const SqlValue& value) {
   TypeLogic::Value result;
   if (const TypeLogic::ComparisonLogic* logic = column.getTypeLogic().findComparison(value.type.getTag())) {
      result = logic->emitComparison(codegen, mode, {column.data.value, column.nullIndicator.value, column.type},
                                     {value.data.value, value.nullIndicator.value, value.type});
   } else {
      Type common = *commonComparisonType(column.type, value.type);
      result = TypeLogic::get(common.getTag()).findComparison(common.getTag())->emitComparison(codegen, mode, converted(codegen, column, common),
                                                                                                converted(codegen, value, common));
   }
   ir::IRCodegen& builder = codegen.getIRBuilder();
   return result.null == ir::IRValue::None ? result.value : builder.bitAnd(result.value, values::UInt1(&codegen, result.null).notOrTrue(codegen).value);
}

// 1-bit: the lambda restriction's predicate holds for the column's value (NULL when it is one).
ir::IRValue lambdaHolds(CodeGen& codegen, const ScanRestrictionEntry& entry, const SqlValue& column) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRValue slot = codegen.createAlloca(ir::Type(static_cast<ir::Type::Kind>(SqlValue::getIRKind(column.type))), "lambdaValue").value;
   builder.store(ir::Type(static_cast<ir::Type::Kind>(SqlValue::getIRKind(column.type))), slot, column.data.value, {});
   ir::IRValue isNull = column.nullIndicator.value != ir::IRValue::None ? column.nullIndicator.value : builder.constInt1(false);
   const values::RawValue arguments[] = {{&codegen, entry.lambdaQueryState}, {&codegen, builder.constPtr(nullptr)}, {&codegen, isNull}, {&codegen, slot}};
   return codegen.callRuntime(entry.lambda, arguments).value;
}

}

bool canTestRestriction(const Type& column, uint8_t mode, const Type& value, const Type* value2, bool collation) {
   if (mode > ScanRestrictionEntry::Lambda || mode == ScanRestrictionEntry::False || mode == ScanRestrictionEntry::Lambda) return true;
   if (collation) return false;
   if (!isComparable(column, value)) return false;
   return mode < ScanRestrictionEntry::BetweenClosed || (value2 && isComparable(column, *value2));
}

void checkRestrictionTests(const TupleLayout& layout, std::span<const ScanRestrictionEntry> restrictions) {
   for (const ScanRestrictionEntry& entry : restrictions) {
      if (entry.mode == ScanRestrictionEntry::Lambda) {
         if (entry.lambda == ir::IRFunction::None || entry.lambdaQueryState == ir::IRValue::None)
            RuntimeException::throwAssertionFailed("a lambda restriction without its function reached the row tests");
         continue;
      }
      if (entry.collation && entry.mode != ScanRestrictionEntry::False && entry.mode < ScanRestrictionEntry::Lambda)
         refuse("Scan restrictions under a collation cannot be tested in generated code yet.");
      if (!canTestRestriction(layout.columns[entry.attribute].type, entry.mode, entry.value.type, &entry.value2.type, false))
         refuse("A scan restriction compares values of types that have no comparison.");
   }
}

void emitRestrictionTests(CodeGen& codegen, TupleAccess& tuple, ir::BlockId failBlock, std::span<const ScanRestrictionEntry> restrictions) {
   checkRestrictionTests(tuple.scanAccess.partition.getTupleLayout(), restrictions);
   ir::IRCodegen& builder = codegen.getIRBuilder();
   for (const ScanRestrictionEntry& entry : restrictions) {
      if (entry.mode > ScanRestrictionEntry::Lambda) continue;
      ir::IRValue passes = builder.constInt1(false);
      if (entry.mode == ScanRestrictionEntry::Lambda) {
         passes = lambdaHolds(codegen, entry, tuple.loadValue(codegen, entry.attribute));
      } else if (entry.mode != ScanRestrictionEntry::False) {
         SqlValue v = tuple.loadValue(codegen, entry.attribute);
         // The lower bound of the ranges, then their upper bound.
         static constexpr Mode lower[] = {Mode::Equal, Mode::Equal, Mode::Is, Mode::Less, Mode::LessOrEqual, Mode::Greater,
                                          Mode::GreaterOrEqual, Mode::GreaterOrEqual, Mode::Greater, Mode::GreaterOrEqual, Mode::Greater};
         static constexpr Mode upper[] = {Mode::LessOrEqual, Mode::LessOrEqual, Mode::Less, Mode::Less};
         passes = holds(codegen, lower[entry.mode], v, entry.value);
         if (entry.mode >= ScanRestrictionEntry::BetweenClosed)
            passes = builder.bitAnd(passes, holds(codegen, upper[entry.mode - ScanRestrictionEntry::BetweenClosed], v, entry.value2));
      }
      ir::BlockId next = values::BasicBlock(codegen, "restrictionPassed").getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, passes}), next, failBlock);
      codegen.setInsertBlock(next);
   }
}

}
