// A client or internal session: its identities, parameter values, log context, temporary database, attached databases, cursors and prepared statements.
#pragma once

#include "infra/util/Log.hpp"
#include "infra/util/LogEntry.hpp"
#include "infra/util/NordaServiceVersion.hpp"
#include "rts/cluster/ClusterLockRegistry.hpp"
#include "rts/runtime/session/AnalysedQueries.hpp"
#include "rts/runtime/session/DatabaseReference.hpp"
#include "rts/runtime/session/GlobalInfrastructure.hpp"
#include "rts/runtime/session/PasswordEncryption.hpp"
#include "rts/runtime/session/PreparedStatement.hpp"

#include <boost/container/small_vector.hpp>
#include <boost/filesystem/path.hpp>

#include <any>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <locale>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace norda {

class Database;
class DatabaseId;
class Locale;
struct PostgresParameter;
class RoleCatalog;
class SettingBase;
class StorageResource;
class Transaction;
class TransactionBase;
class ZoneInfo;
template <class T>
class Setting;

namespace json {
class IO;
}

// The number of a session, unique in the process; "sess" in log records.
struct SessionId {
   uint64_t value = 0;
};

// The value of the session parameter external_client_context: the client's JSON text and its
// string members "user" and "site" (empty when absent).
struct ClientContext {
   std::string jsonContext;
   std::string extUser;
   std::string extSite;

   ClientContext() = default;
   // An empty text gives the empty context; a text that is not JSON, or a "user" or "site"
   // that is not a string, throws the JSON reader's JSONException.
   explicit ClientContext(const std::string& text);
};

// The user that authenticated; only a superuser may take other identities.
struct AuthenticatedUser {
   std::string name;
   uint32_t oid = 0;
   bool superuser = false;
};

// The requests a session recorded since its log scope began, read by log introspection.
struct SessionLogScope {
   static constexpr size_t width = 16;

   logging::LogPosition position;
   int64_t startRequestId = -1;
   // -1 where no request was recorded.
   std::array<int64_t, width> firstRequests;
   // A ring: request number n lies at n modulo width.
   std::array<int64_t, width> lastRequests;
   uint64_t count = 0;

   // The request of the statement at the position: from 0 the statements in the order recorded, from -1
   // backwards from the one recorded last. Unchecked: the caller keeps the position within the last
   // min(count, width) statements.
   int64_t getRequestId(int32_t position) const {
      if (position >= 0) return firstRequests[static_cast<size_t>(position)];
      return lastRequests[static_cast<uint32_t>(static_cast<uint32_t>(count) + static_cast<uint32_t>(position)) % width];
   }
};

// One database attached to a session under an alias.
struct DatabaseAttachment {
   using RoleSet = boost::container::small_vector<int32_t, 4>;

   // A database the session holds directly (not through the registry), with its catalog.
   DatabaseAttachment(std::string alias, Database& database, const RoleCatalog& catalog);
   // A database held through a registry reference, which the attachment takes over.
   DatabaseAttachment(std::string alias, std::unique_ptr<DatabaseReference> reference);
   DatabaseAttachment(DatabaseAttachment&&) = default;
   DatabaseAttachment& operator=(DatabaseAttachment&&) = default;
   DatabaseAttachment(const DatabaseAttachment&) = delete;
   DatabaseAttachment& operator=(const DatabaseAttachment&) = delete;

   // The id of the role of that name in the attachment's catalog, or -1.
   int32_t findRoleId(std::string_view name) const;
   // 55006 while Kestrel restrictions allow one connection per database: the registry reference
   // is not the database's only one.
   void checkSingleConnection() const;
   // roleMemberships brought up to date for the transaction: role 0, the current role and every
   // role reachable from it through the memberships of roles that inherit.
   const RoleSet& updateRoleMemberships(const TransactionBase& transaction);
   // The same set for any role of a catalog, sorted: role 0, the role and the roles it inherits from.
   static RoleSet collectRoleMemberships(const RoleCatalog* catalog, int32_t roleId, const TransactionBase& transaction);

   // Compared byte for byte.
   std::string alias;
   Database* database = nullptr;
   const RoleCatalog* catalog = nullptr;
   // Null for a database the session holds directly.
   std::unique_ptr<DatabaseReference> reference;
   bool unloaded = false;
   int32_t currentRoleId = 0;
   int32_t sessionUserRoleId = 0;
   int32_t authenticatedUserRoleId = 0;
   // Sorted, without duplicates; empty while not computed.
   RoleSet roleMemberships;
};

