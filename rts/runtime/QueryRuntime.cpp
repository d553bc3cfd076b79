// The session flag of the running execution's result pipeline.
#include "rts/runtime/QueryRuntime.hpp"

#include "rts/runtime/Session.hpp"

namespace norda {

void QueryRuntime::setLastPipelineReached() { Session::getCurrent().setLastPipelineReached(true); }

}
