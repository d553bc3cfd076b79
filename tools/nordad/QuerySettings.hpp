// Query settings: session settings applied around matching queries, or a forced failure, from the setting query_settings.
#pragma once

#include "infra/util/LocalizedString.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace re2 {
class RE2;
}

namespace norda {
class Session;
template <class T>
class Setting;
template <class T>
class StructuredSetting;
namespace logging {
struct LogContext;
}
}

namespace server {

// One named query setting of the value of query_settings.
class QuerySetting {
   public:
   enum class SelectorType : uint8_t { QueryRegex = 0, DbPathRegex = 1, Site = 2, SiteUser = 3 };

   struct Selector {
      SelectorType type = SelectorType::QueryRegex;
      std::string pattern;
      // The compiled pattern of the two regular-expression types.
      std::shared_ptr<const re2::RE2> regex;
   };

   struct SessionSetting {
      std::string name;
      std::string value;
   };

   // Thrown by apply when matching queries must fail.
   class ForceFailure {
      public:
      explicit ForceFailure(std::optional<norda::LocalizedString> message) : message(std::move(message)) {}
      // The configured message, else the default one.
      norda::LocalizedString getMessage() const;

      // The configured message, taken as a finished text.
      std::optional<norda::LocalizedString> message;
   };

   // A parameter name and the values it had before a query setting replaced it.
   using RestoreEntry = std::pair<std::string, std::vector<std::string>>;

   // The current values of the parameters this setting sets, in its order.
   std::vector<RestoreEntry> saveCurrentValues(norda::Session& session) const;
   // Sets the session settings (a value the session refuses is logged and skipped), or throws
   // ForceFailure.
   void apply(norda::Session& session, const norda::logging::LogContext& logContext) const;

   std::string name;
   std::shared_ptr<ForceFailure> forcedFailure;
   // All must match; never empty in a value that was read.
   std::vector<Selector> selectors;
   std::vector<SessionSetting> settings;
};

class QuerySettings {
   public:
   // A database attached to the session, as the dbpath-regex selector sees it.
   struct AttachedDatabase {
      std::string_view path;
      // Databases whose identifier has an owner are never matched.
      bool owned = false;
   };

   // Copies of the query settings whose selectors all match, in the value's order; logs
   // "query-settings-matched" when there is one and log_query_settings is on.
   std::vector<QuerySetting> match(std::string_view queryText, std::span<const AttachedDatabase> databases,
      std::string_view site, std::string_view siteUser, const norda::logging::LogContext& logContext) const;

   std::vector<QuerySetting> settings;
};

// The parameters query settings replaced during one Query message, in the order they were applied.
using QuerySettingsRestoreList = std::vector<QuerySetting::RestoreEntry>;

// What the simple query does for one statement before any statement of its message runs:
// matches the statement against the value (site and user from the session's client context),
// and for every matching setting in order appends the values it replaces to restoreList and
// applies it. A forced failure throws norda::RuntimeException 57000 with the failure's message;
// what was applied before stays recorded in restoreList.
void applyQuerySettings(const QuerySettings& value, norda::Session& session, std::string_view statementText,
   std::span<const QuerySettings::AttachedDatabase> databases, QuerySettingsRestoreList& restoreList,
   const norda::logging::LogContext& logContext);

// Puts the recorded values back, last entry first, so that a parameter set by several query
// settings ends with the value it had before the first; a value the session refuses is
// logged and skipped.
void resetQuerySettings(norda::Session& session, const QuerySettingsRestoreList& restoreList,
   const norda::logging::LogContext& logContext);

extern norda::StructuredSetting<std::shared_ptr<const QuerySettings>> querySettings; // query_settings
extern norda::Setting<bool> logQuerySettings;                                        // log_query_settings

}

namespace norda::json {

class IO;
template <typename T>
struct ValueIO;

// The JSON form of the value of query_settings: an array of query-setting objects.
template <>
struct ValueIO<std::shared_ptr<const server::QuerySettings>> {
   static void input(IO& io, std::shared_ptr<const server::QuerySettings>& value);
   static void output(IO& io, const std::shared_ptr<const server::QuerySettings>& value);
};

}
