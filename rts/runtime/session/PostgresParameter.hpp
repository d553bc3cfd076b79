// The table of PostgreSQL-compatible configuration parameters that clients, drivers and tools ask
// a server for, and the lookups by name or alias.
#pragma once

#include "infra/util/LocalizedString.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace norda {

// How the session handles a parameter under SET, SHOW and RESET.
enum class PostgresParameterKind : uint32_t {
   // Always its default; SET accepts only the default.
   Fixed = 0,
   // A text the session keeps with no other effect.
   Stored = 1,
   ByteaOutput = 2,
   ClientEncoding = 3,
   ExternalClientContext = 4,
   DateStyle = 5,
   DateStyleLenient = 6,
   ActiveProtocolVersion = 7,
   ApplicationName = 8,
   ExtraFloatDigits = 9,
   IntervalStyle = 10,
   MaxIdentifierLength = 11,
   QuoteAllIdentifiers = 12,
   Role = 13,
   SchemaSearchPath = 14,
   SearchPath = 15,
   SessionAuthorization = 16,
   TimeZone = 17,
   TwoDigitYearThreshold = 18,
   CanonicalEquivalence = 19,
   ResultFormatCode = 20,
   LogScopeStart = 21,
   UseSpoolingOperators = 22,
   TemporaryNamespaceName = 23,
   LcAll = 24,
   LcTime = 25,
   PasswordEncryption = 26,
   QuelvarApi = 27,
   UserAgent = 28,
   ClientInfo = 29,
   // The last three can only be given when a connection is established.
   Workspace = 30,
   ServiceConfig = 31,
   SessionIdentifier = 32,
   // default_transaction_read_only: the access mode new transactions of the session start in.
   DefaultTransactionReadOnly = 33,
   // transaction_read_only: the running transaction's access mode.
   TransactionReadOnly = 34,
   // statement_timeout: the wall-clock limit of each statement, 0 for none.
   StatementTimeout = 35,
   // default_transaction_isolation and transaction_isolation: any level is taken, the one transactions get is shown.
   TransactionIsolation = 36,
};

// Flag bits of a parameter.
struct PostgresParameterFlags {
   enum : uint32_t {
      // RESET ALL leaves the parameter alone.
      KeepOnResetAll = 1,
      // SHOW ALL and pg_settings do not list it; SHOW, SET and RESET still find it.
      Hidden = 2,
   };
};

// One row of the table.
struct PostgresParameter {
   // Lowercase ASCII, unique in the table.
   const char* name;
   // A second name the row is also found under, or null.
   const char* alias;
   // One text, except for search_path.
   std::vector<std::string> defaultValues;
   // Shown by SHOW ALL and pg_settings.
   LocalizedString description;
   PostgresParameterKind kind;
   // PostgresParameterFlags bits.
   uint32_t flags;
};

// Every row in listing order (SHOW ALL, pg_settings); immutable after start-up.
extern const std::vector<PostgresParameter> postgresParameters;
// The ASCII-lowercased names and aliases of all rows, each mapped to its row.
extern const std::unordered_map<std::string, const PostgresParameter*> postgresParameterIndex;

// The row named name or its alias, compared without regard to ASCII case; null when the table
// does not know it.
const PostgresParameter* findPostgresParameter(std::string_view name);
// True for a row of the table and for a registered engine setting that is both public and
// session-scoped (found by the name as given).
bool isSessionParameter(std::string_view name);

}
