// The casts, the comparison and the NULL tests of records and the lists under which their type logic finds them. A record is an
// encoded byte string that only the run time reads: it parses and writes the literal and orders two records.
#include "cts/codegen/typelogic/Struct.hpp"

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/NullGuard.hpp"
#include "cts/codegen/comparison/OrderedComparison.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/codegen/typelogic/StringOperands.hpp"
#include "cts/codegen/proxy/StructRuntimeProxy.hpp"
#include "cts/codegen/typelogic/TextInputCast.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"

#include <span>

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

// IS NULL and IS NOT NULL of a record: TRUE for a NULL record or one whose fields are all NULL, and for one
// with no NULL field, as the run time reads its null bits; never NULL.
struct FieldNullTest final : TypeLogic::NaryFunctionLogic {
   explicit FieldNullTest(bool isNull) : isNull(isNull) {}
   Value emitNary(CodeGen& codegen, std::span<const Value> arguments) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      const Value& record = arguments[0];
      const Type truth(TypeTag::Bool, false);
      IRValue fields = emitWhereNotNull(codegen, record.null, truth, [&] {
         auto value = raw(codegen, record.value);
         auto type = codegen.getTypeConstant(record.type);
         return isNull ? P::CallFieldsNull::call(value, type).value : P::CanyFieldNull::call(value, type).value;
      });
      if (record.null != IRValue::None) fields = builder.bitOr(record.null, fields, "nullOrFields");
      return {isNull ? fields : builder.bitNot(fields, "noFieldNull"), IRValue::None, truth};
   }
   bool isNull;
};

// The text, read in the cast's error mode.
const TextInputCastLogic castFromString{P::CinputStruct::object(), P::CinputStructMask::object(), P::CinputStructKnownSafe::object()};
const CastToText castToText;
const CompareWithStruct compareWithStruct;
const FieldNullTest recordIsNull{true}, recordIsNotNull{false};

const TypeLogic::CastEntry structCasts[] = {{TypeTag::Char, &castFromString}, {TypeTag::Varchar, &castFromString}, {TypeTag::Clob, &castFromString}};
const TypeLogic::ComparisonEntry structComparisons[] = {{TypeTag::Struct, &compareWithStruct}};
const TypeLogic::NaryEntry structFunctions[] = {{functionnumbers::RecordIsNull, &recordIsNull}, {functionnumbers::RecordIsNotNull, &recordIsNotNull}};

const struct StructInitialization {
   StructInitialization() { Struct::initialize(); }
} structInitialization;

}

void Struct::initialize() {
   static Struct logic(structCasts, {}, structComparisons, {}, {}, structFunctions);
   install(TypeTag::Struct, logic);
}

const TypeLogic::CastLogic& Struct::textCast() { return castToText; }

}
