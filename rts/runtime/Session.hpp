// What query execution asks of a client session: its infrastructure, identifier, settings and log context.
#pragma once

#include "infra/util/NordaServiceVersion.hpp"
#include "rts/runtime/PreparedStatement.hpp"

#include <any>
#include <chrono>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace norda {

class GlobalInfrastructure;
class SettingBase;
template <class T>
class Setting;

namespace logging {
struct LogContext;
}

// The number of a client connection's session, unique in the process.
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

// The user a session runs as, once its client has authenticated.
struct SessionUser {
   std::string name;
   uint32_t roleNumber = 0;
   bool superuser = false;
};

// A client session's view of the configuration: its own values of the public session-scoped
// engine settings and of the session parameters, else the global values.
class Session {
   public:
   virtual ~Session();

   virtual GlobalInfrastructure& getGlobalInfrastructure() = 0;
   virtual uint64_t getSessionId() const = 0;
   virtual const logging::LogContext& getLogContext() const = 0;

   // The setting's value as the session sees it: its own override, else the global value.
   // Callers any_cast it to the setting's type.
   std::any getSettingValue(const SettingBase& setting) const;

   // SET of a session parameter or of a public session-scoped engine setting (names are
   // matched without regard to ASCII case). Throws 42601 "unrecognized configuration parameter
   // '{0}'" for any other name, 22023 "setting '{0}' takes only one argument" for a list of
   // other than one value, and 22023 for a value the parameter or setting refuses; a refused
   // value changes nothing.
   void setConfigurationParameter(const std::string& name, const std::vector<std::string>& values);
   // Replaces values by the current value texts of the parameter or setting; false when the
   // name is neither.
   bool getConfigurationParameter(const std::string& name, std::vector<std::string>& values) const;
   // True for a session parameter and for a public session-scoped engine setting.
   static bool isSessionSettingName(std::string_view name);
   // Interprets the text as a value of the setting and makes it the session's own value;
   // throws 55P02 for a setting without session scope, 22023 "setting '{0}' cannot be set to value '{1}': {2}" when it is refused.
   void setGlobalSettingOverride(const SettingBase& setting, const std::string& text);

   const ClientContext& getClientContext() const { return clientContext; }
   // The session parameter application_name.
   const std::string& getApplicationName() const { return applicationName; }

   void setAuthorizedUser(SessionUser user) { authorizedUser = std::move(user); }
   const SessionUser& getAuthorizedUser() const { return authorizedUser; }
   // The identifier a routed client presents again on its next node.
   void setSessionIdentifier(std::string identifier) { sessionIdentifier = std::move(identifier); }
   const std::string& getSessionIdentifier() const { return sessionIdentifier; }
   void setResourcePool(std::string pool) { resourcePool = std::move(pool); }
   const std::string& getResourcePool() const { return resourcePool; }
   // Attaches a database the registry handed out under the alias; 42710 when the alias is taken.
   void attachDatabase(const std::string& alias, int64_t databaseId);
   // Alias and registry id of every attached database, in the order of attachment.
   const std::vector<std::pair<std::string, int64_t>>& getAttachedDatabases() const { return attachedDatabases; }
   // The service version a client and the server agreed on at start-up.
   void setServiceVersion(NordaServiceVersion version) { serviceVersion = version; }
   const std::optional<NordaServiceVersion>& getServiceVersion() const { return serviceVersion; }

   // ----- prepared statements and portals -----
   // Stores a prepared statement. An unnamed one replaces the unnamed statement and destroys
   // its portals; a name already in use raises 42P05 and leaves the existing statement.
   PreparedStatement& addPreparedStatement(PreparedStatement statement);
   PreparedStatement* findPreparedStatement(std::string_view name);
   // Destroys the statement's portals, then the statement; nothing for an unknown name.
   void removePreparedStatement(std::string_view name);
   Cursor* findCursor(std::string_view name);
   // A new cursor in the lowest free slot of the cursor table, attached to its statement.
   Cursor& createCursor(std::string name, PreparedStatement& statement, std::vector<uint16_t> resultFormatCodes,
      bool hasRowDescription);
   // Deletes the cursor (id, cookie); with detach, it also leaves its statement's portal list.
   // Raises 34000 when the slot is empty or holds another cursor.
   void closeCursor(uint32_t id, uint64_t cookie, bool detach);
   size_t getCursorCount() const;
   size_t getPreparedStatementCount() const { return preparedStatements.size(); }

   // A setting's value as the session sees it; without a session, the global value.
   static bool getBoolSetting(const Session* session, const Setting<bool>& setting);
   static std::chrono::milliseconds getDurationSetting(const Session* session,
      const Setting<std::chrono::milliseconds>& setting);
   // The session of the calling thread's current transaction, or null.
   static Session* tryGetCurrent();

   private:
   std::unordered_map<const SettingBase*, std::any> globalSettingOverrides;
   ClientContext clientContext;
   std::string applicationName;
   SessionUser authorizedUser;
   std::string sessionIdentifier;
   std::string resourcePool;
   std::optional<NordaServiceVersion> serviceVersion;
   // Alias and registry id of every attached database.
   std::vector<std::pair<std::string, int64_t>> attachedDatabases;
   // Statements are held by pointer so that a cursor's link stays valid while the map grows.
   std::unordered_map<std::string, std::unique_ptr<PreparedStatement>> preparedStatements;
   // Empty slots are reused, lowest first.
   std::vector<std::unique_ptr<Cursor>> cursors;
   uint64_t cursorCounter = 0;
};

}
