// The class type of the script string, built once per process, and the start-up binding of its proxies.
#include "cts/codegen/proxy/ScriptStringProxy.hpp"

#include <bit>

namespace norda::codegen::proxy {

namespace {

using P = ScriptString;
// The six proxies are bound together at start-up; a proxy added to the header has to be added here
// as well.
const RuntimeFunctionUnitBinding startupBinding{&P::Cdestroy::binding,        &P::Cassign::binding, &P::Cappend::binding,
                                                &P::CappendMultiple::binding, &P::Cmove::binding,   &P::Cclear::binding};

using Layout = norda::ScriptStringLayout;
// The offsets come from the separate Layout description, and the two checks chain them without
// gaps: with 8-byte pointers, data is at 0, length at 8, capacity at 12, and the object ends at
// 16.
static_assert(Layout::dataOffset == 0 && Layout::lengthOffset == sizeof(char*));
static_assert(Layout::capacityOffset == Layout::lengthOffset + sizeof(uint32_t) && sizeof(norda::ScriptString) == Layout::capacityOffset + sizeof(uint32_t));

}

ir::Type ScriptString::getType() {
   static const ir::ClassDescriptor descriptor = [] {
      const ir::Type bytes(ir::Type::Int8);
      // Size and alignment are taken from the run-time class; countr_zero turns the alignment into
      // its exponent, 8 giving 3. The capacity is an opaque 4-byte array, so generated code has no
      // named field for it.
      return ir::ClassDescriptor{"norda::ScriptString", sizeof(norda::ScriptString),
                                 static_cast<uint32_t>(std::countr_zero(alignof(norda::ScriptString))),
                                 {bytes.pointerTo(), ir::Type(ir::Type::Int32), bytes.arrayOf(sizeof(uint32_t))}};
   }();
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

}