// One row of SHOW ALL.
struct ParameterListing {
   std::string name;
   // Translated.
   std::string description;
   std::string value;
};

// Used by one request at a time (its connection's serial lock); only the application name is
// read by other threads.
class Session {
   public:
   // A client session, built with its connection.
   Session(GlobalInfrastructure& globals, SessionId sessionId);
   // An internal session over one database, for loading the database and replaying its redo
   // log: it takes the next session number of the infrastructure, runs as role 1 of the
   // database's catalog and has the database attached as "postgres".
   Session(GlobalInfrastructure& globals, Database& database, const RoleCatalog& catalog);
   Session(const Session&) = delete;
   Session& operator=(const Session&) = delete;
   // Prepared statements and cursors go before the databases they refer to, the session
   // database before the attachments.
   virtual ~Session();

   // The session of the calling thread's current transaction, or null.
   static Session* tryGetCurrent();
   // The same; 25P01 "There is no active session." without one.
   static Session& getCurrent();

   GlobalInfrastructure& getGlobalInfrastructure() const { return globals; }
   uint64_t getSessionId() const { return sessionId.value; }

   // ----- requests and logging -----
   const logging::LogContext& getLogContext() const { return logContext; }
   // -1 before the first request.
   int64_t getRequestId() const { return requestId; }
   // The next request id (the first is 0) becomes the log context's request id.
   void beginRequest();
   // Replaces the log scope by one that begins at the logger's current position and request.
   void beginLogScope();
   // Records the current request in the log scope, unless it is the one the scope began at.
   void recordRequestInLogScope();
   const SessionLogScope* getLogScope() const { return logScope.get(); }

   // ----- settings -----
   // The setting's value as the session sees it: its own override, else the global value.
   // Callers any_cast it to the setting's type.
   std::any getSettingValue(const SettingBase& setting) const;
   // SET of a parameter of the table or of a public session-scoped engine setting (names are
   // matched without regard to ASCII case). 42601 "unrecognized configuration parameter '{0}'"
   // for any other name, 22023 for a refused value or number of values, 55P02 for a parameter
   // that can only be given when the connection is established; a refused value changes nothing
   // (a date_style list keeps the values before the refused one).
   void setParameter(const std::string& name, const std::vector<std::string>& values);
   // SET of the parameter to one value text, as set_config gives it: the search paths read the text as
   // their list of names, as SHOW writes it (22023 for a text that is no such list); any other parameter
   // takes the text as its one value. The errors of setParameter.
   void setParameterText(const std::string& name, std::string_view text);
   // RESET of one parameter or engine setting; the same errors.
   void resetParameter(const std::string& name);
   // RESET of every parameter that is not fixed and not kept over RESET ALL, then of every
   // engine-setting override.
   void resetAllParameters();
   // Replaces name by its ASCII-lower-cased form and values by the value texts; false when the
   // name is neither a readable parameter nor a public session-scoped engine setting. SHOW of
   // time_zone needs a current transaction (25P01 without one).
   bool getParameterValues(std::string& name, std::vector<std::string>& values);
   // The values as SHOW displays them: joined with ", ", names quoted as identifiers where
   // needed.
   bool showParameter(std::string& name, std::string& text);
   // SHOW ALL: every listed parameter of the table in table order that shows a value.
   std::vector<ParameterListing> showAllParameters();
   // Interprets the text as a value of the setting and makes it the session's own value; 22023
   // "setting '{0}' cannot be set to value '{1}': {2}" when it is refused, changing nothing.
   void setGlobalSettingOverride(const SettingBase& setting, const std::string& text);

