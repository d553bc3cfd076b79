// Query settings: their JSON form, matching, application and restoration.
#include "tools/nordad/QuerySettings.hpp"

#include "infra/util/EnumMapper.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "infra/util/StructuredSetting.hpp"
#include "rts/runtime/session/PostgresParameter.hpp"
#include "rts/runtime/session/Session.hpp"

#include <re2/re2.h>

namespace server {

namespace {

using norda::JSONException;
using norda::LocalizedString;
using norda::logging::Level;
using norda::logging::Log;

// Matches statements against configured rules, changes session parameters for those that match or
// makes them fail, and later puts the old values back. The JSON reader checks the rules and
// compiles their patterns when the setting is read, so matching finds its regexes ready.
// applyQuerySettings saves the old values of each matching rule in the restore list before it
// applies the rule, and resetQuerySettings walks that list backwards. A forced failure can leave
// applyQuerySettings after earlier rules have taken effect; their changes stay until the reset
// runs with the same list.
constexpr const char* modulePath = "norda/tools/nordad/QuerySettings";

// Serves both directions: reading finds the type by its name through enumMapperOf, writing finds
// the name by the type, so what is written can be read back.
const norda::EnumMapper::Entry selectorTypeEntries[] = {
   {"query-regex", static_cast<int32_t>(QuerySetting::SelectorType::QueryRegex)},
   {"dbpath-regex", static_cast<int32_t>(QuerySetting::SelectorType::DbPathRegex)},
   {"site", static_cast<int32_t>(QuerySetting::SelectorType::Site)},
   {"site-user", static_cast<int32_t>(QuerySetting::SelectorType::SiteUser)},
};
const norda::EnumMapper selectorTypeMapper(selectorTypeEntries);

// Decides which selectors get a compiled regex when they are read. It has to cover each type for
// which selectorMatches dereferences selector.regex, or that pointer would be null there.
bool usesRegex(QuerySetting::SelectorType type) {
   return type == QuerySetting::SelectorType::QueryRegex || type == QuerySetting::SelectorType::DbPathRegex;
}

// Patterns run over client texts of any length, so matching must take linear time: the
// engine has no backtracking, and constructs that need it are refused as invalid.
std::shared_ptr<const re2::RE2> compilePattern(const std::string& pattern) {
   re2::RE2::Options options;
   // Keeps RE2 from writing its own log lines; the error text travels in the exception instead.
   options.set_log_errors(false);
   auto regex = std::make_shared<const re2::RE2>(pattern, options);
   if (!regex->ok()) throw JSONException(LocalizedString(modulePath, "invalid regex pattern: '{0}'", regex->error()));
   return regex;
}

// The pattern has to cover the whole text: "select" does not match "select 1", "select.*" does.
// RE2's dot leaves out newlines by default, so a pattern for statements of several lines needs
// (?s) for ".*" to run across them.
bool fullMatch(const re2::RE2& regex, std::string_view text) {
   return re2::RE2::FullMatch(re2::StringPiece(text.data(), text.size()), regex);
}

bool selectorMatches(const QuerySetting::Selector& selector, std::string_view queryText,
   std::span<const QuerySettings::AttachedDatabase> databases, std::string_view site, std::string_view siteUser) {
   switch (selector.type) {
      case QuerySetting::SelectorType::QueryRegex: return fullMatch(*selector.regex, queryText);
      case QuerySetting::SelectorType::DbPathRegex:
         // One attached database is enough. Owned ones are passed over, so when no others are
         // attached even the pattern ".*" does not match.
         for (const auto& database : databases)
            if (!database.owned && fullMatch(*selector.regex, database.path)) return true;
         return false;
      // Site and user are compared as plain text, character by character; regex signs in the
      // pattern have no meaning here.
      case QuerySetting::SelectorType::Site: return selector.pattern == site;
      case QuerySetting::SelectorType::SiteUser: return selector.pattern == siteUser;
   }
   return false;
}

void writeNameAndValue(Log& log, const std::string& name, std::string_view value) {
   log.writer().objectEntry("name");
   log.writer().stringValue(name);
   log.writer().objectEntry("value");
   log.writer().stringValue(value);
}

// Writes the records of both applying and resetting. A null failure stands for a change that
// worked; otherwise the failure's message is given as the reason, ahead of name and value.
void logChange(const char* key, const norda::logging::LogContext& context, const std::string& name,
   std::string_view value, const norda::RuntimeException* failure) {
   if (!logQuerySettings.get()) return;
   Log log(Level::info, key, std::nullopt, &context);
   if (!log.active) return;
   if (failure) {
      log.writer().objectEntry("reason");
      log.writer().stringValue(failure->message.original());
   }
   writeNameAndValue(log, name, value);
}

}

// The JSON names of the selector types, found by the JSON mapping.
const norda::EnumMapper& enumMapperOf(QuerySetting::SelectorType) {
   return selectorTypeMapper;
}

LocalizedString QuerySetting::ForceFailure::getMessage() const {
   // The configured text wins; the fixed one serves rules that force a failure without an
   // error-message.
   if (message) return *message;
   return LocalizedString(modulePath,
      "We can't display the view right now because there's a problem with the extract data source. Korvane is "
      "investigating the problem and has contacted your site administrator with more information. Try again later.");
}

std::vector<QuerySetting::RestoreEntry> QuerySetting::saveCurrentValues(norda::Session& session) const {
   std::vector<RestoreEntry> entries;
   for (const auto& setting : settings) {
      std::vector<std::string> values;
      std::string name = setting.name;
      // A parameter whose values cannot be had is saved with an empty list, so the result still
      // has one entry per setting, in the same order. The reset passes that empty list on to
      // setParameter.
      if (!session.getParameterValues(name, values)) values.clear();
      entries.emplace_back(setting.name, std::move(values));
   }
   return entries;
}

void QuerySetting::apply(norda::Session& session, const norda::logging::LogContext& logContext) const {
   // Thrown before a parameter is touched. The reader refuses rules that have both a forced
   // failure and settings, so no setting is skipped by leaving here.
   if (forcedFailure) throw ForceFailure(forcedFailure->message);
   for (const auto& setting : settings) {
      try {
         session.setParameter(setting.name, {setting.value});
      } catch (const norda::RuntimeException& e) {
         logChange("query-settings-set-failed", logContext, setting.name, setting.value, &e);
         // A refused value is logged and the rule's remaining settings are still applied; the
         // statement does not fail because of it.
         continue;
      }
      logChange("query-settings-set", logContext, setting.name, setting.value, nullptr);
   }
}

std::vector<QuerySetting> QuerySettings::match(std::string_view queryText, std::span<const AttachedDatabase> databases,
   std::string_view site, std::string_view siteUser, const norda::logging::LogContext& logContext) const {
   std::vector<QuerySetting> matched;
   for (const auto& setting : settings) {
      // All selectors of a rule must match. A rule without selectors would fit every statement,
      // which is why readQuerySetting refuses one.
      bool all = true;
      for (const auto& selector : setting.selectors) {
         if (!selectorMatches(selector, queryText, databases, site, siteUser)) {
            all = false;
            break;
         }
      }
      // Matching does not stop at the first rule. The copies keep the configured order, and since
      // they are applied in that order, a later rule wins over an earlier one that sets the same
      // parameter.
      if (all) matched.push_back(setting);
   }
   if (!matched.empty() && logQuerySettings.get()) {
      Log log(Level::info, "query-settings-matched", std::nullopt, &logContext);
      if (log.active) {
         log.writer().objectEntry("query-settings");
         norda::logging::beginArray(log);
         for (const auto& setting : matched) log.writer().stringValue(setting.name);
         norda::logging::endArray(log);
      }
   }
   return matched;
}

void applyQuerySettings(const QuerySettings& value, norda::Session& session, std::string_view statementText,
   std::span<const QuerySettings::AttachedDatabase> databases, QuerySettingsRestoreList& restoreList,
   const norda::logging::LogContext& logContext) {
   const auto& client = session.getClientContext();
   for (const auto& setting : value.match(statementText, databases, client.extSite, client.extUser, logContext)) {
      // Saved rule by rule, just before each is applied. If one rule changes a parameter from A to
      // B and the next from B to C, the list holds A, then B. The entries are in the list before
      // apply runs, so they are there even if it throws.
      auto saved = setting.saveCurrentValues(session);
      restoreList.insert(restoreList.end(), std::make_move_iterator(saved.begin()), std::make_move_iterator(saved.end()));
      try {
         setting.apply(session, logContext);
      } catch (const QuerySetting::ForceFailure& failure) {
         // The client sees an ordinary error with SQLSTATE 57000, operator_intervention. Rules
         // after this one are not applied.
         throw norda::RuntimeException(norda::makeSqlstate("57000"), failure.getMessage());
      }
   }
}

void resetQuerySettings(norda::Session& session, const QuerySettingsRestoreList& restoreList,
   const norda::logging::LogContext& logContext) {
   // Backwards, so that the oldest value is set last: with A and then B saved for one parameter, B
   // is set first and A remains. The other direction would leave B in the session.
   for (auto entry = restoreList.rbegin(); entry != restoreList.rend(); ++entry) {
      const auto& [name, values] = *entry;
      // Used for the log only, which shows the first value or an empty text; setParameter gets the
      // whole list.
      std::string_view first = values.empty() ? std::string_view() : std::string_view(values.front());
      try {
         session.setParameter(name, values);
      } catch (const norda::RuntimeException& e) {
         logChange("query-settings-reset-failed", logContext, name, first, &e);
         // The walk goes on after a failure, so that one parameter does not keep the others from
         // getting their old values back.
         continue;
      }
      logChange("query-settings-reset", logContext, name, first, nullptr);
   }
}

// Starts with an empty list of rules rather than a null pointer; no statement matches it.
norda::StructuredSetting<std::shared_ptr<const QuerySettings>> querySettings(
   norda::SettingOptions::Public | norda::SettingOptions::Mutable | norda::SettingOptions::StrictStructure,
   "query_settings", "Set query-specific settings.", std::make_shared<const QuerySettings>());

norda::Setting<bool> logQuerySettings(norda::SettingOptions::Public | norda::SettingOptions::Mutable,
   "log_query_settings", "Log detailed information about query settings", true);

}

