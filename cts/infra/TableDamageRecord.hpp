// The log record of a table whose stored object failed its check while the database was opened.
#pragma once

#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"

#include <string>

namespace norda {

// Writes "table" and "msg" (what was wrong) under the key.
inline void logTableDamage(logging::Level level, const char* key, const std::string& table, const LocalizedString& message) {
   logging::Log log(level, key);
   if (!log.active) return;
   log.writer().objectEntry("table");
   log.writer().stringValue(table);
   log.writer().objectEntry("msg");
   log.writer().stringValue(message.original());
}

}