   // Appends what of the session the code generated for a query depends on beyond its plan: the
   // default result format code, use_spooling_operators, the session's own values of engine
   // settings and the current role of every attachment. Two sessions that append the same text
   // get the same code for the same plan.
   void appendCodeGenerationKey(std::string& key) const;
   // The current role of every attachment, the roles whose privileges a compilation checks.
   std::string getCurrentRolesKey() const;
   // What of the session a compilation depends on beyond the catalog: the code-generation key and
   // the search paths names are resolved along. A statement compiled under other inputs may
   // resolve its names or check its privileges differently.
   std::string getCompilationInputsKey() const;
   // Everything of the session that the analysis and optimisation of a query may read: the
   // compilation inputs, the attachments, the users, and every parameter a value or a name is read,
   // written or resolved by. Equal texts give the same plan for the same query text in the same
   // catalogs.
   std::string getAnalysisInputsKey() const;
   // The query texts this session compiled into cached plans.
   AnalysedQueries& getAnalysedQueries() { return analysedQueries; }

   // A setting's value as the session sees it; without a session, the global value.
   static bool getBoolSetting(const Session* session, const Setting<bool>& setting);
   static std::chrono::milliseconds getDurationSetting(const Session* session,
      const Setting<std::chrono::milliseconds>& setting);

   bool hasDerirudIroRestrictions() const { return quelvarAPI; }
   bool getHexByteaOutput() const { return hexByteaOutput; }
   uint8_t getIntervalStyle() const { return intervalStyle; }
   std::time_base::dateorder getDateStyle() const { return dateStyle; }
   bool getDateStyleLenient() const { return dateStyleLenient; }
   uint8_t getTwoDigitYearThreshold() const { return twoDigitYearThreshold; }
   bool getUseSpoolingOperators() const { return useSpoolingOperators; }
   bool getQuoteAllIdentifiers() const { return quoteAllIdentifiers; }
   // The access mode a new transaction of the session starts in (default_transaction_read_only).
   bool getDefaultTransactionReadOnly() const { return defaultTransactionReadOnly; }
   void setDefaultTransactionReadOnly(bool readOnly) { defaultTransactionReadOnly = readOnly; }
   // The wall-clock limit of each statement (statement_timeout); 0 for none.
   std::chrono::milliseconds getStatementTimeout() const { return statementTimeout; }
   uint16_t getDefaultResultFormatCode() const { return defaultResultFormatCode; }
   int32_t getExtraFloatDigits() const { return extraFloatDigits; }
   const Locale* getLcTime() const { return lcTime; }
   // Null: the server's local time zone.
   const ZoneInfo* getTimeZone() const { return timeZone; }
   bool getCanonicalEquivalence() const { return canonicalEquivalence; }
   const std::string& getTemporaryNamespaceName() const { return temporaryNamespaceName; }
   // The entries of the parameters schema_search_path and search_path.
   const std::vector<std::string>& getSchemaSearchPath() const { return schemaSearchPath; }
   const std::vector<std::string>& getSearchPath() const { return searchPath; }

   PasswordEncryption getPasswordEncryption() const { return passwordEncryption; }

   // The running execution has reached its last pipeline; cleared by the connection before
   // each execution.
   bool getLastPipelineReached() const { return lastPipelineReached; }
   void setLastPipelineReached(bool reached) { lastPipelineReached = reached; }

   // ----- client texts -----
   const ClientContext& getClientContext() const { return clientContext; }
   // A copy taken under the name's spin lock: other threads read it.
   std::string getApplicationName() const;
   // Returns a copy of the new name.
   std::string setApplicationName(const std::string& name);
   // The name the client gave at start-up (22023 for a name SET would refuse): the session's name,
   // and the one RESET gives back.
   void setStartupApplicationName(const std::string& name);
   const std::string& getUserAgent() const { return userAgent; }
   const std::string& getClientInfo() const { return clientInfo; }

   // ----- start-up values -----
   // The identifier a routed client presents again on its next node.
   void setSessionIdentifier(std::string identifier) { sessionIdentifier = std::move(identifier); }
   const std::string& getSessionIdentifier() const { return sessionIdentifier; }
   void setServiceConfig(std::string config) { serviceConfig = std::move(config); }
   // Holds the workspace's cluster entry exclusively through the registry, then gives back the
   // one held before. A refusal of the registry propagates and keeps the previous hold.
   void setWorkspace(ClusterLockRegistry& registry, const std::string& key);
   // Empty when the session works in no workspace.
   const ClusterLockRegistry::Handle& getWorkspace() const { return workspace; }
   const std::string& getServiceConfig() const { return serviceConfig; }
   // The service version a client and the server agreed on at start-up.
   void setServiceVersion(NordaServiceVersion version) { activeNordaServiceVersion = version; }
   const std::optional<NordaServiceVersion>& getServiceVersion() const { return activeNordaServiceVersion; }

