// The class type of an external scan's source, built once per process from the run-time class's size.
#include "cts/codegen/ExternalFormatSourceProxy.hpp"

#include "cts/codegen/OpaqueClassType.hpp"
#include "rts/external/ExternalFormatSource.hpp"

namespace norda::codegen::proxy {

ir::Type ExternalFormatSource::getType() {
   static_assert(sizeof(norda::ExternalFormatSource) == 8 && alignof(norda::ExternalFormatSource) == 8);
   return opaqueClassType<norda::ExternalFormatSource>("norda::ExternalFormatSource");
}

}
