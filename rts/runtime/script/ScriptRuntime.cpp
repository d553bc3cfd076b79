// Run-time functions of script functions.
#include "rts/runtime/script/ScriptRuntime.hpp"

#include "infra/osdep/Thread.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include "rts/runtime/query/QueryRuntime.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace norda {

namespace {

constexpr const char* modulePath = "norda/rts/runtime/ScriptRuntime";
// What one more call needs at least: the frames of the generated function and of the run-time
// functions it calls before it checks again.
constexpr uint64_t callReserve = 64 * 1024;
// How long a sleep goes without looking for a cancellation.
constexpr std::chrono::milliseconds sleepSlice{10};

}

void ScriptRuntime::enterFunction() {
   if (Thread::isStackOverflowImminent(callReserve))
      throw RuntimeException(makeSqlstate("54001"), LocalizedString(modulePath, "stack depth limit exceeded"));
}

void ScriptRuntime::clearState(void* state, uint64_t size) { std::memset(state, 0, size); }

void ScriptRuntime::sleep(QueryResources& resources, int64_t milliseconds) {
   using Clock = std::chrono::steady_clock;
   const Clock::time_point end = Clock::now() + std::chrono::milliseconds(std::max<int64_t>(milliseconds, 0));
   for (Clock::time_point now = Clock::now(); now < end; now = Clock::now()) {
      QueryRuntime::checkForCancelation(resources);
      std::this_thread::sleep_for(std::min<Clock::duration>(end - now, sleepSlice));
   }
   QueryRuntime::checkForCancelation(resources);
}

void ScriptRuntime::rollBack() {
   throw RuntimeException(makeSqlstate("40000"), LocalizedString(modulePath, "the transaction was rolled back by a function"));
}

}
