// The operations of the integer types and the lists under which the type logic finds them.
#include "cts/codegen/Integer.hpp"

#include "cts/codegen/CodeGen.hpp"
#include "cts/codegen/SqlValue.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

using ComparisonMode = TypeLogic::ComparisonMode;
using Value = TypeLogic::Value;

// Two values of one integer type, compared as signed numbers.
struct CompareSigned final : TypeLogic::SimpleComparison {
   // Both operands must have the same width, as nothing is widened here. Only the bare values
   // arrive, without null indicators, so Is compares like Equal and IsNot like NotEqual.
   ir::IRValue emitValueComparison(CodeGen& codegen, ComparisonMode mode, ir::IRValue left, ir::IRValue right) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      switch (mode) {
         case ComparisonMode::Equal:
         case ComparisonMode::Is: return builder.eq(left, right);
         case ComparisonMode::NotEqual:
         case ComparisonMode::IsNot: return builder.neq(left, right);
         case ComparisonMode::Less: return builder.slt(left, right);
         case ComparisonMode::LessOrEqual: return builder.sle(left, right);
         case ComparisonMode::Greater: return builder.sgt(left, right);
         case ComparisonMode::GreaterOrEqual: return builder.sge(left, right);
      }
      // Reached only by a mode outside the eight cases above.
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString("norda/cts/codegen/Integer", "unknown comparison mode"));
   }
};

const CompareSigned compareSigned;

// Two values of integer types of different widths: both widened to 64 bits, then compared as signed numbers.
struct CompareWidened final : TypeLogic::SimpleComparison {
   ir::IRValue emitValueComparison(CodeGen& codegen, ComparisonMode mode, ir::IRValue left, ir::IRValue right) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      // Sign extension keeps negative numbers: a SmallInt of -1 stays -1, where zero extension
      // would make it 65535. Going to 64 bits even for SmallInt with Integer lets one object serve
      // every pair in either order.
      auto widen = [&](ir::IRValue value) { return builder.kindOf(value) == ir::Type::Int64 ? value : builder.sext(value, ir::Type::Int64); };
      return compareSigned.emitValueComparison(codegen, mode, widen(left), widen(right));
   }
};

// A narrower integer into a wider one: every value fits.
struct CastWidening final : TypeLogic::CastLogic {
   // The source's null indicator is passed on unchanged, and the data is extended whether or not
   // the value is NULL.
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, ir::IRValue&) const override {
      ir::IRValue data = codegen.getIRBuilder().sext(request.source.value, SqlValue::getIRKind(request.target));
      return {data, request.source.null, request.target};
   }
};

const CompareWidened compareWidened;
const CastWidening castWidening;

// Each entry names the type of the other operand. Only the list's own type may use compareSigned,
// since the other widths have to be widened first.
const TypeLogic::ComparisonEntry smallIntComparisons[] = {
   {TypeTag::SmallInt, &compareSigned}, {TypeTag::Integer, &compareWidened}, {TypeTag::BigInt, &compareWidened}};
const TypeLogic::ComparisonEntry integerComparisons[] = {
   {TypeTag::Integer, &compareSigned}, {TypeTag::SmallInt, &compareWidened}, {TypeTag::BigInt, &compareWidened}};
const TypeLogic::ComparisonEntry bigIntComparisons[] = {
   {TypeTag::BigInt, &compareSigned}, {TypeTag::SmallInt, &compareWidened}, {TypeTag::Integer, &compareWidened}};
// Only the widening casts: the narrowing ones need the overflow check.
const TypeLogic::CastEntry integerCasts[] = {{TypeTag::SmallInt, &castWidening}};
// The tag is the source type; the target is the type under which initialize installs the list.
const TypeLogic::CastEntry bigIntCasts[] = {{TypeTag::SmallInt, &castWidening}, {TypeTag::Integer, &castWidening}};

// Defined after the objects and lists above because the static objects of one unit are initialised
// in the order of their definition, and initialize needs them ready.
const struct IntegerInitialization {
   IntegerInitialization() { Integer::initialize(); }
} integerInitialization;

}

// The integer types supply only casts and comparisons here; the other lists stay empty. The spans
// do not own their entries, which live in the static arrays above.
Integer::Integer(std::span<const CastEntry> casts, std::span<const ComparisonEntry> comparisons)
   : TypeLogic(casts, {}, comparisons, {}, {}, {}) {}

void Integer::initialize() {
   // The function's static objects are built on the first call and last until the process ends.
   // SmallInt gets no casts, as the lists hold no narrower type to widen from.
   static Integer smallInt({}, smallIntComparisons);
   static Integer integer(integerCasts, integerComparisons);
   static Integer bigInt(bigIntCasts, bigIntComparisons);
   install(TypeTag::SmallInt, smallInt);
   install(TypeTag::Integer, integer);
   install(TypeTag::BigInt, bigInt);
}

}
