// What the object store's units share: the module path of their messages, the checksum trailer, the log form of object ids and the transaction's storage statistics.
#pragma once

#include "infra/parallel/Transaction.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LogEntries.hpp"
#include "rts/database/storage/ObjectStoreId.hpp"

#include <chrono>
#include <cstdint>

namespace norda::objectstore {

inline constexpr const char* modulePath = "rts/database/ObjectStore";
// The CRC-32C behind every stored payload.
inline constexpr uint64_t checksumSize = 4;

// The checksum lies behind the payload inside the range; a range too short for it would make
// every read of the trailer leave the object.
inline bool holdsChecksum(const ObjectStoreIdMapEntry& entry) {
   return entry.allocationSize >= checksumSize && entry.objectSize <= entry.allocationSize - checksumSize;
}

// The entry "id" as {"category", "part1", "part2", "part3", "part4"}.
inline void writeIdEntry(logging::Log& log, const ObjectStoreId& id) {
   log.writer().objectEntry("id");
   logging::beginObject(log);
   uint16_t category = id.category();
   writeEntry(log, "category",
      category >= 1 && category <= ObjectStoreId::categoryMap.size() ? ObjectStoreId::categoryMap[category - 1] : "");
   writeEntry(log, "part1", id.part1());
   writeEntry(log, "part2", id.part2());
   writeEntry(log, "part3", id.part3());
   writeEntry(log, "part4", id.part4());
   logging::endObject(log);
}

// The storage statistics of the calling thread's transaction, or null when it collects none.
inline IoStatistics* currentIoStatistics() noexcept {
   TransactionBase* transaction = TransactionBase::getCurrentTransaction();
   return transaction ? transaction->ioStatistics.get() : nullptr;
}

inline uint64_t nanosecondsSince(std::chrono::steady_clock::time_point start) noexcept {
   return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
}

}
