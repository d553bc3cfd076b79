// Counting a LIMIT over parallel pipelines: every thread takes units from a quota of its own,
// refilled in batches from the query's shared remainder, and at the end takes single units left
// over in other threads' quotas, so that exactly the limit's number of tuples pass.
#pragma once

#include "infra/util/Setting.hpp"

#include <cstdint>

namespace norda {

class ThreadStateContainer;

extern Setting<unsigned long long> limitBatchSize; // limit_batch_size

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
};

}
