// The time zone a transaction reads timestamps with, and the conversions of timestamps between UTC and it.
#pragma once

#include <cstdint>

namespace norda {

class TransactionBase;
class ZoneInfo;

// The zone set for the transaction's session; without one, the machine's local zone as the
// transaction first saw it, so that every use within the transaction agrees.
const ZoneInfo& getTimeZone(TransactionBase& transaction);
// The zone of the calling thread's transaction; 25P01 without one.
const ZoneInfo& getCurrentTimeZone();

// Engine timestamps between UTC and the wall clock of the current transaction's zone (no change in
// UTC); 22003 when the result leaves the timestamp range, 25P01 without a transaction.
uint64_t utcToLocal(uint64_t timestamp);
uint64_t localToUtc(uint64_t timestamp);
// Local time minus UTC at the instant in whole seconds, 0 in UTC; never fails at the ends of the range.
int32_t extractTimeZoneOffset(uint64_t timestamp);

}
