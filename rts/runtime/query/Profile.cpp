// Recording the trace of generated code's regions in per-slot buffers, and writing it out.
#include "rts/runtime/query/Profile.hpp"

#include "infra/osdep/Thread.hpp"
#include "infra/parallel/SchedulerBase.hpp"
#include "rts/runtime/session/GlobalInfrastructure.hpp"
#include "rts/runtime/session/Session.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace norda {

// Records when scopes are entered and left on the task slots and writes the trace to a file when
// the process ends. registerScope hands out an id for a name, and enterTraceScope and
// leaveTraceScope append timed events to the current slot's chain of buffers. They share one
// TraceState, which registering or entering creates on first use and dumpTrace takes away. Without
// the setting, dumpTrace writes nothing.
Setting<std::string> profileFile(SettingOptions(0), "profile_file", "File to which profiling information will be written.", "");

namespace {

// Scope id 0 ends the innermost open region of the slot.
struct TraceEvent {
   uint64_t scopeId;
   uint64_t nanoseconds;
};

struct TraceBuffer {
   static constexpr uint64_t capacity = 262144;
   TraceBuffer* next = nullptr;
   uint64_t count = 0;
   TraceEvent events[capacity];
};

struct SlotEvents {
   TraceBuffer* head = nullptr;
   TraceBuffer* tail = nullptr;
};

struct TraceState {
   explicit TraceState(uint64_t slotCount) : slotCount(slotCount), slots(slotCount + 1) {}
   ~TraceState() {
      for (SlotEvents& slot : slots)
         for (TraceBuffer* buffer = slot.head; buffer;) delete std::exchange(buffer, buffer->next);
   }

   uint64_t slotCount;
   // Registrations come from concurrent compilations.
   std::mutex scopesLock;
   std::unordered_map<std::string, uint64_t> scopes;
   std::vector<SlotEvents> slots;
};

std::atomic<TraceState*> traceState{nullptr};
std::atomic<bool> creating{false};

uint64_t now() {
   return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

TraceState& getOrCreateTraceState() {
   if (TraceState* state = traceState.load(std::memory_order_acquire)) return *state;
   // The flag serves as a spin lock. Whoever gets it must load the state again, because another
   // thread may have created it during the wait.
   for (unsigned attempt = 0; creating.exchange(true, std::memory_order_acquire); ++attempt) Thread::yield(attempt);
   TraceState* state = traceState.load(std::memory_order_acquire);
   if (!state) {
      try {
         uint64_t slotCount = Session::getCurrent().getGlobalInfrastructure().getScheduler().getTaskSlotCount();
         state = new TraceState(slotCount);
      } catch (...) {
         // Without this, a failed creation would leave the flag set and other threads would wait
         // for ever.
         creating.store(false, std::memory_order_release);
         throw;
      }
      traceState.exchange(state, std::memory_order_acq_rel);
   }
   creating.store(false, std::memory_order_release);
   return *state;
}

SlotEvents& currentSlot(TraceState& state) {
   // Slot numbers from slotCount up share the extra last entry of the vector, which dumpTrace does
   // not write.
   return state.slots[std::min<uint64_t>(Scheduler::currentTaskSlot(), state.slotCount)];
}

TraceEvent& appendEvent(SlotEvents& slot) {
   if (slot.tail->count == TraceBuffer::capacity) {
      auto* next = new TraceBuffer();
      slot.tail->next = next;
      slot.tail = next;
   }
   return slot.tail->events[slot.tail->count++];
}

// A line feed becomes 0x01 'n' and 0x01 becomes 0x01 0x01, so that every name keeps to one line.
void writeEscapedName(std::ostream& out, const std::string& name) {
   for (char c : name) {
      if (c == '\n') out << '\x01' << 'n';
      else if (c == '\x01') out << '\x01' << '\x01';
      else out << c;
   }
   out << '\n';
}

// The trace is written when the process ends, before the setting it names is gone.
struct DumpAtExit {
   // Static objects of a file are destroyed in reverse order of their definition, so dumpAtExit
   // has to stay below profileFile.
   ~DumpAtExit() { Profile::dumpTrace(); }
} dumpAtExit;

}

bool Profile::collectProfile() { return profileFile.isExplicitlySet(); }

uint64_t Profile::registerScope(const std::string& name) {
   TraceState& state = getOrCreateTraceState();
   std::lock_guard guard(state.scopesLock);
   // Ids start at 1, as 0 marks the end of a scope, and a name registered twice keeps its first
   // id.
   auto [place, added] = state.scopes.try_emplace(name, state.scopes.size() + 1);
   return place->second;
}

void Profile::enterTraceScope(uint64_t scopeId) {
   TraceState& state = getOrCreateTraceState();
   SlotEvents& slot = currentSlot(state);
   if (!slot.head) slot.head = slot.tail = new TraceBuffer();
   TraceEvent& event = appendEvent(slot);
   event.scopeId = scopeId;
   // The time is read last here but first in leaveTraceScope, which keeps the cost of appending
   // these two events, even with a new buffer, out of the scope's measured time.
   event.nanoseconds = now();
}

void Profile::leaveTraceScope() {
   uint64_t timestamp = now();
   TraceState* state = traceState.load(std::memory_order_acquire);
   if (!state) return;
   SlotEvents& slot = currentSlot(*state);
   // Without an earlier enter on this slot there is no buffer, and the event is dropped.
   if (!slot.tail) return;
   appendEvent(slot) = {0, timestamp};
}

void Profile::dumpTrace() {
   if (!traceState.load(std::memory_order_acquire) || !profileFile.isExplicitlySet()) return;
   // The exchange lets one caller take the state, which is deleted on return, so no thread may
   // still be recording.
   std::unique_ptr<TraceState> state(traceState.exchange(nullptr, std::memory_order_acq_rel));
   if (!state) return;
   // An unopened file takes the writes and drops them.
   std::ofstream out(profileFile.get(), std::ios::binary | std::ios::trunc);
   std::vector<std::pair<uint64_t, const std::string*>> scopes;
   for (const auto& [name, id] : state->scopes) scopes.emplace_back(id, &name);
   // The map has no order; sorting by id puts the name of scope n on the nth line after the count.
   std::sort(scopes.begin(), scopes.end());
   out << scopes.size() << std::endl;
   for (const auto& scope : scopes) writeEscapedName(out, *scope.second);
   out << state->slotCount << std::endl;
   for (uint64_t s = 0; s < state->slotCount; ++s) {
      uint64_t total = 0;
      for (TraceBuffer* buffer = state->slots[s].head; buffer; buffer = buffer->next) total += buffer->count;
      out << total << std::endl;
      for (TraceBuffer* buffer = state->slots[s].head; buffer; buffer = buffer->next)
         for (uint64_t i = 0; i < buffer->count; ++i) out << buffer->events[i].scopeId << ' ' << buffer->events[i].nanoseconds << ' ';
      out << std::endl;
   }
   // The last line of the trace is the measured length, in nanoseconds, of a sleep of nominally 10
   // ms.
   uint64_t before = now();
   std::this_thread::sleep_for(std::chrono::milliseconds(10));
   out << now() - before << std::endl;
}

}
