// The entries that the block partition's log records share.
#pragma once

#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"

#include <cstdint>

namespace norda::blockpartition {

// key: value in the record, when it is active.
inline void logEntry(logging::Log& log, const char* key, uint64_t value) {
   if (!log.active) return;
   log.writer().objectEntry(key);
   log.writer().uintValue(value);
}

}
