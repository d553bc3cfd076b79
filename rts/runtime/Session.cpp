// The session's configuration parameters and its overrides of engine settings.
#include "rts/runtime/Session.hpp"

#include "infra/parallel/Transaction.hpp"
#include "infra/util/GlobalSettings.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/JSONReader.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "infra/util/StringHelpers.hpp"

#include <algorithm>

namespace norda {

namespace {

// Keeps what one session sets for itself over the process-wide settings, and its prepared
// statements and cursors. A parameter name is matched against the two session parameters first and
// then looked up among the engine settings, whose overrides are kept under the setting object's
// address. Statements live in a map by name, while cursors sit in numbered slots. A cursor points
// to its statement and the statement lists its cursors, so closing either has to keep both sides
// in step.
constexpr const char* modulePath = "norda/rts/runtime/Session";
constexpr std::string_view externalClientContext = "external_client_context";
constexpr std::string_view applicationNameParameter = "application_name";

// The engine setting a session may hold a value of, or null.
const SettingBase* findSessionSetting(std::string_view name) {
   const SettingBase* setting = GlobalSettings::lookupSetting(name);
   if (!setting || !setting->getOptions().has(SettingOptions::Public | SettingOptions::Session)) return nullptr;
   return setting;
}

// Another type than the setting's own is a fault of the session's bookkeeping.
template <class T>
T lookup(const Session* session, const Setting<T>& setting) {
   if (!session) return setting.get();
   return std::any_cast<T>(session->getSettingValue(setting));
}

[[noreturn]] void throwSingleArgument(const std::string& name) {
   throw RuntimeException(makeSqlstate("22023"), LocalizedString(modulePath, "setting '{0}' takes only one argument", name));
}

}

// The text is stored last and unchanged, so members other than the two read here survive in
// jsonContext: {"user":"u1"} gives extUser u1, an empty extSite and the whole text.
ClientContext::ClientContext(const std::string& text) {
   if (text.empty()) return;
   auto root = JSONReader::parse(text);
   if (const JSONNode* site = root->tryFindChild("site")) extSite = site->readString();
   if (const JSONNode* user = root->tryFindChild("user")) extUser = user->readString();
   jsonContext = text;
}

// Members are destroyed in reverse order of declaration, so the cursors go before the prepared
// statements they point to.
Session::~Session() = default;

// The map is keyed by address, so the lookup finds an override only through the same setting
// object it was stored under.
std::any Session::getSettingValue(const SettingBase& setting) const {
   auto found = globalSettingOverrides.find(&setting);
   return found != globalSettingOverrides.end() ? found->second : setting.getAnyValue();
}

bool Session::isSessionSettingName(std::string_view name) {
   std::string lower = toLower(std::string(name));
   return lower == externalClientContext || lower == applicationNameParameter || findSessionSetting(name) != nullptr;
}

void Session::setConfigurationParameter(const std::string& name, const std::vector<std::string>& values) {
   if (toLower(name) == externalClientContext) {
      if (values.size() != 1) throwSingleArgument(name);
      try {
         // The new context is built completely before the assignment, so a parse failure leaves
         // the previous one in place.
         clientContext = ClientContext(values[0]);
      } catch (const JSONException& e) {
         RuntimeException::throwInvalidParameterValueSessionConfigurationParameter(name, values[0], e.message);
      }
      return;
   }
   if (toLower(name) == applicationNameParameter) {
      if (values.size() != 1) throwSingleArgument(name);
      applicationName = values[0];
      return;
   }
   const SettingBase* setting = findSessionSetting(name);
   if (!setting) RuntimeException::throwUnrecognizedSessionConfigurationParameter(name);
   if (values.size() != 1) throwSingleArgument(name);
   setGlobalSettingOverride(*setting, values[0]);
}

bool Session::getConfigurationParameter(const std::string& name, std::vector<std::string>& values) const {
   if (toLower(name) == externalClientContext) {
      values.assign(1, clientContext.jsonContext);
      return true;
   }
   if (toLower(name) == applicationNameParameter) {
      values.assign(1, applicationName);
      return true;
   }
   const SettingBase* setting = findSessionSetting(name);
   if (!setting) return false;
   auto found = globalSettingOverrides.find(setting);
   // An override is held as a typed value, not as the text given to SET, so the setting formats it
   // and the spelling may differ from what was set.
   values.assign(1, found != globalSettingOverrides.end() ? setting->anyToString(found->second) : setting->toString());
   return true;
}

void Session::setGlobalSettingOverride(const SettingBase& setting, const std::string& text) {
   if (!setting.getOptions().has(SettingOptions::Session))
      throw RuntimeException(makeSqlstate("55P02"),
         LocalizedString(modulePath, "setting '{0}' cannot be set for a session", std::string(setting.getName())));
   AnySettingInterpretationResult result = setting.interpretAny(SettingValue(text, SettingProvenance::Unspecified, ""));
   if (!result.isSuccess())
      RuntimeException::throwInvalidParameterValueSessionConfigurationParameter(setting.getName(), text, *result.message);
   globalSettingOverrides.insert_or_assign(&setting, std::move(result.value));
}

void Session::attachDatabase(const std::string& alias, int64_t databaseId) {
   // Alias and id are both tested entry by entry, so the first clashing entry picks the message:
   // with (a,1) and (b,2) attached, adding (b,1) reports the database as in use under a, not the
   // alias b as taken.
   for (const auto& [name, id] : attachedDatabases) {
      if (name == alias)
         throw RuntimeException(makeSqlstate("42710"),
            LocalizedString(modulePath, "database alias name '{0}' already in use", alias));
      if (id == databaseId)
         throw RuntimeException(makeSqlstate("42710"),
            LocalizedString(modulePath, "database already in use under alias name '{0}'", name));
   }
   attachedDatabases.emplace_back(alias, databaseId);
}

bool Session::getBoolSetting(const Session* session, const Setting<bool>& setting) {
   return lookup(session, setting);
}

std::chrono::milliseconds Session::getDurationSetting(const Session* session,
   const Setting<std::chrono::milliseconds>& setting) {
   return lookup(session, setting);
}

// Null both outside a transaction and in one that yields no session; getBoolSetting and
// getDurationSetting accept that null and read the global value.
Session* Session::tryGetCurrent() {
   Transaction* transaction = Transaction::getCurrentTransaction();
   return transaction ? transaction->tryGetSession() : nullptr;
}

// ----- prepared statements and portals -----

PreparedStatement& Session::addPreparedStatement(PreparedStatement statement) {
   auto found = preparedStatements.find(statement.name);
   if (found != preparedStatements.end()) {
      if (!statement.name.empty())
         throw RuntimeException(makeSqlstate("42P05"), LocalizedString("rts/runtime/Session",
            "prepared statement '{0}' statement already exists", statement.name));
      removePreparedStatement(statement.name);
   }
   // The name is copied before the statement is moved from; it becomes the map key while the
   // statement keeps its own.
   std::string name = statement.name;
   auto stored = std::make_unique<PreparedStatement>(std::move(statement));
   return *preparedStatements.emplace(std::move(name), std::move(stored)).first->second;
}

PreparedStatement* Session::findPreparedStatement(std::string_view name) {
   auto found = preparedStatements.find(std::string(name));
   return found == preparedStatements.end() ? nullptr : found->second.get();
}

void Session::removePreparedStatement(std::string_view name) {
   auto found = preparedStatements.find(std::string(name));
   if (found == preparedStatements.end()) return;
   // Closing with detach would erase from the very list this loop walks. Each pair listed has to
   // name a live cursor, or closeCursor raises and the statement stays in the map.
   for (auto [id, cookie] : found->second->portals) closeCursor(id, cookie, false);
   preparedStatements.erase(found);
}

Cursor* Session::findCursor(std::string_view name) {
   for (auto& cursor : cursors)
      if (cursor && cursor->name == name) return cursor.get();
   return nullptr;
}

Cursor& Session::createCursor(std::string name, PreparedStatement& statement, std::vector<uint16_t> resultFormatCodes,
   bool hasRowDescription) {
   // With slots [A, null, C] the id is 1. With three full slots the search returns the end, the id
   // is 3, and a slot is appended below before it is filled.
   auto free = std::find(cursors.begin(), cursors.end(), nullptr);
   uint32_t id = static_cast<uint32_t>(free - cursors.begin());
   auto cursor = std::make_unique<Cursor>();
   cursor->name = std::move(name);
   cursor->id = id;
   cursor->cookie = cursorCounter;
   cursor->statement = &statement;
   cursor->resultFormatCodes = std::move(resultFormatCodes);
   cursor->hasRowDescription = hasRowDescription;
   statement.portals.emplace_back(id, cursorCounter);
   if (free == cursors.end()) cursors.push_back(nullptr);
   cursors[id] = std::move(cursor);
   ++cursorCounter;
   return *cursors[id];
}

void Session::closeCursor(uint32_t id, uint64_t cookie, bool detach) {
   // Slots are reused, so the number alone does not identify a cursor: once (1,5) is closed and
   // slot 1 belongs to cookie 9, a late close of (1,5) raises instead of deleting the newer
   // cursor.
   if (id >= cursors.size() || !cursors[id] || cursors[id]->cookie != cookie) RuntimeException::throwInvalidCursor();
   Cursor& cursor = *cursors[id];
   if (detach && cursor.statement) {
      auto& portals = cursor.statement->portals;
      portals.erase(std::remove(portals.begin(), portals.end(), std::make_pair(id, cookie)), portals.end());
   }
   cursors[id].reset();
}

size_t Session::getCursorCount() const {
   // Closed cursors leave null slots and closing does not shrink the table, so its size would
   // count too many.
   return static_cast<size_t>(std::count_if(cursors.begin(), cursors.end(), [](const auto& cursor) { return cursor != nullptr; }));
}

}
