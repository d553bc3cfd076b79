// The operations of the integer types and the lists under which the type logic finds them.
#include "cts/codegen/Integer.hpp"

#include "cts/codegen/CodeGen.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

using ComparisonMode = TypeLogic::ComparisonMode;

// Two values of one integer type, compared as signed numbers.
struct CompareSigned final : TypeLogic::SimpleComparison {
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
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString("norda/cts/codegen/Integer", "unknown comparison mode"));
   }
};

const CompareSigned compareSigned;

const TypeLogic::ComparisonEntry smallIntComparisons[] = {{TypeTag::SmallInt, &compareSigned}};
const TypeLogic::ComparisonEntry integerComparisons[] = {{TypeTag::Integer, &compareSigned}};
const TypeLogic::ComparisonEntry bigIntComparisons[] = {{TypeTag::BigInt, &compareSigned}};

const struct IntegerInitialization {
   IntegerInitialization() { Integer::initialize(); }
} integerInitialization;

}

Integer::Integer(std::span<const ComparisonEntry> comparisons) : TypeLogic({}, {}, comparisons, {}, {}, {}) {}

void Integer::initialize() {
   static Integer smallInt(smallIntComparisons);
   static Integer integer(integerComparisons);
   static Integer bigInt(bigIntComparisons);
   install(TypeTag::SmallInt, smallInt);
   install(TypeTag::Integer, integer);
   install(TypeTag::BigInt, bigInt);
}

}
