// Counting a LIMIT over parallel pipelines: every thread takes units from a quota of its own,
// refilled in batches from the query's shared remainder, and at the end takes single units left
// over in other threads' quotas, so that exactly the limit's number of tuples pass.
#pragma once

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

namespace norda {

class ThreadStateContainer;

extern Setting<unsigned long long> limitBatchSize; // limit_batch_size

// What the tasks of a pipeline need to know of the limit that ends it (or a pipeline nested into it), kept in
// the query state.
struct LimitWatch {
   ThreadStateContainer* container;
   uint64_t* remainder;
   uint64_t quotaOffset;
   uint64_t passingOffset;
   uint64_t inUseOffset;
   // Set once an admitted row raised: from then on no error is kept, in this pipeline or one around it.
   std::atomic<bool> admittedRowRaised;
};

class [[gnu::visibility("default")]] Limit {
   public:
   // Takes one unit of the limit for the calling thread; true when one was left. localQuota lies
   // at quotaOffset in the caller's thread state; remainder and its spin-lock byte (0 free, 1
   // taken) are shared by all threads of the query. A thread state takes part in stealing once
   // its byte at inUseOffset is non-zero.
   static bool reduceLimit(uint64_t* localQuota, uint64_t* remainder, uint8_t* lock, ThreadStateContainer& container,
                           uint64_t quotaOffset, uint64_t inUseOffset) noexcept;
   // Whether no unit of the limit is left anywhere: neither in the caller's quota, nor in the shared remainder,
   // nor in the quota of a thread state in use. Once true it stays true, as quotas are only refilled from the
   // remainder, so a pipeline may stop producing tuples for the limit.
   static bool isUsedUp(uint64_t* localQuota, uint64_t* remainder, ThreadStateContainer& container, uint64_t quotaOffset,
                        uint64_t inUseOffset) noexcept;
   // Fills the watch of a parallel pipeline's limit (container: the pipeline's worker states; passingOffset: the
   // state byte set while a row the limit admitted is handed on) and makes the limit the watched one of the
   // pipeline unless one is already. Called once per run of the pipeline, before its workers start.
   static void watchRowErrors(LimitWatch* watch, ThreadStateContainer* container, uint64_t* remainder, uint64_t quotaOffset,
                              uint64_t passingOffset, uint64_t inUseOffset) noexcept;
   // Makes the limit the watched one of a pipeline that the limit's pipeline is nested into, unless one is already:
   // once the limit is used up, the rows of that pipeline are not needed either.
   static void watchRowErrorsAbove(LimitWatch* watch, ThreadStateContainer* container) noexcept;
};


// The data errors (class 22) raised by rows that the workers of a parallel pipeline with a watched limit compute:
// the workers run the pieces of the pipeline's input side by side, so one may reach a faulty row far behind the
// rows the limit passes, where a run that stops at the limit would not. Such an error is kept and its worker goes
// on with the next piece; pieces that begin behind the faulty one are not started (a run in order would have
// raised before them). Once the pipeline has run, the error is raised only when the limit was not used up. A row
// that had passed the limit raises at once, as does any error of a pipeline without a watched limit.
class [[gnu::visibility("default")]] LimitRowErrors {
   public:
   explicit LimitRowErrors(ThreadStateContainer* container) noexcept : container(container) {}

   // Runs the piece of the input that begins at position on the worker in the slot: what the piece returns (false
   // once the pipeline ends early), true when it raised an error that is kept, so that the worker goes on, and
   // false without running it when it begins behind a kept error's piece. Pieces are handed out in order.
   template <class Piece>
   bool runPiece(unsigned slot, uint64_t position, const Piece& piece) {
      if (position > keptPosition.load(std::memory_order_acquire)) return false;
      try {
         return piece();
      } catch (const RuntimeException& error) {
         if (!keep(slot, position, error)) throw;
         return true;
      }
   }
   // Raises the kept error of the piece that begins first unless the limit has passed all its rows.
   void settle();

   private:
   // Whether the error that the worker in the slot raised in the piece at position is kept; false tells the
   // caller to raise it.
   bool keep(unsigned slot, uint64_t position, const RuntimeException& error);

   ThreadStateContainer* const container;
   std::mutex mutex;
   std::optional<RuntimeException> kept;
   std::atomic<uint64_t> keptPosition{UINT64_MAX};
};

}
