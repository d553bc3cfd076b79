// The casts and the comparison of uuid values and the lists under which their type logic finds them. A value
// is its 16 bytes in text order; the run time parses, writes and orders them.
#include "cts/codegen/typelogic/UUID.hpp"

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/NullGuard.hpp"
#include "cts/codegen/comparison/OrderedComparison.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/codegen/typelogic/StringOperands.hpp"
#include "cts/codegen/typelogic/TextInputCast.hpp"
#include "cts/codegen/proxy/UUIDRuntimeProxy.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

using namespace stringoperands;
using ComparisonMode = TypeLogic::ComparisonMode;
using Value = TypeLogic::Value;
using ir::IRValue;
using P = proxy::UUIDRuntime;

// The text form, limited to the target's declared length as any text is.
struct CastToText final : TypeLogic::CastLogic {
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, IRValue& failure) const override {
      Type text(TypeTag::Varchar, request.source.type.isNullable());
      IRValue value = emitWhereNotNull(codegen, request.source.null, text,
         [&] { return P::CcastUUIDToText::call(codegen.emitStringAllocator(), raw(codegen, request.source.value)).value; });
      return cutToTarget(codegen, request, {value, request.source.null, text}, failure);
   }
};

// By the run time's order of the bytes.
struct CompareWithUUID final : TypeLogic::SimpleComparison {
   IRValue emitValueComparison(CodeGen& codegen, ComparisonMode mode, IRValue left, IRValue right) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      IRValue order = P::CcompareUUID::call(raw(codegen, left), raw(codegen, right)).value;
      return orderHolds(builder, mode, order);
   }
};

// The text, read in the cast's error mode.
const TextInputCastLogic castFromString{P::CinputUUID::object(), P::CinputUUIDMask::object(), P::CinputUUIDKnownSafe::object()};
const CastToText castToText;
const CompareWithUUID compareWithUUID;

const TypeLogic::CastEntry uuidCasts[] = {{TypeTag::UUID, &TypeLogic::identityCast},
                                          {TypeTag::Char, &castFromString},
                                          {TypeTag::Varchar, &castFromString},
                                          {TypeTag::Clob, &castFromString}};
const TypeLogic::ComparisonEntry uuidComparisons[] = {{TypeTag::UUID, &compareWithUUID}};

const struct UUIDInitialization {
   UUIDInitialization() { UUID::initialize(); }
} uuidInitialization;

}

void UUID::initialize() {
   static UUID logic(uuidCasts, {}, uuidComparisons, {}, {}, {});
   install(TypeTag::UUID, logic);
}

const TypeLogic::CastLogic& UUID::textCast() { return castToText; }

}
