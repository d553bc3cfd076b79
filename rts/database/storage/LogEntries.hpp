// Small writers of log entries that the storage resources and providers share.
#pragma once

#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"

#include <cstdint>
#include <string_view>

namespace norda {

// An unsigned entry of an active record.
inline void writeUintEntry(logging::Log& log, const char* key, uint64_t value) {
   log.writer().objectEntry(key);
   log.writer().uintValue(value);
}

inline void writeStringEntry(logging::Log& log, const char* key, std::string_view value) {
   log.writer().objectEntry(key);
   log.writer().stringValue(value);
}

inline void writeBoolEntry(logging::Log& log, const char* key, bool value) {
   log.writer().objectEntry(key);
   log.writer().boolValue(value);
}

}
