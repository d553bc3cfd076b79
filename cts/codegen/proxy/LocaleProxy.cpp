// The class type of norda::Locale, built once per process.
#include "cts/codegen/proxy/LocaleProxy.hpp"

#include "cts/codegen/builder/OpaqueClassType.hpp"
#include "rts/runtime/locale/Locale.hpp"

namespace norda::codegen::proxy {

ir::Type Locale::getType() { return opaqueClassType<norda::Locale>("norda::Locale"); }

}
