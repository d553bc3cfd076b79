// The class types of the result objects, built once per process, and the start-up binding of their proxies.
#include "cts/codegen/querycompilation/ResultProxies.hpp"

#include <bit>

namespace norda::codegen::proxy {

namespace {

template <class T>
ir::Type opaqueType(const char* name) {
   static const ir::ClassDescriptor descriptor{
      name, sizeof(T), static_cast<uint32_t>(std::countr_zero(alignof(T))), {ir::Type(ir::Type::Int8).arrayOf(sizeof(T))}};
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

using R = ResultConsumer;
using D = DebugStringStream;
const RuntimeFunctionUnitBinding startupBinding{&R::CconsumeBigInt::binding, &R::CconsumeJson::binding, &R::CconsumeTuple::binding,
                                                &D::Ccreate::binding,        &D::Cdestroy::binding,     &D::Cprint::binding,
                                                &D::CprintWord::binding,     &D::CprintWide::binding,   &D::CprintNull::binding,
                                                &D::CprintSpace::binding,    &D::CprintNewline::binding, &D::CprintLine::binding,
                                                &DeferredError::Craise::binding};

}

ir::Type ResultConsumer::getType() { return opaqueType<norda::codegen::ResultConsumer>("norda::codegen::ResultConsumer"); }

ir::Type DebugStringStream::getType() { return opaqueType<norda::DebugStringStream>("norda::DebugStringStream"); }

}
