// The trace-region guard of operator code: registering the region's name and emitting the calls of the
// profile trace at its ends.
#include "cts/codegen/querycompilation/ProfileTraceScope.hpp"

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/proxy/ProfileProxy.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/query/Profile.hpp"

namespace norda::codegen {

ProfileTraceScope::ProfileTraceScope(CodeGen& codegen, const std::string& name)
   : codegen(norda::Profile::collectProfile() ? &codegen : nullptr) {
   if (!this->codegen) return;
   uint64_t scope = norda::Profile::registerScope(name);
   proxy::Profile::CenterTraceScope::call(values::RawValue{&codegen, codegen.getIRBuilder().constInt64(static_cast<int64_t>(scope))});
}

// noexcept: a failure while emitting ends the process rather than leaving a region open.
ProfileTraceScope::~ProfileTraceScope() {
   if (codegen) proxy::Profile::CleaveTraceScope::call(*codegen);
}

}
