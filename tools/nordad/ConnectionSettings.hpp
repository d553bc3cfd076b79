// The settings of client connections: logging of connections, password masking, query limits and fallbacks, migration.
#pragma once

#include <chrono>

namespace norda {
// Makes the connection settings known to other code without including the headers that define the
// setting types. Forward declarations are enough for extern objects, but a source file that reads
// a value must include the full definition itself. The objects are defined in
// ConnectionSettings.cpp, and a new setting needs an entry in both places.
class ExperimentalFeature;
template <class T>
class Setting;

// The initialisation order across source files is unspecified, so static initialisers elsewhere
// must not rely on these objects being constructed yet.
extern ExperimentalFeature multipartQueries;                                  // experimental_multipart_queries
extern Setting<bool> postgresConnectCompatibility;                            // postgres_connect_compatibility
extern Setting<bool> logConnection;                                           // log_connection
extern Setting<bool> useSpoolingFallback;                                     // use_spooling_fallback
extern Setting<bool> logSpoolingFallbackVerbose;                              // log_spooling_fallback_verbose
extern Setting<bool> connectionObfuscatePassword;                             // connection_obfuscate_password
extern Setting<bool> logTroublesomeQueryPlans;                                // log_troublesome_query_plans
// A plain number whose unit is not part of its type, unlike the durations below.
extern Setting<unsigned long long> maxQuerySize;                              // max_query_size
extern Setting<bool> logClientAliveChecks;                                    // log_client_alive_checks
extern Setting<bool> logIncomingMessagesBinary;                               // log_incoming_messages_binary
extern Setting<unsigned long long> logIncomingMessagesBinaryTruncation;       // log_incoming_messages_binary_truncation
// Durations carry their unit in the type, so a comparison with another std::chrono duration
// converts by itself. The type is the one the definitions shorten to milliseconds.
extern Setting<std::chrono::milliseconds> troublesomeQueryExecutionThreshold; // troublesome_query_execution_threshold
extern Setting<std::chrono::milliseconds> clientSlowThreshold;                // client_slow_threshold
extern Setting<std::chrono::milliseconds> clientSlowPhaseThreshold;           // client_slow_phase_threshold
extern Setting<bool> connectionMigration;                                     // connection_migration
extern Setting<std::chrono::milliseconds> connectionMigrationTimeout;         // connection_migration_timeout
extern Setting<bool> logQueryCpu;                                             // log_query_cpu
extern Setting<std::chrono::milliseconds> authenticationTimeout;                // authentication_timeout
}
