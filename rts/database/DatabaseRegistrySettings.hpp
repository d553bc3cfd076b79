// The settings of the database registry and the catalog settings registered with them.
#pragma once

#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/Setting.hpp"

#include <chrono>

namespace norda {

extern Setting<bool> logDatabaseRegistry;                                // log_dbregistry
extern Setting<bool> logDatabaseRegistryDetailed;                        // log_dbregistry_detailed
extern Setting<std::chrono::milliseconds> requestDatabaseThreshold;      // request_database_threshold
// Only with it (the default) does a database the registry creates keep a redo log.
extern ExperimentalFeature redoLogFeature;                               // experimental_redo_log

extern Setting<bool> optimizeNullLessTypes;                              // optimize_null_less_types
extern Setting<bool> logOptimizeNullLessTypes;                           // log_optimize_null_less_types
extern Setting<bool> logExternalStreams;                                 // log_external_streams
extern Setting<unsigned long long> streamFileSizeLimit;                  // stream_file_size_limit

}
