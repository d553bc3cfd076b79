// The per-tuple tests of a scan's residual restrictions; a numeric value restricting a double column is compared in
// double precision, a lambda restriction calls its generated predicate.
#include "cts/codegen/partition/RestrictionTests.hpp"

#include "cts/codegen/typelogic/String.hpp"
#include "cts/codegen/builder/StringRuntimeProxy.hpp"
#include "cts/codegen/comparison/ValueComparison.hpp"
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

// Emits the code that decides whether one tuple passes a list of scan restrictions.
// emitRestrictionTests has the whole list checked, then turns each entry into one bit, from a
// predicate call or a comparison, and branches on it to the fail block or on to the next test.
// Comparisons split on the collation: without one, holds uses the comparison logic of the two
// types or of their common type; with one, collatedHolds derives the bit from a signed order.
// canTestRestriction must not accept a type pair these two cannot emit, because holds uses its
// lookups without testing them.
constexpr const char* modulePath = "norda/cts/codegen/partition/RestrictionTests";

using Mode = TypeLogic::ComparisonMode;

// Reports a restriction the generated code does not support, SQLSTATE 0A000 being "feature not
// supported". Broken preconditions of the callers go through throwAssertionFailed instead.
[[noreturn]] void refuse(const char* text) {
   throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, text));
}

// The type in which a column and a value without a comparison of their own types compare: a double column and
// a numeric value compare in double precision, as PostgreSQL converts the value. None otherwise.
std::optional<Type> commonComparisonType(const Type& column, const Type& value) {
   // Nullability comes from the value because the value is the side that gets cast. The rule works
   // one way only: a double column against a numeric value yields double, a numeric column against
   // a double value yields nothing.
   Type common = column.withNullable(value.isNullable());
   if (column.getTag() != TypeTag::Double || value.getTag() != TypeTag::Numeric || !TypeLogic::findCast(value, common)) return std::nullopt;
   return common;
}

// Mirrors the two branches of holds, direct comparison first and common type second. A pair
// accepted here but unknown there would make holds dereference an empty optional.
bool isComparable(const Type& column, const Type& value) {
   return TypeLogic::get(column.getTag()).findComparison(value.getTag()) || commonComparisonType(column, value);
}

TypeLogic::Value converted(CodeGen& codegen, const SqlValue& value, const Type& target) {
   TypeLogic::Value source{value.data.value, value.nullIndicator.value, value.type};
   // Nullability is ignored in this test, so the double column passes through unchanged and only
   // the numeric value reaches the cast.
   if (value.type.withNullable(false) == target.withNullable(false)) return source;
   ir::IRValue failure = ir::IRValue::None;
   // The cast raises its errors itself in this mode, so the failure output is not read afterwards.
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
   // A missing null bit means the comparison cannot be NULL and its value is the answer. Otherwise
   // the negated null bit is ANDed in: a value bit of 1 with a null bit of 1 gives 0, so the tuple
   // fails.
   return result.null == ir::IRValue::None ? result.value : builder.bitAnd(result.value, values::UInt1(&codegen, result.null).notOrTrue(codegen).value);
}

// 1-bit: the lambda restriction's predicate holds for the column's value (NULL when it is one).
ir::IRValue lambdaHolds(CodeGen& codegen, const ScanRestrictionEntry& entry, const SqlValue& column) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRValue slot = codegen.createAlloca(ir::Type(static_cast<ir::Type::Kind>(SqlValue::getIRKind(column.type))), "lambdaValue").value;
   // The predicate receives the value by address, hence the stack slot. The store happens for a
   // NULL too; only the separate null argument tells the predicate that the slot holds no usable
   // value.
   builder.store(ir::Type(static_cast<ir::Type::Kind>(SqlValue::getIRKind(column.type))), slot, column.data.value, {});
   ir::IRValue isNull = column.nullIndicator.value != ir::IRValue::None ? column.nullIndicator.value : builder.constInt1(false);
   const values::RawValue arguments[] = {{&codegen, entry.lambdaQueryState}, {&codegen, builder.constPtr(nullptr)}, {&codegen, isNull}, {&codegen, slot}};
   return codegen.callRuntime(entry.lambda, arguments).value;
}

// The lower bound of the ranges, then their upper bound.
constexpr Mode lowerModes[] = {Mode::Equal, Mode::Equal, Mode::Is, Mode::Less, Mode::LessOrEqual, Mode::Greater,
                               Mode::GreaterOrEqual, Mode::GreaterOrEqual, Mode::Greater, Mode::GreaterOrEqual, Mode::Greater};
