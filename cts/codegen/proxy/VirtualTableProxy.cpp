// The class types of a system-table scan, built once per process, and the start-up binding of its proxies.
#include "cts/codegen/proxy/VirtualTableProxy.hpp"

namespace norda::codegen::proxy {

namespace {

using P = VirtualTable;
const RuntimeFunctionUnitBinding startupBinding{&P::Cinit::binding, &P::Cdestroy::binding, &P::CgetSize::binding,
                                                &P::CgetRow::binding};

}

ir::Type VirtualTable::getType() {
   // The descriptor below repeats 88 and 3 (alignment 8 = 1 << 3) as literals, so the build has to
   // stop here when the run-time class changes its layout.
   static_assert(sizeof(norda::VirtualTable) == 88 && alignof(norda::VirtualTable) == 8);
   // Static, so that the descriptor lives as long as the type built from it and every call returns
   // that one type.
   static const ir::ClassDescriptor descriptor{"norda::VirtualTable", 88, 3, {ir::Type(ir::Type::Int8).arrayOf(88)}};
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

ir::Type VirtualTableBase::Configuration::getType() {
   using Configuration = norda::VirtualTableBase::Configuration;
   // Guards the literals 32 and 3 of the descriptor in the same way.
   static_assert(sizeof(Configuration) == 32 && alignof(Configuration) == 8);
   static const ir::ClassDescriptor descriptor{"norda::VirtualTableBase::Configuration", 32, 3,
                                               {ir::Type(ir::Type::Int8).arrayOf(32)}};
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

}
