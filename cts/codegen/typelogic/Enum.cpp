// The casts and the comparison of enum values and the lists under which their type logic finds them. A value is
// the 32-bit code of its label, the label's position in its enumeration, so codes compare as the labels order.
#include "cts/codegen/typelogic/Enum.hpp"

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/proxy/EnumRuntimeProxy.hpp"
#include "cts/codegen/builder/NullGuard.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/codegen/typelogic/StringOperands.hpp"
#include "cts/codegen/typelogic/TextInputCast.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

using namespace stringoperands;
using ComparisonMode = TypeLogic::ComparisonMode;
using Value = TypeLogic::Value;
using ir::IRValue;
using P = proxy::OidRuntime;

// Within one enumeration the code stays; into another the label finds its code there.
struct CastFromEnum final : TypeLogic::CastLogic {
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, IRValue&) const override {
      if (request.source.type.getFirstModifier() == request.target.getFirstModifier())
         return {request.source.value, request.source.null, request.target};
      IRValue value = emitWhereNotNull(codegen, request.source.null, request.target, [&] {
         return P::CcastEnumToEnum::call(codegen.getTypeConstant(request.source.type), codegen.getTypeConstant(request.target),
            raw(codegen, request.source.value))
            .value;
      });
      return {value, request.source.null, request.target};
   }
};

// The label, limited to the target's declared length as any text is.
struct CastToText final : TypeLogic::CastLogic {
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, IRValue& failure) const override {
      Type text(TypeTag::Varchar, request.source.type.isNullable());
      IRValue value = emitWhereNotNull(codegen, request.source.null, text, [&] {
         return P::CcastEnumToText::call(codegen.emitStringAllocator(), codegen.getTypeConstant(request.source.type), raw(codegen, request.source.value))
            .value;
      });
      return cutToTarget(codegen, request, {value, request.source.null, text}, failure);
   }
};

// By the codes, unsigned.
struct CompareWithEnum final : TypeLogic::SimpleComparison {
   IRValue emitValueComparison(CodeGen& codegen, ComparisonMode mode, IRValue left, IRValue right) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      switch (mode) {
         case ComparisonMode::Equal:
         case ComparisonMode::Is: return builder.eq(left, right);
         case ComparisonMode::NotEqual:
         case ComparisonMode::IsNot: return builder.bitNot(builder.eq(left, right));
         case ComparisonMode::Less: return builder.ult(left, right);
         case ComparisonMode::LessOrEqual: return builder.bitNot(builder.ugt(left, right));
         case ComparisonMode::Greater: return builder.ugt(left, right);
         case ComparisonMode::GreaterOrEqual: return builder.bitNot(builder.ult(left, right));
      }
      RuntimeException::throwAssertionFailed("unknown comparison mode");
   }
};

// The text, read in the cast's error mode.
const TextInputCastLogic castFromString{P::CinputEnum::object(), P::CinputEnumMask::object(), P::CinputEnumKnownSafe::object()};
const CastFromEnum castFromEnum;
const CastToText castToText;
const CompareWithEnum compareWithEnum;

const TypeLogic::CastEntry enumCasts[] = {{TypeTag::Enum, &castFromEnum},
                                          {TypeTag::Char, &castFromString},
                                          {TypeTag::Varchar, &castFromString},
                                          {TypeTag::Clob, &castFromString}};
const TypeLogic::ComparisonEntry enumComparisons[] = {{TypeTag::Enum, &compareWithEnum}};

const struct EnumInitialization {
   EnumInitialization() { Enum::initialize(); }
} enumInitialization;

}

void Enum::initialize() {
   static Enum logic(enumCasts, {}, enumComparisons, {}, {}, {});
   install(TypeTag::Enum, logic);
}

const TypeLogic::CastLogic& Enum::textCast() { return castToText; }

}
