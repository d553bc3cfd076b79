// Query resources: the pooled bump allocators, string allocation, cancellation and the spooling partition.
#include "rts/runtime/query/QueryResources.hpp"

#include "infra/osdep/Thread.hpp"
#include "infra/parallel/SchedulerBase.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "rts/runtime/session/GlobalInfrastructure.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/runtime/query/SpoolingPartition.hpp"

#include <any>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <utility>

namespace norda {

// Gives one query execution its memory and hands it back at the end. The constructor opens a
// memory region limited by the session's setting and takes a vector of bump allocators from a
// process-wide pool; the destructor offers that vector to the pool again. String bytes come from
// the calling slot's bump allocator or from the region, depending on their lifetime. The spooling
// partition exists only once something asks for it, and its size goes into the transaction's
// statistics at the end, so the transaction must outlive the resources.
Setting<MemoryLimit> sessionMemoryLimit(SettingOptions::Public | SettingOptions::Session | SettingOptions::Mutable,
   "session_memory_limit",
   "The memory limit for an individual session (can be set as an absolute value or as percent of the global memory "
   "limit)",
   MemoryLimit(), std::make_unique<MemoryLimitSettingInterpreter>());
Setting<unsigned> spoolingBufferManagerSize(SettingOptions(0), "spooling_buffer_manager_size",
   "Size in byte of the per-session in-memory buffer pool for spooling (default: 16*1024*1024).", 16777216u);
Setting<bool> logSpoolingFileDeletion(SettingOptions::Public | SettingOptions::Mutable, "log_spooling_file_deletion",
   "Log when a spooling file gets reset", false);

// Must equal the length of the buffer array, which the header spells out separately: allocate()
// checks against this constant only.
const uint32_t BumpAllocator::bufferSize = 65536;

namespace {

using BumpAllocators = std::vector<BumpAllocator>;

// Recycles the allocator vectors of finished executions. Its lock is held only for a count,
// a pop or an append.
class SyncedQueue {
   public:
   // Only a snapshot: another thread may take the last entry before the caller pops, so pop()
   // checks again under its own lock.
   uint64_t size() {
      Guard guard(lock);
      return entries.size();
   }
   BumpAllocators pop() {
      Guard guard(lock);
      if (entries.empty()) throw std::out_of_range("Popping of an empty SyncedQueue");
      // Moving the vector hands over its storage, so no 64 KB buffer is copied while the lock is
      // held.
      BumpAllocators front = std::move(entries.front());
      entries.pop_front();
      return front;
   }
   void push(BumpAllocators&& allocators) {
      Guard guard(lock);
      entries.push_back(std::move(allocators));
   }
   void clear() {
      // Freed once the lock is let go.
      std::deque<BumpAllocators> discarded;
      {
         Guard guard(lock);
         discarded.swap(entries);
      }
   }

   private:
   class Guard {
      public:
      explicit Guard(std::atomic<uint32_t>& lock) : lock(lock) {
         // The exchange returns 1 while another thread holds the lock. Acquire pairs with the
         // release in the destructor, so the new holder sees the previous holder's changes to
         // entries. The lock is not reentrant: taking it twice on one thread spins forever.
         for (unsigned attempt = 0; lock.exchange(1, std::memory_order_acquire) == 1; ++attempt) Thread::yield(attempt);
      }
      ~Guard() { lock.exchange(0, std::memory_order_release); }
      Guard(const Guard&) = delete;
      Guard& operator=(const Guard&) = delete;

      private:
      std::atomic<uint32_t>& lock;
   };

   std::atomic<uint32_t> lock{0};
   std::deque<BumpAllocators> entries;
};

SyncedQueue bumpAllocatorPool;

AllocationContext makeContext(TransactionBase& transaction) {
   Session& session = transaction.getSession();
   auto limit = std::any_cast<MemoryLimit>(session.getSettingValue(sessionMemoryLimit));
   return session.getGlobalInfrastructure().createAllocationContext(AllocationProvenance::Transaction,
      MemoryTrackerScope::Session, limit);
}

}

char* BumpAllocator::allocate(uint32_t size) {
   // Since used never exceeds bufferSize, the subtraction cannot wrap, whereas used + size could
   // for a huge size. With used at 65000, a request for 536 bytes fits exactly; one for 537
   // returns null and leaves used as it was.
   if (!size || bufferSize - used < size) return nullptr;
   char* result = buffer + used;
   used += size;
   return result;
}

// Only the offset goes back, so later allocations overwrite the old bytes and strings still
// pointing at them become invalid.
void BumpAllocator::releaseAll() { used = 0; }

StringAllocator& StringAllocator::detached() {
   static StringAllocator allocator;
   return allocator;
}

QueryResources& StringAllocator::owner() const {
   if (!resources)
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString("norda/rts/runtime/QueryResources", "memory was requested outside a query"));
   return *resources;
}

char* StringAllocator::allocate(uint32_t length, StringLifetime lifetime) {
   if (lifetime == StringLifetime::Temporary && length) {
      // A full bump allocator is no error: the request falls through to the region, as a
      // 70000-byte one always does.
      if (char* bytes = owner().getThreadBumpAllocator().allocate(length)) return bytes;
   }
   return static_cast<char*>(owner().memory.allocateLocked(length, false, false));
}

