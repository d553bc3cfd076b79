// Test support for limits that watch the data errors of rows: the worker states of a limit's pipeline (quota,
// in-use byte, the byte set while an admitted row is handed on) and a watch over them that the scanned pipeline's
// container follows as if the limit's pipeline were nested into it.
#pragma once

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/query/Limit.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/query/ThreadStateContainer.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace norda::test {

struct WatchedState {
   uint64_t quota;
   uint8_t inUse;
   uint8_t passing;
};

// A limit with the remainder given and empty quotas in every worker state: used up when the remainder is 0.
class WatchedLimit {
   public:
   WatchedLimit(QueryResources& resources, uint64_t remainder)
      : resources(resources), container(ThreadStateContainer::create(resources, sizeof(WatchedState), true, {})), remainder(remainder) {
      for (uint64_t slot = 0; slot < container->getSlotCount(); ++slot) state(slot) = {0, 1, 0};
      Limit::watchRowErrors(&watch, container, &this->remainder, offsetof(WatchedState, quota), offsetof(WatchedState, passing),
                            offsetof(WatchedState, inUse));
   }
   WatchedLimit(const WatchedLimit&) = delete;
   WatchedLimit& operator=(const WatchedLimit&) = delete;
   ~WatchedLimit() { ThreadStateContainer::destroy(resources, container); }

   WatchedState& state(uint64_t slot) { return *static_cast<WatchedState*>(ThreadStateContainer::accessThreadState(container, slot)); }
   // The scanned pipeline's rows feed the limit from now on.
   void feedFrom(ThreadStateContainer* scanned) { Limit::watchRowErrorsAbove(&watch, scanned); }

   QueryResources& resources;
   ThreadStateContainer* container;
   uint64_t remainder;
   LimitWatch watch;
};

inline RuntimeException dataError(const char* text, Sqlstate state = makeSqlstate("22012")) {
   return RuntimeException(state, LocalizedString::fromText(text));
}

// The SQL state that the call raised, or "nothing".
inline std::string stateRaisedBy(const std::function<void()>& run) {
   try {
      run();
   } catch (const RuntimeException& error) {
      return toString(error.state);
   }
   return "nothing";
}

}
