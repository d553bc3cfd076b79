// The cast from text and the comparison of aclitem values and the lists under which their type logic finds them.
// A value holds role ids, so the run time resolves the names of its text form in the session's catalog.
#include "cts/codegen/typelogic/AclItem.hpp"

#include "cts/codegen/proxy/AclRuntimeProxy.hpp"
#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/comparison/OrderedComparison.hpp"
#include "cts/codegen/typelogic/StringOperands.hpp"
#include "cts/codegen/typelogic/TextInputCast.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

using namespace stringoperands;
using ir::IRValue;
using P = proxy::AclRuntime;

// By the run time's order of the stored bytes.
struct CompareWithAclItem final : TypeLogic::SimpleComparison {
   IRValue emitValueComparison(CodeGen& codegen, TypeLogic::ComparisonMode mode, IRValue left, IRValue right) const override {
      IRValue order = P::CcompareAclItem::call(raw(codegen, left), raw(codegen, right)).value;
      return orderHolds(codegen.getIRBuilder(), mode, order);
   }
};

// The text, read in the cast's error mode.
const TextInputCastLogic castFromString{P::CinputAclItem::object(), P::CinputAclItemMask::object(), P::CinputAclItemKnownSafe::object()};
const CompareWithAclItem compareWithAclItem;

const TypeLogic::CastEntry aclItemCasts[] = {{TypeTag::AclItem, &TypeLogic::identityCast},
                                             {TypeTag::Char, &castFromString},
                                             {TypeTag::Varchar, &castFromString},
                                             {TypeTag::Clob, &castFromString}};
const TypeLogic::ComparisonEntry aclItemComparisons[] = {{TypeTag::AclItem, &compareWithAclItem}};

const struct AclItemInitialization {
   AclItemInitialization() { AclItem::initialize(); }
} aclItemInitialization;

}

void AclItem::initialize() {
   static AclItem logic(aclItemCasts, {}, aclItemComparisons, {}, {}, {});
   install(TypeTag::AclItem, logic);
}

}
