// Small writers of log entries that the storage resources share.
#pragma once

#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"

#include <cstdint>

namespace norda {

// An unsigned entry of an active record.
inline void writeUintEntry(logging::Log& log, const char* key, uint64_t value) {
   log.writer().objectEntry(key);
   log.writer().uintValue(value);
}

}