   // ----- session database -----
   // The session's temporary database, created on first use; a failure to create it
   // propagates and leaves the session without one.
   Database& getSessionDatabase();
   // The catalog of the session database, which holds every temporary object of the session.
   const RoleCatalog& getSessionSchema();
   // The same, or null while the session has made no temporary object (nothing is created).
   const RoleCatalog* findSessionSchema() const { return sessionDatabase.catalog; }

   // ----- saving and loading the session (rts/statement/SessionPersistence.cpp) -----
   // The name of the one-row table that carries the session state document in a saved session.
   static constexpr std::string_view stateTableName = "NORDA_SESSION_STATE_FOR_MIGRATION";
   // Writes the session database with the state document into the new resource, whose redo log
   // lies at the path; afterwards the session has no session database. Runs its own SQL through
   // the installed session SQL runner and commits after each statement. Nothing is undone on a
   // failure. 55000 "Cannot serialize the session state: {0}" when the document cannot be written.
   void persistSession(std::shared_ptr<StorageResource> target, boost::filesystem::path redoLogPath,
      Transaction& transaction);
   // Makes the saved session in the resource the session database (used directly, or copied into
   // new transient storage) and applies its state document; the caller has detached the previous
   // session database from the transaction. Errors under Session::loadSession's own states:
   // 0AS01 for another file-format version when copying, a missing state table (unless
   // allow_migration_without_state) or a state table without exactly one row; 42501 when the
   // authenticated user is no role of the loaded catalog; 22P02 for a document that cannot be
   // applied.
   void loadSession(std::shared_ptr<StorageResource> source, boost::filesystem::path redoLogPath, bool copy,
      Transaction& transaction);

   // ----- attached databases -----
   // Appends the attachment with all three role ids set to the authenticated user's role in its
   // catalog. 42710 when its alias or its database is already in use, 42501 "access denied" when
   // the authenticated user has no role in its catalog, 55006 under Kestrel restrictions when
   // another reference to the database exists; the list is then unchanged.
   DatabaseAttachment& attachDatabase(DatabaseAttachment attachment);
   // Takes one of the session's own attachments out of the list; destroying the result gives its
   // registry reference back.
   DatabaseAttachment detachDatabase(DatabaseAttachment& attachment);
   // The first attachment with exactly that alias, unloaded or not, or null.
   DatabaseAttachment* findAttachmentByAlias(std::string_view alias);
   // The first attachment whose registry reference is to that identifier, unloaded or not, or null.
   DatabaseAttachment* findAttachmentByDatabaseId(const DatabaseId& id);
   // The session database for its own catalog, else the database of the first attachment that
   // is not unloaded and has that catalog, else null.
   Database* findDatabase(const RoleCatalog& catalog);
   // The base name when no attachment uses it as alias, else the base name followed by the
   // first number from 0 on that makes an unused alias.
   std::string makeUniqueAlias(const std::string& base) const;
   // In the order of attachment.
   const std::list<DatabaseAttachment>& getAttachedDatabases() const { return attachedDatabases; }
   // The first attachment that is not unloaded and whose catalog is the given one, or null.
   DatabaseAttachment* findAttachment(const RoleCatalog& catalog);