namespace norda::json {

namespace {

using server::QuerySetting;

void readSelector(IO& io, QuerySetting::Selector& selector) {
   io.expectObject();
   io.enterObject();
   io.field("type", selector.type);
   io.field("pattern", selector.pattern);
   io.leaveObject();
   // Has to wait until both fields are read, since the type decides whether the pattern is a
   // regex. A bad pattern throws here, while the setting is read, and not when a statement is
   // matched.
   if (server::usesRegex(selector.type)) selector.regex = server::compilePattern(selector.pattern);
}

void readSessionSetting(IO& io, QuerySetting::SessionSetting& setting) {
   io.expectObject();
   io.enterObject();
   io.field("name", setting.name);
   io.field("value", setting.value);
   io.leaveObject();
   // Checked while reading, so an unknown name refuses the whole value instead of showing up only
   // once a statement matches.
   if (!norda::isSessionParameter(setting.name))
      throw JSONException(LocalizedString(server::modulePath, "'{0}' is not a valid session setting", setting.name));
}

// Reads the array under the key by moving the cursor to each element for the callback, then back
// to the object, where the caller looks up its next fields. A missing key leaves the list empty
// and is no error here; readQuerySetting decides afterwards whether an empty list is allowed.
template <class T, class Read>
void readList(IO& io, const char* key, std::vector<T>& list, Read read) {
   io.noteKey(key);
   JSONNode* object = io.cursorVariable();
   JSONNode* array = object->tryFindChild(key);
   if (!array) return;
   io.cursorVariable() = array;
   io.expectArray();
   for (JSONNode* element = JSONArrayRange(*array).begin(); element; element = element->nextSibling.get()) {
      io.cursorVariable() = element;
      // The reference to the new element is good only for this call, since the next emplace_back
      // may move the elements.
      read(io, list.emplace_back());
   }
   io.cursorVariable() = object;
}

QuerySetting readQuerySetting(IO& io) {
   QuerySetting setting;
   bool forceFailure = false;
   std::optional<std::string> errorMessage;
   io.expectObject();
   io.enterObject();
   io.field("name", setting.name);
   readList(io, "selectors", setting.selectors, readSelector);
   readList(io, "settings", setting.settings, readSessionSetting);
   io.field("force-failure", forceFailure, Optional);
   std::string message;
   // Keeps the presence of the key apart from its text, as the checks below ask whether a message
   // was given at all.
   if (io.field("error-message", message, Optional)) errorMessage = std::move(message);
   io.leaveObject();

   using server::modulePath;
   // The checks run once the whole object is read, so the order of the keys does not matter. They
   // leave two valid shapes: selectors with settings, or selectors with a true force-failure, no
   // settings and perhaps an error-message.
   if (setting.selectors.empty())
      throw JSONException(LocalizedString(modulePath, "query setting '{0}' has no selectors", setting.name));
   if (errorMessage && !forceFailure)
      throw JSONException(LocalizedString(modulePath,
         "cannot specify 'error-message' without force failure for query setting '{0}'", setting.name));
   if (forceFailure && !setting.settings.empty())
      throw JSONException(LocalizedString(modulePath,
         "settings for query setting '{0}' will not be applied due to forced failure", setting.name));
   if (!forceFailure && setting.settings.empty())
      throw JSONException(
         LocalizedString(modulePath, "'{0}' has neither settings nor force-failure flag", setting.name));
   if (forceFailure) {
      std::optional<LocalizedString> failureMessage;
      if (errorMessage) failureMessage = LocalizedString::fromText(std::move(*errorMessage));
      // Held by shared pointer, so the copies of the rule that match returns share one failure.
      setting.forcedFailure = std::make_shared<QuerySetting::ForceFailure>(std::move(failureMessage));
   }
   return setting;
}

// Writes the form that readQuerySetting accepts. Empty lists are left out, and force-failure
// appears only when it is true, so error-message is not written without it.
void writeQuerySetting(JSONDocWriter& writer, const QuerySetting& setting) {
   auto object = writer.beginObject(JSONWriter::Style::SingleLine);
   writer.objectEntry("name");
   writer.stringValue(setting.name);
   if (!setting.selectors.empty()) {
      writer.objectEntry("selectors");
      auto array = writer.beginArray(JSONWriter::Style::SingleLine);
      for (const auto& selector : setting.selectors) {
         auto entry = writer.beginObject(JSONWriter::Style::SingleLine);
         writer.objectEntry("type");
         writer.stringValue(server::selectorTypeMapper.nameOf(static_cast<int32_t>(selector.type)));
         writer.objectEntry("pattern");
         writer.stringValue(selector.pattern);
         writer.endObject(entry);
      }
      writer.endArray(array);
   }
   if (!setting.settings.empty()) {
      writer.objectEntry("settings");
      auto array = writer.beginArray(JSONWriter::Style::SingleLine);
      for (const auto& sessionSetting : setting.settings) {
         auto entry = writer.beginObject(JSONWriter::Style::SingleLine);
         writer.objectEntry("name");
         writer.stringValue(sessionSetting.name);
         writer.objectEntry("value");
         writer.stringValue(sessionSetting.value);
         writer.endObject(entry);
      }
      writer.endArray(array);
   }
   if (setting.forcedFailure) {
      writer.objectEntry("force-failure");
      writer.boolValue(true);
      if (setting.forcedFailure->message) {
         writer.objectEntry("error-message");
         writer.stringValue(setting.forcedFailure->message->original());
      }
   }
   writer.endObject(object);
}

}

void ValueIO<std::shared_ptr<const server::QuerySettings>>::input(IO& io,
   std::shared_ptr<const server::QuerySettings>& value) {
   auto result = std::make_shared<server::QuerySettings>();
   JSONNode* node = io.cursorVariable();
   // An empty setting text arrives as an object without members: the empty list.
   if (!(node->type == JSONNode::Object && !node->firstChild)) {
      io.expectArray();
      for (JSONNode* element = JSONArrayRange(*node).begin(); element; element = element->nextSibling.get()) {
         io.cursorVariable() = element;
         result->settings.push_back(readQuerySetting(io));
      }
      io.cursorVariable() = node;
   }
   // Assigned only after every rule has been read: if one of them throws, the caller's value is
   // still the old one.
   value = std::move(result);
}

void ValueIO<std::shared_ptr<const server::QuerySettings>>::output(IO& io,
   const std::shared_ptr<const server::QuerySettings>& value) {
   JSONDocWriter& writer = io.getWriter();
   auto array = writer.beginArray(JSONWriter::Style::SingleLine);
   // A null pointer is written as an empty array, which input reads back as an empty list.
   if (value)
      for (const auto& setting : value->settings) writeQuerySetting(writer, setting);
   writer.endArray(array);
}

}
