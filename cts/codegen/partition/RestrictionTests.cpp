// The per-tuple tests of a scan's residual restrictions; a numeric value restricting a double column is compared in
// double precision, a lambda restriction calls its generated predicate.
#include "cts/codegen/partition/RestrictionTests.hpp"

#include "cts/codegen/ValueComparison.hpp"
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

// The lower bound of the ranges, then their upper bound.
constexpr Mode lowerModes[] = {Mode::Equal, Mode::Equal, Mode::Is, Mode::Less, Mode::LessOrEqual, Mode::Greater,
                               Mode::GreaterOrEqual, Mode::GreaterOrEqual, Mode::Greater, Mode::GreaterOrEqual, Mode::Greater};
constexpr Mode upperModes[] = {Mode::LessOrEqual, Mode::LessOrEqual, Mode::Less, Mode::Less};

// 1-bit: the collated comparison of two strings of one type holds; NULL fails, except that "is" matches two NULLs.
ir::IRValue collatedHolds(CodeGen& codegen, Mode mode, const SqlValue& column, const SqlValue& value, const Collator* collation) {
   if (column.type.getTag() != value.type.getTag() || !isVariableSize(column.type))
      refuse("A collated scan restriction compares values that are not strings of one type.");
   ir::IRCodegen& builder = codegen.getIRBuilder();
   if (mode == Mode::Is) return emitNullSafeEqual(codegen, column, value, collation);
   ir::IRValue order = emitValuesCompare(codegen, column, value, collation);
   ir::IRValue zero = builder.constInt32(0);
   ir::IRValue result = ir::IRValue::None;
   switch (mode) {
      case Mode::Equal: result = builder.eq(order, zero); break;
      case Mode::Less: result = builder.slt(order, zero); break;
      case Mode::LessOrEqual: result = builder.sle(order, zero); break;
      case Mode::Greater: result = builder.sgt(order, zero); break;
      default: result = builder.sge(order, zero); break;
   }
   for (const SqlValue* side : {&column, &value})
      if (side->nullIndicator.value != ir::IRValue::None)
         result = builder.bitAnd(result, values::UInt1(&codegen, side->nullIndicator.value).notOrTrue(codegen).value);
   return result;
}

}

ir::IRValue emitRestrictionHolds(CodeGen& codegen, uint8_t mode, const SqlValue& column, const SqlValue& value, const SqlValue* value2,
                                 const Collator* collation) {
   if (mode == ScanRestrictionEntry::False || mode >= ScanRestrictionEntry::Lambda)
      RuntimeException::throwAssertionFailed("a restriction without a comparison reached the comparison tests");
   const bool range = mode >= ScanRestrictionEntry::BetweenClosed;
   if (range && !value2) RuntimeException::throwAssertionFailed("a range restriction without its upper bound");
   if (!collation && !canTestRestriction(column.type, mode, value.type, range ? &value2->type : nullptr, false))
      refuse("A scan restriction compares values of types that have no comparison.");
   auto test = [&](Mode m, const SqlValue& bound) { return collation ? collatedHolds(codegen, m, column, bound, collation) : holds(codegen, m, column, bound); };
   ir::IRValue passes = test(lowerModes[mode], value);
   if (range) passes = codegen.getIRBuilder().bitAnd(passes, test(upperModes[mode - ScanRestrictionEntry::BetweenClosed], *value2));
   return passes;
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
         passes = emitRestrictionHolds(codegen, entry.mode, tuple.loadValue(codegen, entry.attribute), entry.value, &entry.value2, nullptr);
      }
      ir::BlockId next = values::BasicBlock(codegen, "restrictionPassed").getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, passes}), next, failBlock);
      codegen.setInsertBlock(next);
   }
}

}