void StringAllocator::deallocate(char* bytes, uint32_t length) { owner().memory.deallocateLocked(bytes, length); }

RuntimeString StringAllocator::createString(const char* data, uint32_t length, StringLifetime lifetime) {
   if (!length) return RuntimeString();
   // Strings stored inline need no memory, which is why they can also be created through
   // detached().
   if (length <= RuntimeString::maxInlineLength) return RuntimeString(data, length);
   char* bytes = allocate(length, lifetime);
   std::memcpy(bytes, data, length);
   uint32_t prefix;
   // Reads four bytes unconditionally, which relies on maxInlineLength being at least 3.
   std::memcpy(&prefix, data, 4);
   RuntimeString result;
   // Length in the low half, the first four bytes in the high half: on a little-endian machine,
   // 100 bytes starting with "abcd" give 0x6463626100000064.
   result.words[0] = length | (uint64_t{prefix} << 32);
   // The flag shares the word with the address, so it must be a bit no address uses. It follows
   // the requested lifetime, even when the bytes came from the region.
   result.words[1] = reinterpret_cast<uint64_t>(bytes) |
      (lifetime == StringLifetime::Temporary ? RuntimeString::temporaryBit : 0);
   return result;
}

MemoryRegion& StringAllocator::getMemory() const { return owner().memory; }

BumpAllocator& StringAllocator::getThreadBumpAllocator() const { return owner().getThreadBumpAllocator(); }

QueryResources::QueryResources(char* data, uint64_t length, TransactionBase& transaction)
   : memory(data, data + length, makeContext(transaction)), stringAllocator(*this), transaction(&transaction),
     cancelation(&transaction.canceledState) {
   transaction.statistics.registerAllocationContext(&memory.getAllocationContext());
   unsigned slotCount = getScheduler().getTaskSlotCount();
   if (bumpAllocatorPool.size() != 0) {
      try {
         bumpAllocators = bumpAllocatorPool.pop();
      } catch (const std::out_of_range&) {
         // Another execution took the last entry meanwhile; this one gets fresh allocators.
      }
      // A pooled vector may come from a scheduler with fewer slots: 8 entries grow to 16 for 16
      // slots, while 32 stay 32. New entries start zeroed, with used at 0.
      if (bumpAllocators.size() < slotCount) bumpAllocators.resize(slotCount);
   }
   if (bumpAllocators.empty()) bumpAllocators.resize(slotCount);
}

QueryResources::~QueryResources() {
   // Bounds the memory kept for reuse: with 8 slots, a vector is pooled while fewer than 16 are
   // there. Count and push lock separately, so executions ending together can slightly exceed
   // this.
   if (bumpAllocatorPool.size() < 2 * uint64_t{getScheduler().getTaskSlotCount()}) {
      try {
         bumpAllocatorPool.push(std::move(bumpAllocators));
      } catch (const std::bad_alloc&) {
         // The pool could not grow; the vector is freed with the record instead.
      }
   }
   // The statistics point at a context inside memory, which is destroyed after this body, so the
   // pointer must go first.
   transaction->statistics.registerAllocationContext(nullptr);
   if (spoolingPartition) {
      uint64_t physicalSize = spoolingPartition->getPageCount() * SpoolingPartition::pageSize;
      transaction->statistics.spooledBytes.exchange(physicalSize, std::memory_order_relaxed);
      if (logSpoolingFileDeletion.get()) {
         logging::Log log(logging::Level::trace, "spooling-file-deletion", std::nullopt,
            &transaction->getSession().getLogContext());
         if (log.active) {
            log.writer().objectEntry("physicalSize");
            log.writer().uintValue(physicalSize);
         }
      }
      spoolingPartition.reset();
   }
}

void discardPooledBumpAllocators() { bumpAllocatorPool.clear(); }

Scheduler& QueryResources::getScheduler() const {
   return transaction->getSession().getGlobalInfrastructure().getScheduler();
}

// Needs no lock as long as each slot is used by one thread at a time. The vector is sized only in
// the constructor, so the reference stays valid during the execution.
BumpAllocator& QueryResources::getThreadBumpAllocator() { return bumpAllocators[Scheduler::currentTaskSlot()]; }

// Stops nothing by itself; workers leave at their next cancellation check.
void QueryResources::cancel() { transaction->setCanceledState(3); }

DatabasePartition& QueryResources::getSpoolingPartition() {
   if (spoolingPartition) return spoolingPartition->getDatabasePartition();
   Session& session = transaction->getSession();
   std::string prefix = "spool_sess_" + std::to_string(session.getSessionId());
   auto partition = session.getGlobalInfrastructure().createSpoolingPartition(prefix, spoolingBufferManagerSize.get());
   {
      logging::Log log(logging::Level::info, "spooling-file-created", std::nullopt, &session.getLogContext());
      if (log.active) {
         log.writer().objectEntry("file-name");
         log.writer().stringValue(partition->getFileName());
      }
   }
   partition->initialize();
   // Stored only after initialize() succeeded: if that throws, the member stays null, a later call
   // starts afresh and the destructor finds no partition to measure.
   spoolingPartition = std::move(partition);
   return spoolingPartition->getDatabasePartition();
}

}
