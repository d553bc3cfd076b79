// Parallel loops of run-time operators: ranges claimed piece by piece by the workers of one query task, placed in the caller's frame.
#pragma once

#include "infra/parallel/SchedulerBase.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/query/QueryTask.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

namespace norda {

// Items [begin, end) handed out grain items per claim; T is an index or a pointer into an
// array. The claim cursor may run past end, so a range serves one loop only.
template <class T>
struct blocked_range {
   blocked_range(T begin, T end, uint64_t grain) noexcept : begin(begin), end(end), grain(std::max<uint64_t>(grain, 1)) {}

   std::atomic<T> begin;
   T end;
   uint64_t grain;
};

// The nodes of a null-terminated list linked through their member next, one node per claim.
template <class Node>
struct list_range {
   explicit list_range(Node* head) noexcept : cursor(head) {}

   std::atomic<Node*> cursor;
};

// A loop as a query task. The lambda is called with a blocked range's piece (begin, end, slot),
// or with a list range's node and slot, returning false to end the whole loop. Its captures
// point into the frame of the function that runs the loop, which waits for the task.
template <class Range, class Lambda>
class ParallelForImpl final : public QueryTask {
   public:
   template <class... RangeArguments>
   ParallelForImpl(QueryResources& resources, const char* name, Lambda lambda, RangeArguments&&... range)
      : QueryTask(resources, name), lambda(std::move(lambda)), range(std::forward<RangeArguments>(range)...) {}

   bool run(unsigned slot) override {
      if constexpr (requires { range.grain; }) {
         auto old = range.begin.fetch_add(range.grain);
         if (old >= range.end) return false;
         auto pieceEnd = static_cast<uint64_t>(range.end - old) > range.grain ? old + range.grain : range.end;
         lambda(old, pieceEnd, slot);
         return true;
      } else {
         auto* node = range.cursor.load();
         while (node && !range.cursor.compare_exchange_weak(node, node->next)) {
         }
         if (!node) return false;
         return lambda(node, slot);
      }
   }

   private:
   Lambda lambda;
   Range range;
};

// Runs its lambda once, whichever worker comes first.
template <class Lambda>
class RunOnceTask final : public QueryTask {
   public:
   RunOnceTask(QueryResources& resources, const char* name, Lambda lambda)
      : QueryTask(resources, name), lambda(std::move(lambda)) {}

   bool run(unsigned) override {
      if (done.exchange(true)) return false;
      lambda();
      return false;
   }

   private:
   std::atomic<bool> done{false};
   Lambda lambda;
};

// The caller's buffer for InlineAllocator: memory in it is reclaimed as a whole when the last
// object in it goes, which may happen on a worker thread.
template <std::size_t N>
struct InlineArena {
   alignas(std::max_align_t) std::byte buffer[N];
   std::atomic<uint64_t> offset{0};
   std::atomic<uint64_t> count{0};
};

// Allocates from an InlineArena while it has room, else from the fallback.
template <class T, std::size_t N, class Fallback = std::allocator<T>>
class InlineAllocator {
   public:
   using value_type = T;
   template <class U>
   struct rebind {
      using other = InlineAllocator<U, N, typename std::allocator_traits<Fallback>::template rebind_alloc<U>>;
   };

   explicit InlineAllocator(InlineArena<N>& arena) noexcept : arena(&arena) {}
   template <class U, class F>
   InlineAllocator(const InlineAllocator<U, N, F>& other) noexcept : arena(other.getArena()) {}

   T* allocate(std::size_t n) {
      // Rounded so that the next object in the buffer is aligned as well.
      uint64_t size = (n * sizeof(T) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);
      arena->count.fetch_add(1);
      uint64_t offset = arena->offset.fetch_add(size);
      if (offset + size > N) {
         if (arena->count.fetch_sub(1) == 1)
            arena->offset.store(0);
         else
            arena->offset.fetch_sub(size);
         return Fallback().allocate(n);
      }
      return reinterpret_cast<T*>(arena->buffer + offset);
   }

   void deallocate(T* pointer, std::size_t n) noexcept {
      auto* bytes = reinterpret_cast<std::byte*>(pointer);
      if (bytes < arena->buffer || bytes >= arena->buffer + N) {
         Fallback().deallocate(pointer, n);
         return;
      }
      if (arena->count.fetch_sub(1) == 1) arena->offset.store(0);
   }

   InlineArena<N>* getArena() const noexcept { return arena; }

   template <class U, class F>
   bool operator==(const InlineAllocator<U, N, F>& other) const noexcept {
      return arena == other.getArena();
   }

   private:
   InlineArena<N>* arena;
};

// Room for a task and the bookkeeping of its shared handle.
template <class Task>
inline constexpr std::size_t inlineTaskBufferSize = sizeof(Task) + 64;

// Creates the task in the caller's frame, runs it on the query's scheduler (all on the calling
// thread as slot 0 with forceSerial) and returns when it has finished; the first error of the
// lambda is rethrown here.
template <class Task, class... Arguments>
void executeInlineTask(QueryResources& resources, bool forceSerial, Arguments&&... arguments) {
   InlineArena<inlineTaskBufferSize<Task>> arena;
   std::shared_ptr<scheduler::Task> task = std::allocate_shared<Task>(
      InlineAllocator<Task, inlineTaskBufferSize<Task>>(arena), resources, std::forward<Arguments>(arguments)...);
   resources.getScheduler().executeTaskSet(std::move(task), forceSerial);
}

// A loop over any range (blocked_range or list_range), named name in the scheduler's records.
template <class Range, class Lambda, class... RangeArguments>
void executeParallelLoop(QueryResources& resources, const char* name, bool forceSerial, Lambda lambda,
                         RangeArguments&&... range) {
   executeInlineTask<ParallelForImpl<Range, Lambda>>(resources, forceSerial, name, std::move(lambda),
                                                     std::forward<RangeArguments>(range)...);
}

// The loop over the indexes [begin, end), grain indexes per claim.
template <class Lambda>
void parallelFor(bool forceSerial, Lambda lambda, uint64_t begin, uint64_t end, uint64_t grain, QueryResources& resources,
                 const char* name) {
   executeParallelLoop<blocked_range<uint64_t>>(resources, name, forceSerial, std::move(lambda), begin, end, grain);
}

}