   // ----- roles and session authorization -----
   // Sets the authenticated user, and the session user and current role to its name. The role
   // ids of attachments are left alone.
   void setAuthenticatedUser(AuthenticatedUser user);
   const AuthenticatedUser& getAuthenticatedUser() const { return authenticatedUser; }
   const std::string& getSessionUser() const { return sessionUser; }
   const std::string& getCurrentUser() const { return currentUser; }
   // 22023 "permission denied to set session authorization" unless the name is the
   // authenticated user's or the authenticated user is a superuser.
   void checkSetSessionAuthorization(const std::string& name) const;
   // 22023 "permission denied to set role '{0}'" unless the authenticated user is a superuser.
   void checkSetRole(const std::string& name) const;
   // SET ROLE and SET SESSION AUTHORIZATION: the experimental feature authorization_support, the
   // permission check, then the role of that name in every attached catalog (22023 "role '{0}'
   // does not exist" when one lacks it, changing nothing).
   void setRole(const std::string& name);
   void setSessionAuthorization(const std::string& name);
   // RESET ROLE and RESET SESSION AUTHORIZATION; neither checks anything.
   void resetRole();
   void resetSessionAuthorization();
   // True in the session database's catalog, false in the built-in system catalog (any catalog
   // the session neither owns nor has attached), else the current role's superuser flag.
   bool isSuperuser(const RoleCatalog& catalog);
   // The current role of the main database (the first attached) decides; with none attached, the
   // identity that authenticated.
   bool actsAsSuperuser();
   // -1 in the session database's and the built-in system catalog, else the current role.
   int32_t getCurrentRoleId(const RoleCatalog& catalog);
   // The roles the current role belongs to: {-1} in the session database's catalog, {} in the
   // built-in system catalog, else the attachment's memberships as the transaction sees them.
   const DatabaseAttachment::RoleSet& getRoleMemberships(const TransactionBase& transaction, const RoleCatalog& catalog);
   bool hasRole(const RoleCatalog& catalog, int32_t roleId, const TransactionBase& transaction);

   // ----- session state document (SessionState.cpp) -----
   // Writes the session's state as the members of the open object, or reads them into the
   // session, in one fixed order; the archive decides the direction. Failures are
   // norda::JSONException, apart from the errors of attaching, roles and locales; members read
   // before a failure stay applied.
   void mapState(json::IO& io);
   // The state as a one-line JSON object; the failures of mapState.
   std::string writeStateDocument();
   // Parses the text and reads the object it holds into the session, leniently; the failures
   // of mapState, and a JSONException for a text that is not JSON.
   void readStateDocument(std::string_view text);

   // ----- cursors and prepared statements -----
   // A new cursor in the lowest free slot with the next cookie, attached to its statement (a
   // declared cursor may have none).
   Cursor& openCursor(std::string name, PreparedStatement* statement, std::vector<uint16_t> resultFormatCodes,
      bool hasRowDescription, bool closedAtTransactionEnd);
   // The cursor of a valid handle; 34000 "cursor no longer exists" otherwise.
   Cursor& getCursor(uint32_t id, uint32_t cookie);
   // The first cursor in slot order with exactly that name, or null.
   Cursor* findCursorByName(std::string_view name);
   // Validates the handle (34000), with detach removes it from its statement's cursor list,
   // then destroys the cursor. Returns true.
   bool closeCursor(uint32_t id, uint32_t cookie, bool detach);
   // With transactionEnd, closes every cursor closed at the end of its transaction and returns
   // how many, after a rollback also the WITH HOLD cursors that transaction declared; without,
   // closes every cursor and empties the slot list. With keepPortals the cursors of the protocol's
   // Bind (those not declared) stay open.
   size_t closeCursors(bool transactionEnd, bool rolledBack = false, bool keepPortals = false);
   // Closes every cursor of DECLARE (CLOSE ALL), or those opened since the next cursor number was
   // openedFrom (a rollback to a savepoint, WITH HOLD ones too), and returns how many; the portals stay.
   size_t closeDeclaredCursors(uint32_t openedFrom = 0);
   // The number the next cursor opened will have; the numbers only grow.
   uint32_t getNextCursorNumber() const { return nextCursorCookie; }
   size_t getCursorCount() const;

   // Stores a prepared statement. An unnamed one replaces the unnamed statement and closes its
   // cursors; a name already in use raises 42P05 and leaves the existing statement.
   PreparedStatement& addPreparedStatement(PreparedStatement statement);
   // The statement with exactly that name, or null.
   PreparedStatement* findPreparedStatement(std::string_view name);
   const PreparedStatement* findPreparedStatement(std::string_view name) const;
   // Closes the statement's cursors (34000 for a stale handle, changing nothing), then destroys
   // the statement. The name must exist.
   void deallocatePreparedStatement(const std::string& name);
   // Every statement with a name goes with its cursors; the unnamed statement stays.
   void deallocateNamedPreparedStatements();
   // While a portal runs, the statement it runs may drop its own prepared statement and portal (a
   // DEALLOCATE through the extended protocol): what is dropped then leaves the session at once but is
   // destroyed only when the last run ends.
   class PortalRun {
      public:
      explicit PortalRun(Session& session) : session(session) { ++session.portalRuns; }
      ~PortalRun();
      PortalRun(const PortalRun&) = delete;
      PortalRun& operator=(const PortalRun&) = delete;

