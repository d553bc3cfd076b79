// The casts and the comparison of records and the lists under which their type logic finds them. A record is an
// encoded byte string that only the run time reads: it parses and writes the literal and orders two records.
#include "cts/codegen/Struct.hpp"

#include "cts/codegen/CodeGen.hpp"
#include "cts/codegen/NullGuard.hpp"
#include "cts/codegen/OrderedComparison.hpp"
#include "cts/codegen/SqlValue.hpp"
#include "cts/codegen/StringOperands.hpp"
#include "cts/codegen/StructRuntimeProxy.hpp"
#include "cts/codegen/TextInputCast.hpp"

namespace norda::codegen {

namespace {

using namespace stringoperands;
using ComparisonMode = TypeLogic::ComparisonMode;
using Value = TypeLogic::Value;
using ir::IRValue;
using P = proxy::StructRuntime;

// The literal, limited to the target's declared length as any text is.
struct CastToText final : TypeLogic::CastLogic {
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, IRValue& failure) const override {
      Type text(TypeTag::Varchar, request.source.type.isNullable() || request.source.null != IRValue::None);
      IRValue value = emitWhereNotNull(codegen, request.source.null, text, [&] {
         return P::CcastStructToText::call(codegen.emitStringAllocator(), codegen.getTypeConstant(request.source.type), raw(codegen, request.source.value))
            .value;
      });
      return cutToTarget(codegen, request, {value, request.source.null, text}, failure);
   }
};

// Field by field, as the run time orders records.
struct CompareWithStruct final : TypeLogic::ComparisonLogic {
   Value emitComparison(CodeGen& codegen, ComparisonMode mode, const Value& left, const Value& right) const override {
      return emitOrderedComparison(codegen, mode, left, right, [&] {
         return P::CcompareStruct::call(raw(codegen, left.value), raw(codegen, right.value), codegen.getTypeConstant(left.type)).value;
      });
   }
};

// The text, read in the cast's error mode.
const TextInputCastLogic castFromString{P::CinputStruct::object(), P::CinputStructMask::object(), P::CinputStructKnownSafe::object()};
const CastToText castToText;
const CompareWithStruct compareWithStruct;

const TypeLogic::CastEntry structCasts[] = {{TypeTag::Char, &castFromString}, {TypeTag::Varchar, &castFromString}, {TypeTag::Clob, &castFromString}};
const TypeLogic::ComparisonEntry structComparisons[] = {{TypeTag::Struct, &compareWithStruct}};

const struct StructInitialization {
   StructInitialization() { Struct::initialize(); }
} structInitialization;

}

void Struct::initialize() {
   static Struct logic(structCasts, {}, structComparisons, {}, {}, {});
   install(TypeTag::Struct, logic);
}

const TypeLogic::CastLogic& Struct::textCast() { return castToText; }

}
