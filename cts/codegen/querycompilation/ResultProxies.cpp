// The class types of the result objects, built once per process, and the start-up binding of their proxies.
#include "cts/codegen/querycompilation/ResultProxies.hpp"

#include "cts/codegen/builder/OpaqueClassType.hpp"

namespace norda::codegen::proxy {

namespace {

using R = ResultConsumer;
using D = DebugStringStream;
// The list names the binding of each proxy that the header declares, CdebugOutput included
// although generated code makes no call to it. It is kept by hand, so a proxy added to the header
// belongs here as well.
const RuntimeFunctionUnitBinding startupBinding{&R::CconsumeBigInt::binding, &R::CconsumeJson::binding, &R::CconsumeTuple::binding,
                                                &D::Ccreate::binding,        &D::Cdestroy::binding,     &D::Cprint::binding,
                                                &D::CdebugOutput::binding,   &D::CprintNullSs::binding,
                                                &D::CprintSpaceSs::binding,  &D::CprintNlSs::binding, &D::CprintLine::binding,
                                                &DeferredError::Craise::binding};

}

// Inside this namespace the plain name ResultConsumer means the proxy, so the run-time class has
// to be written with its full qualification.
ir::Type ResultConsumer::getType() { return opaqueClassType<norda::codegen::ResultConsumer>("norda::codegen::ResultConsumer"); }

ir::Type DebugStringStream::getType() { return opaqueClassType<norda::DebugStringStream>("norda::DebugStringStream"); }

}