      private:
      Session& session;
   };
   size_t getPreparedStatementCount() const { return preparedStatements.size(); }

   private:
   // Empties a cursor slot; during a portal run the cursor lives on until the run ends.
   void dropCursor(std::unique_ptr<Cursor>& slot);
   // The attachment whose catalog is the given one, or null for the session database's and
   // the built-in system catalog.
   DatabaseAttachment* findCatalogAttachment(const RoleCatalog& catalog);
   // The id of the role of that name in every attachment, in order; 22023 when one lacks it.
   std::vector<int32_t> lookUpRoleInAttachments(const std::string& name) const;
   // Resets the log context's context text to the client context's JSON text.
   void setClientContext(ClientContext context);
   // SET and SHOW of one row of the parameter table.
   void setTableParameter(const PostgresParameter& row, const std::string& name, const std::vector<std::string>& values);
   void resetTableParameter(const PostgresParameter& row, const std::string& name);
   bool getTableParameterValues(const PostgresParameter& row, const std::string& name, std::vector<std::string>& values);
   void setQuelvarApi(bool on, const std::string& name);
   void setTemporaryNamespaceName(const std::string& name);

   GlobalInfrastructure& globals;
   AuthenticatedUser authenticatedUser;
   std::string sessionUser;
   std::string currentUser;
   ClusterLockRegistry::Handle workspace;
   std::string serviceConfig;
   std::string sessionIdentifier;
   // Kept address-stable: lookups return references into the list.
   std::list<DatabaseAttachment> attachedDatabases;
   SessionDatabase sessionDatabase;
   std::vector<std::string> schemaSearchPath;
   std::vector<std::string> searchPath;
   std::string temporaryNamespaceName = "pg_temp";
   // A cursor's slot is its id; empty slots are reused, lowest first.
   std::vector<std::unique_ptr<Cursor>> cursors;
   // Held by pointer so that a cursor's link stays valid while the map grows.
   std::unordered_map<std::string, std::unique_ptr<PreparedStatement>> preparedStatements;
   // The portal runs under way and what was dropped during them (PortalRun).
   uint32_t portalRuns = 0;
   std::vector<std::unique_ptr<PreparedStatement>> droppedStatements;
   std::vector<std::unique_ptr<Cursor>> droppedCursors;
   uint32_t nextCursorCookie = 0;
   const ZoneInfo* timeZone = nullptr;
   SessionId sessionId;
   int64_t requestId = -1;
   bool canonicalEquivalence = true;
   std::unique_ptr<SessionLogScope> logScope;
   const Locale* lcTime;
   bool hexByteaOutput = true;
   bool quelvarAPI = false;
   // 1: "postgres", the style PostgreSQL's drivers read.
   uint8_t intervalStyle = 1;
   std::time_base::dateorder dateStyle;
   bool dateStyleLenient;
   uint8_t twoDigitYearThreshold;
   bool useSpoolingOperators;
   bool quoteAllIdentifiers = false;
   bool defaultTransactionReadOnly = false;
   std::chrono::milliseconds statementTimeout{0};
   // The values of the parameters that are only stored, by parameter name; made on first use.
   std::unique_ptr<std::unordered_map<std::string, std::string>> ignoredSettings;
   std::optional<NordaServiceVersion> activeNordaServiceVersion;
   mutable std::atomic<uint32_t> applicationNameLock{0};
   std::string applicationName;
   std::string startupApplicationName;
   int32_t extraFloatDigits;
   ClientContext clientContext;
   uint16_t defaultResultFormatCode;
   PasswordEncryption passwordEncryption;
   // RESET returns here: a later change of the server's setting or the session's own SET never
   // makes a reset weaken the hashes below what the session started with.
   PasswordEncryption startPasswordEncryption;
   logging::LogContext logContext;
   std::unordered_map<const SettingBase*, std::any> globalSettingOverrides;
   AnalysedQueries analysedQueries;
   std::string userAgent;
   std::string clientInfo;
   bool lastPipelineReached = false;
};

// The current session's log context; outside transactions a process-wide context without
// session and request.
const logging::LogContext& getCurrentLogContext();
// Replaces text by the display text of the engine setting date_style's current value.
void defaultDateStyleText(std::string& text);

}
