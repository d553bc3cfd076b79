// The session flag of the running execution's result pipeline, and its cancellation check.
#include "rts/runtime/QueryRuntime.hpp"

#include "infra/parallel/Transaction.hpp"
#include "rts/runtime/QueryResources.hpp"
#include "rts/runtime/Session.hpp"

namespace norda {

void QueryRuntime::setLastPipelineReached() { Session::getCurrent().setLastPipelineReached(true); }

void QueryRuntime::checkForCancelation(QueryResources& resources) { resources.transaction->checkForCancelation(); }

}