// Both tables are indexed by the restriction's mode, this one after subtracting BetweenClosed, so
// their order must follow the modes of ScanRestrictionEntry. The last four entries of lowerModes
// pair with these four: the second range takes Greater with LessOrEqual, open below and closed
// above, and the fourth takes Greater with Less, open on both sides.
constexpr Mode upperModes[] = {Mode::LessOrEqual, Mode::LessOrEqual, Mode::Less, Mode::Less};

bool isCharacterString(const Type& type) {
   const TypeTag tag = type.getTag();
   return tag == TypeTag::Char || tag == TypeTag::Varchar || tag == TypeTag::Clob || tag == TypeTag::Char1;
}

// Whether a collated comparison of the two types has a test in generated code: character strings of any of their
// types (character(1) among them), or variable-size values of one type.
bool comparesCollated(const Type& column, const Type& value) {
   if (isCharacterString(column) && isCharacterString(value)) return true;
   // Outside the character strings the tags must match and the type must be of variable size; two
   // integers share a tag but are still rejected.
   return column.getTag() == value.getTag() && isVariableSize(column);
}

// The string as it compares with a value of the other type: without its trailing blanks against character(n), as
// the comparisons without a collation take it.
SqlValue againstOther(CodeGen& codegen, const SqlValue& value, const Type& other) {
   const TypeLogic::Value trimmed = String::againstCharacter(codegen, {value.data.value, value.nullIndicator.value, value.type}, other);
   // Only the data is replaced; type and null indicator stay those of the original value, so later
   // null tests still work on the result.
   SqlValue result = value;
   result.data = {&codegen, trimmed.value};
   return result;
}

// The Int32 order under the collator of a character(1) value and a string or another character(1) value, as the
// run time compares them: trailing blanks of the string never decide, as with character(n).
ir::IRValue char1Order(CodeGen& codegen, const SqlValue& column, const SqlValue& value, const Collator* collation) {
   values::Ptr<values::UInt8> collator = values::Ptr<values::UInt8>::constant(codegen, collation);
   const bool columnIsChar1 = column.type.getTag() == TypeTag::Char1, valueIsChar1 = value.type.getTag() == TypeTag::Char1;
   if (columnIsChar1 && valueIsChar1) return proxy::StringRuntime::CcmpChar1WithCollation::call(column.data, value.data, collator).value;
   if (!columnIsChar1) return proxy::StringRuntime::CcmpStringChar1WithCollation::call(column.data, value.data, collator).value;
   // The runtime function takes the string first and the character(1) second, so a character(1)
   // column is passed as the second argument and the sign is turned afterwards. If the string
   // sorts after the column, the call gives say 1, and 0 - 1 = -1 correctly says that the column
   // is less.
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRValue reversed = proxy::StringRuntime::CcmpStringChar1WithCollation::call(value.data, column.data, collator).value;
   return builder.sub(builder.constInt32(0), reversed);
}

// 1-bit: the collated comparison of the column's value and the restriction's value holds; NULL fails, except that
// "is" matches two NULLs.
ir::IRValue collatedHolds(CodeGen& codegen, Mode mode, const SqlValue& column, const SqlValue& value, const Collator* collation) {
   if (!comparesCollated(column.type, value.type))
      refuse("A collated scan restriction compares values that are not strings of one type.");
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const bool char1 = column.type.getTag() == TypeTag::Char1 || value.type.getTag() == TypeTag::Char1;
   // "Is" has to leave before the null masking at the end, which would turn a match of two NULLs
   // into a failure. The null-safe helpers take the null indicators into account themselves.
   if (mode == Mode::Is) {
      if (!char1) return emitNullSafeEqual(codegen, againstOther(codegen, column, value.type), againstOther(codegen, value, column.type), collation);
      return emitNullSafe(codegen, column, value, builder.eq(char1Order(codegen, column, value, collation), builder.constInt32(0)));
   }
   ir::IRValue order = ir::IRValue::None;
   if (char1) {
      order = char1Order(codegen, column, value, collation);
   } else if (column.type.getTag() != value.type.getTag()) {
      // Strings of different types are each adjusted to the other's type first; values of one type
      // are compared as they are.
      order = emitValuesCompare(codegen, againstOther(codegen, column, value.type), againstOther(codegen, value, column.type), collation);
   } else {
      order = emitValuesCompare(codegen, column, value, collation);
   }
   ir::IRValue zero = builder.constInt32(0);
   ir::IRValue result = ir::IRValue::None;
   // The mode tables hand over only six modes and "Is" has already returned, so the default stands
   // for GreaterOrEqual. A new mode in the tables needs its own case here.
   switch (mode) {
      case Mode::Equal: result = builder.eq(order, zero); break;
      case Mode::Less: result = builder.slt(order, zero); break;
      case Mode::LessOrEqual: result = builder.sle(order, zero); break;
      case Mode::Greater: result = builder.sgt(order, zero); break;
      default: result = builder.sge(order, zero); break;
   }
   // The order was computed without regard to NULL, so a NULL on either side must clear the bit
   // here. A side without an indicator cannot be NULL and adds no code.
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
   // Only pairs without a collation are checked at this point; collatedHolds refuses unsuitable
   // pairs itself.
   if (!collation && !canTestRestriction(column.type, mode, value.type, range ? &value2->type : nullptr, false))
      refuse("A scan restriction compares values of types that have no comparison.");
   auto test = [&](Mode m, const SqlValue& bound) { return collation ? collatedHolds(codegen, m, column, bound, collation) : holds(codegen, m, column, bound); };
   ir::IRValue passes = test(lowerModes[mode], value);
   // Both bounds are evaluated and joined without a branch, so a NULL in either bound makes the
   // whole range fail.
   if (range) passes = codegen.getIRBuilder().bitAnd(passes, test(upperModes[mode - ScanRestrictionEntry::BetweenClosed], *value2));
   return passes;
}

