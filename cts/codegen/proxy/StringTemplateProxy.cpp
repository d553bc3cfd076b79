// The class type of the string template, built once per process, and the start-up binding of its proxies.
#include "cts/codegen/proxy/StringTemplateProxy.hpp"

#include "cts/codegen/builder/OpaqueClassType.hpp"

namespace norda::codegen::proxy {

namespace {

using P = StringTemplate;
const RuntimeFunctionUnitBinding startupBinding{&P::Cinit::binding, &P::Cdestroy::binding, &P::CinsertIntegers::binding,
                                                &P::Cfinalize::binding, &P::CgetNextLine::binding};

}

ir::Type StringTemplate::getType() { return opaqueClassType<norda::StringTemplate>("norda::StringTemplate"); }

}
