// The class types of the result-delivery structs, built once per process, and the start-up binding of their proxies.
#include "tools/nordad/LibpqProxies.hpp"

#include "cts/codegen/builder/OpaqueClassType.hpp"
#include "cts/codegen/builder/StringAllocatorProxy.hpp"

#include <cstddef>

namespace server::proxy {

namespace ir = norda::codegen::ir;
using norda::codegen::proxy::opaqueClassType;

namespace {

using M = QueryMessageBuffer;
using R = LibpqRuntime;
// Registers the five run-time functions that generated code calls for result delivery, and
// describes to the code generator the structs those calls pass around. The binding is a
// namespace-scope object, so it is constructed during static initialisation, and a further proxy
// in the header would need its own entry here.
const norda::codegen::proxy::RuntimeFunctionUnitBinding startupBinding{
   &M::Cinit::binding, &M::Cdestroy::binding, &M::CfinalFlushQueryEnd::binding, &R::CserverOutput::binding, &R::CsendTuple::binding};

}

ir::Type WriteBuffer::getType() { return opaqueClassType<server::WriteBuffer>("server::WriteBuffer"); }

ir::Type QueryMessageBuffer::getType() {
   return opaqueClassType<server::WriteBuffer::QueryMessageBuffer>("server::WriteBuffer::QueryMessageBuffer");
}

ir::Type OutputDescription::getType() {
   using D = server::LibpqRuntime::OutputDescription;
   // Generated code fills this struct by byte offset. Its fields take 8 + 8 + 4 = 20 bytes and
   // padding makes it 24, so a reordered or added field stops the build here.
   static_assert(offsetof(D, out) == 0 && offsetof(D, data) == 8 && offsetof(D, slot) == 16 && sizeof(D) == 24);
   static const ir::ClassDescriptor descriptor{"server::LibpqRuntime::OutputDescription", sizeof(D), 3,
                                               {QueryMessageBuffer::getType().pointerTo(), ir::Type(ir::Type::Int8).pointerTo().pointerTo(),
                                                ir::Type(ir::Type::Int32)}};
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

}