bool canTestRestriction(const Type& column, uint8_t mode, const Type& value, const Type* value2, bool collation) {
   // These modes compare nothing, so the types do not matter and may be of any kind.
   if (mode > ScanRestrictionEntry::Lambda || mode == ScanRestrictionEntry::False || mode == ScanRestrictionEntry::Lambda) return true;
   if (collation)
      return comparesCollated(column, value) && (mode < ScanRestrictionEntry::BetweenClosed || (value2 && comparesCollated(column, *value2)));
   if (!isComparable(column, value)) return false;
   // A range needs a second type that compares as well, and a null pointer fails it. For the other
   // modes value2 is ignored, which lets checkRestrictionTests pass the entry's second value
   // regardless of the mode.
   return mode < ScanRestrictionEntry::BetweenClosed || (value2 && isComparable(column, *value2));
}

void checkRestrictionTests(const TupleLayout& layout, std::span<const ScanRestrictionEntry> restrictions) {
   for (const ScanRestrictionEntry& entry : restrictions) {
      if (entry.mode == ScanRestrictionEntry::Lambda) {
         // A lambda entry is complete with its function and query state; its comparison values are
         // not looked at.
         if (entry.lambda == ir::IRFunction::None || entry.lambdaQueryState == ir::IRValue::None)
            RuntimeException::throwAssertionFailed("a lambda restriction without its function reached the row tests");
         continue;
      }
      const bool collated = entry.collation != nullptr;
      // The attribute indexes the layout's columns directly, so it must be a valid column
      // position.
      if (!canTestRestriction(layout.columns[entry.attribute].type, entry.mode, entry.value.type, &entry.value2.type, collated))
         refuse(collated ? "A collated scan restriction compares values that are not strings of one type."
                         : "A scan restriction compares values of types that have no comparison.");
   }
}

void emitRestrictionTests(CodeGen& codegen, TupleAccess& tuple, ir::BlockId failBlock, std::span<const ScanRestrictionEntry> restrictions) {
   checkRestrictionTests(tuple.scanAccess.partition.getTupleLayout(), restrictions);
   ir::IRCodegen& builder = codegen.getIRBuilder();
   for (const ScanRestrictionEntry& entry : restrictions) {
      if (entry.mode > ScanRestrictionEntry::Lambda) continue;
      // Stays as it is for the mode "false": the column is not even loaded, and the branch below
      // goes to failBlock for every tuple.
      ir::IRValue passes = builder.constInt1(false);
      if (entry.mode == ScanRestrictionEntry::Lambda) {
         passes = lambdaHolds(codegen, entry, tuple.loadValue(codegen, entry.attribute));
      } else if (entry.mode != ScanRestrictionEntry::False) {
         passes = emitRestrictionHolds(codegen, entry.mode, tuple.loadValue(codegen, entry.attribute), entry.value, &entry.value2, entry.collation);
      }
      // Each test gets its own continuation block, so the column of a later restriction is loaded
      // only after the earlier tests have passed. With an empty list no block is created and the
      // insertion point does not move.
      ir::BlockId next = values::BasicBlock(codegen, "restrictionPassed").getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, passes}), next, failBlock);
      codegen.setInsertBlock(next);
   }
}

}
