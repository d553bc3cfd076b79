// The session flag of the running execution's result pipeline and the cancellation check of run-time operators.
#include "rts/runtime/QueryRuntime.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/QueryResources.hpp"
#include "rts/runtime/Session.hpp"

namespace norda {

void QueryRuntime::setLastPipelineReached() { Session::getCurrent().setLastPipelineReached(true); }

void QueryRuntime::checkForCancelation(QueryResources& resources) {
   if (resources.cancelation->load(std::memory_order_acquire) != 0) RuntimeException::throwCanceled();
}

}
