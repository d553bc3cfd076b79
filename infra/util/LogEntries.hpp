// Key and value entries of a record's value object, written only while the record is active.
#pragma once

#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"

#include <concepts>
#include <cstdint>
#include <string_view>

namespace norda::logging {

// Any width of integer goes in as itself, so that no call turns on which conversion is meant.
template <std::unsigned_integral T>
void writeEntry(Log& log, std::string_view key, T value) {
   if (!log.active) return;
   log.writer().objectEntry(key);
   log.writer().uintValue(value);
}

template <std::signed_integral T>
void writeEntry(Log& log, std::string_view key, T value) {
   if (!log.active) return;
   log.writer().objectEntry(key);
   log.writer().intValue(value);
}

inline void writeEntry(Log& log, std::string_view key, double value) {
   if (!log.active) return;
   log.writer().objectEntry(key);
   log.writer().doubleValue(value);
}

inline void writeEntry(Log& log, std::string_view key, bool value) {
   if (!log.active) return;
   log.writer().objectEntry(key);
   log.writer().boolValue(value);
}

inline void writeEntry(Log& log, std::string_view key, std::string_view value) {
   if (!log.active) return;
   log.writer().objectEntry(key);
   log.writer().stringValue(value);
}

// A literal or C string is a string, not the bool its pointer would convert to.
inline void writeEntry(Log& log, std::string_view key, const char* value) {
   writeEntry(log, key, std::string_view(value));
}

}
