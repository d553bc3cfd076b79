// Registration of the connection settings, the multi-part query feature first, in the order the settings listing shows.
#include "tools/nordad/ConnectionSettings.hpp"

#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Setting.hpp"

namespace norda {

namespace {
// Defines the setting objects of client connections, each constructed at start-up with its option
// flags, name, description and default value. Objects at namespace scope are initialised in the
// order they are written, so moving a definition also moves its place in the settings listing.
// Other code reaches them through the extern declarations in the header, whose types must agree
// with these.
constexpr uint32_t publicSessionMutable = SettingOptions::Public | SettingOptions::Session | SettingOptions::Mutable;
// Differs from the constant above only in lacking the Session flag.
constexpr uint32_t publicMutable = SettingOptions::Public | SettingOptions::Mutable;
using std::chrono::milliseconds;
}

// The name is given without a prefix here, while the setting is known as
// experimental_multipart_queries.
ExperimentalFeature multipartQueries("multipart_queries", "Enables support for multi-part semicolon-separated queries",
   LocalizedString("tools/nordad/ClientConnection", "Multi-part queries are disabled."),
   "The NordaAPI doesn't surface multiple result sets cleanly.", 0);

// Option word 0 sets none of the Public, Session and Mutable flags.
Setting<bool> postgresConnectCompatibility(0, "postgres_connect_compatibility",
   "Enable postgres connect compatibility, i.e., connecting to database postgres or to the user name will result in a "
   "connection to the main database (default: on)",
   true);
Setting<bool> logConnection(publicSessionMutable, "log_connection", "Log the client connection?", true);
Setting<bool> useSpoolingFallback(publicMutable, "use_spooling_fallback", "use_spooling_fallback", true);
Setting<bool> logSpoolingFallbackVerbose(publicSessionMutable, "log_spooling_fallback_verbose",
   "Log detailed information about why or why not the spooling fallback is triggered", false);
// On by default, so seeing passwords in the log takes a deliberate change.
Setting<bool> connectionObfuscatePassword(0, "connection_obfuscate_password",
   "Should the client connection obfuscate passwords in the log", true);
Setting<bool> logTroublesomeQueryPlans(publicSessionMutable, "log_troublesome_query_plans",
   "Log query plans of troublesome queries (i.e., canceled, slower than 10 sec, or spooling-fallback)?", true);
// The default is 64 * 1024 * 1024, which is 64 MiB when counted in bytes.
Setting<unsigned long long> maxQuerySize(publicMutable, "max_query_size", "Reject queries with larger query texts",
   67108864);
Setting<bool> logClientAliveChecks(publicMutable, "log_client_alive_checks", "Log alive checks for clients", false);
Setting<bool> logIncomingMessagesBinary(publicMutable, "log_incoming_messages_binary",
   "Logs the hexadecimal representation of all read network messages", false);
// Counts message bytes, not logged characters: 4000 bytes already take 8000 hexadecimal digits.
Setting<unsigned long long> logIncomingMessagesBinaryTruncation(0, "log_incoming_messages_binary_truncation",
   "Number of bytes to which incoming messages are truncated before logging", 4000);
// The default of 10000 ms is the "10 sec" in the description of log_troublesome_query_plans. That
// text is fixed, so it has to be edited along with this default.
Setting<milliseconds> troublesomeQueryExecutionThreshold(publicSessionMutable, "troublesome_query_execution_threshold",
   "Minimum execution time for a query to be considered troublesome and be logged as such", milliseconds(10000));
Setting<milliseconds> clientSlowThreshold(publicSessionMutable, "client_slow_threshold",
   "Threshold for logging when ClientConnection operations are slow", milliseconds(200));
// Lower than client_slow_threshold, so that a single slow phase can stand out in an operation that
// is not slow overall: with the defaults, a phase of 150 ms exceeds this limit but not the 200 ms
// one.
Setting<milliseconds> clientSlowPhaseThreshold(publicSessionMutable, "client_slow_phase_threshold",
   "Phase threshold for logging when ClientConnection operations are slow", milliseconds(100));
// Carries neither the Mutable nor the Session flag, unlike most of the logging settings above, and
// the same goes for its timeout.
Setting<bool> connectionMigration(SettingOptions::Public, "connection_migration",
   "Enable connection migration: Session state will be persisted during shutdown and can be restored at startup.",
   false);
// One value, 30 seconds by default, bounds both the server's work and the client's wait, so
// changing it for one side changes it for the other.
Setting<milliseconds> connectionMigrationTimeout(SettingOptions::Public, "connection_migration_timeout",
   "The timeout for connection migration (see `connection_migration`). Limits both the time that the server has to "
   "safe, transfer, and restore the session states and the client timeout during which it waits for a new server to "
   "become accessible.",
   milliseconds(30000));
Setting<bool> logQueryCpu(publicSessionMutable, "log_query_cpu",
   "Log effective query time across all threads as well as CPU and storage access metrics (requires 'log_queries')",
   true);
// Until the start-up completes, a connection holds its slot and transport on a client's word alone.
Setting<milliseconds> authenticationTimeout(SettingOptions::Public, "authentication_timeout",
   "Time a client has to complete the start-up and authentication; a client that takes longer is disconnected",
   milliseconds(60000));

}
