// The class types of the chained hash index, built once per process, and the start-up binding of its proxies.
#include "cts/codegen/proxy/HashIndexProxy.hpp"

#include "cts/codegen/builder/OpaqueClassType.hpp"

#include <cstddef>

namespace norda::codegen::proxy {

namespace {

using P = HashIndex;
const RuntimeFunctionUnitBinding startupBinding{&P::Clookup::binding,  &P::Cinsert::binding,  &P::Cerase::binding,
                                                &P::Cinit::binding,    &P::Cdestroy::binding, &P::Crehash::binding,
                                                &P::CwrittenSize::binding, &P::Cwrite::binding, &P::Cread::binding,
                                                &P::Pool::CallocateChunk::binding};

using RuntimeEntry = norda::HashIndex::Entry;
// Generated code walks the chains through the member numbers of the class type below, whose two
// int64 and one pointer fall at 0, 8 and 16. Should the run-time entry be rearranged, the build
// stops here before such code could read the wrong field.
static_assert(offsetof(RuntimeEntry, hash) == 0 && offsetof(RuntimeEntry, data) == 8 && offsetof(RuntimeEntry, next) == 16);

}

ir::Type HashIndex::getType() {
   return opaqueClassType<norda::HashIndex>("norda::HashIndex");
}

ir::Type HashIndex::Pool::getType() { return opaqueClassType<norda::HashIndex::Pool>("norda::HashIndex::Pool"); }

ir::Type HashIndex::Entry::getType() {
   static const ir::ClassDescriptor descriptor = [] {
      const ir::Type i64(ir::Type::Int64), bytes(ir::Type::Int8);
      // The link is typed as an int8 pointer, not as a pointer to the entry type. That avoids a
      // type referring to itself, so the descriptor can be complete and const from the start, but
      // code following a chain must treat the link as an entry's address again.
      return ir::ClassDescriptor{"norda::HashIndex::Entry", sizeof(RuntimeEntry), 3, {i64, i64, bytes.pointerTo()}};
   }();
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

}
