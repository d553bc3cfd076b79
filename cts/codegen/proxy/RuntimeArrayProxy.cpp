// The class type of the array view, built once per process, and the start-up binding of its proxies.
#include "cts/codegen/proxy/RuntimeArrayProxy.hpp"

#include <cstddef>

namespace norda::codegen::proxy {

namespace {

// Passes the bindings of the array view's two proxies on at start-up and builds the class type
// that describes the view to generated code. The type is laid out by hand as named fields with
// opaque byte arrays between them, and the field indices in the header count these members.
const RuntimeFunctionUnitBinding startupBinding{&RuntimeArray::Cinit::binding, &RuntimeArray::Cdump::binding};

using View = norda::RuntimeArray;
// Ties the hand-written member list in getType to the run-time struct: a field that moves there
// stops the build instead of letting generated code read the wrong bytes.
static_assert(offsetof(View, array) == 24 && offsetof(View, numElements) == 48 && offsetof(View, data) == 56 &&
              offsetof(View, elements) == 72 && offsetof(View, nulls) == 80 && offsetof(View, strings) == 88);

}

ir::Type RuntimeArray::getType() {
   static const ir::ClassDescriptor descriptor = [] {
      ir::Type bytes(ir::Type::Int8);
      ir::Type pointer = bytes.pointerTo();
      // Sizes add up to the asserted offsets: 24 opaque bytes, 16 for the value at 24, 8 opaque,
      // the count at 48, a pointer at 56, 8 opaque, then pointers at 72, 80 and 88, ending at 96.
      // The 3 is the alignment as a power of two, 8 bytes. The opaque stretches count as members,
      // so numElements has index 3.
      return ir::ClassDescriptor{"norda::RuntimeArray", 96, 3,
                                 {bytes.arrayOf(24), ir::Type(ir::Type::Data128), bytes.arrayOf(8), ir::Type(ir::Type::Int64),
                                  pointer, bytes.arrayOf(8), pointer, pointer, pointer}};
   }();
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

}
