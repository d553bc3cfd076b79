// The class types of the JSON writer, built once per process, and the start-up binding of its proxies.
#include "cts/codegen/proxy/JSONWriterProxy.hpp"

namespace norda::codegen::proxy {

namespace {

// Hands the bindings of the JSON writer's five proxies to one file-local object at start-up, and
// describes the writer and its state to generated code as plain byte arrays. Each getType builds
// its descriptor and type on the first call and returns that same type on every later one.
const RuntimeFunctionUnitBinding startupBinding{&JSONWriter::CendArray::binding, &JSONWriter::CintValue::binding,
                                                &JSONWriter::CdoubleValue::binding, &JSONWriter::CboolValue::binding,
                                                &JSONWriter::CnullValue::binding};

}

ir::Type JSONWriter::getType() {
   static_assert(sizeof(norda::JSONWriter) == 24 && alignof(norda::JSONWriter) == 8);
   // The 3 is the base-two logarithm of the alignment (2^3 = 8), not a byte count. It and both 24s
   // must change together with the assertion above, which stops the build when the run-time class
   // changes its size or alignment.
   static const ir::ClassDescriptor descriptor{"norda::JSONWriter", 24, 3, {ir::Type(ir::Type::Int8).arrayOf(24)}};
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

ir::Type JSONWriter::State::getType() {
   static_assert(sizeof(norda::JSONWriter::State) == 6 && alignof(norda::JSONWriter::State) == 2);
   // Here the alignment of 2 is 2^1, hence the 1, and six Int8 elements cover the 6 bytes.
   static const ir::ClassDescriptor descriptor{"norda::JSONWriter::State", 6, 1, {ir::Type(ir::Type::Int8).arrayOf(6)}};
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

}
