// The time zone of a transaction: the session's setting, else the local zone fixed at the first use.
#include "rts/runtime/datetime/TransactionTimeZone.hpp"

#include "infra/parallel/Transaction.hpp"
#include "infra/util/DateTimeRuntime.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/runtime/zone/ZoneInfo.hpp"

namespace norda {

const ZoneInfo& getTimeZone(TransactionBase& transaction) {
   if (Session* session = transaction.tryGetSession(); session && session->getTimeZone()) return *session->getTimeZone();
   const ZoneInfo* fixed = transaction.localTimeZone.load(std::memory_order_acquire);
   if (fixed) return *fixed;
   const ZoneInfo* local = ZoneInfo::getLocalTimeZone();
   // The first zone installed wins, so threads of one statement never see two.
   if (transaction.localTimeZone.compare_exchange_strong(fixed, local, std::memory_order_acq_rel)) return *local;
   return *fixed;
}

const ZoneInfo& getCurrentTimeZone() { return getTimeZone(TransactionBase::requireCurrentTransaction()); }

uint64_t utcToLocal(uint64_t timestamp) {
   const ZoneInfo& zone = getCurrentTimeZone();
   return &zone == ZoneInfo::getUTC() ? timestamp : zone.utcToLocal(timestamp);
}

int32_t extractTimeZoneOffset(uint64_t timestamp) {
   const ZoneInfo& zone = getCurrentTimeZone();
   if (&zone == ZoneInfo::getUTC()) return 0;
   return zone.getUtcOffset(static_cast<int64_t>(timestamp / 1000000) - static_cast<int64_t>(DateTimeRuntime::unixEpoch / 1000000));
}

uint64_t localToUtc(uint64_t timestamp) {
   const ZoneInfo& zone = getCurrentTimeZone();
   return &zone == ZoneInfo::getUTC() ? timestamp : zone.localToUtc(timestamp);
}

}
