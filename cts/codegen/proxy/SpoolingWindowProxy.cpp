// The class type of the spooling window, built once per process, and the start-up binding of its proxies.
#include "cts/codegen/proxy/SpoolingWindowProxy.hpp"

#include "cts/codegen/proxy/SpoolingSortProxy.hpp"

#include <utility>
#include <vector>

namespace norda::codegen::proxy {

namespace {

using P = SpoolingWindow;
const RuntimeFunctionUnitBinding startupBinding{&P::Cinitialize::binding, &P::Cdestroy::binding,
                                                &P::CproduceOutput::binding, &P::CreleaseMem::binding,
                                                &P::Creset::binding, &P::CstoreInputTuple::binding,
                                                &P::CstoreInputTupleDone::binding, &P::CaddOrderedSetAggregate::binding};

}

ir::Type SpoolingWindow::getType() {
   // Generated code reserves the type's bytes for the object.
   static_assert(sizeof(norda::SpoolingWindow) <= 336 && alignof(norda::SpoolingWindow) == 8);
   static const ir::ClassDescriptor descriptor = [] {
      // The members of the sort's first 56 bytes, then the window's opaque rest.
      const auto sortMembers = SpoolingSort::getType().getMembers();
      std::vector<ir::Type> members(sortMembers.begin(), sortMembers.begin() + 4);
      members.push_back(ir::Type(ir::Type::Int8).arrayOf(280));
      return ir::ClassDescriptor{"norda::SpoolingWindow", 336, 3, std::move(members)};
   }();
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

}
