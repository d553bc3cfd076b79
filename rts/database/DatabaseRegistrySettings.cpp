// Registration of the database registry's settings and of the catalog settings that go with them.
#include "rts/database/DatabaseRegistrySettings.hpp"

#include "infra/util/LocalizedString.hpp"

#include <memory>

namespace norda {

// Read whenever a registry record is constructed with it, so a change affects the next record. The
// "dbregistry-load" record of requestMainDatabase is constructed without it.
Setting<bool> logDatabaseRegistry(SettingOptions::Public | SettingOptions::Mutable, "log_dbregistry", "Log the database registry?", true);

Setting<bool> logDatabaseRegistryDetailed(SettingOptions::Public | SettingOptions::Mutable, "log_dbregistry_detailed",
   "Log the database registry in detail?", false);

// With the default, a request of 600 ms exceeds the threshold and one of 400 ms does not. It
// carries the Session option in addition to those of the logging switches.
Setting<std::chrono::milliseconds> requestDatabaseThreshold(SettingOptions::Public | SettingOptions::Session | SettingOptions::Mutable,
   "request_database_threshold",
   "Threshold for request database. The request database event will be logged if it exceeds the threshold",
   std::chrono::milliseconds(500));

// On by default: without the log, a commit survives only until the next crash.
ExperimentalFeature redoLogFeature("redo_log",
   "Enables creation and maintenance of the persistent redo log. Only when enabled, Norda guarantees the durability property for "
   "ACID transactions!",
   LocalizedString("norda/rts/database/DatabaseRegistry", "Redo log is disabled."), "Insufficient test coverage and open issues.",
   614563, true);

// Registered with no options at all, neither Public nor Mutable, unlike the switch below that logs
// its effect.
Setting<bool> optimizeNullLessTypes(0, "optimize_null_less_types",
   "Treat columns of nullable types as 'not nullable' for code generation if they do not contain null values", true);

Setting<bool> logOptimizeNullLessTypes(SettingOptions::Public | SettingOptions::Mutable, "log_optimize_null_less_types",
   "Log whenever a nullable type was treated as 'not nullable' because the data did not contain null values", false);

Setting<bool> logExternalStreams(SettingOptions::Public | SettingOptions::Mutable, "log_external_streams", "Log external streams?",
   false);

// The default is 256 * 1024 * 1024 bytes, that is 256 MiB, and applies to a stream's files
// together, not to each file. It is Mutable but not Public.
Setting<unsigned long long> streamFileSizeLimit(SettingOptions::Mutable, "stream_file_size_limit", "Size limit for all files of a stream",
   268435456ull, std::make_unique<SizeSettingInterpreter>());

}
