// The declaration of a proxied run-time function in the IR program under construction.
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"

#include "ir/IRCodegen.hpp"

namespace norda::codegen::proxy::detail {

ir::IRFunction declareRuntimeFunction(CodeGen& codegen, const BoundRuntimeFunction& function, bool isMember, uint8_t resultKind,
                                      uint8_t resultSigned, std::span<const ir::ParameterInfo> parameters, uint32_t attributes) {
   return codegen.getIRBuilder().declareExternalFunction(function.symbol, isMember, resultKind, resultSigned, parameters,
                                                         function.address, attributes);
}

}
