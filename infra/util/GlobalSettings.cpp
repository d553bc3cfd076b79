// The registry of all settings: lookup, listing, start-up configuration and its report.
#include "infra/util/GlobalSettings.hpp"

#include "infra/util/LeanStringStream.hpp"
#include "infra/util/StringHelpers.hpp"

#include <algorithm>
#include <cstdlib>
#include <ios>
#include <unordered_map>

namespace norda {

namespace {

// Finds, lists and configures settings through the list that starts at firstSetting. Start-up runs
// in two passes: initializeSettings() has interpretSetting() turn environment variables and
// assignments into results without applying them, then applies the last result of each name if it
// succeeded. What remains can go to formatInitializationMessage() for the report. strictMode is
// shared state: it is set before the first interpretation and affects both the severity of a
// failure there and the wording of the report.
constexpr const char* modulePath = "norda/infra/util/Setting";

// Folds only the ASCII letters and ignores the locale, so a lookup gives the same answer under any
// locale.
char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Both sides are folded, so a setting may be declared in any case. A dash does not match an
// underscore here; initializeSettings() replaces dashes before a name is looked up.
bool namesMatch(std::string_view settingName, std::string_view query) {
   if (settingName.size() != query.size()) return false;
   for (size_t i = 0; i < query.size(); ++i)
      if (foldAscii(settingName[i]) != foldAscii(query[i])) return false;
   return true;
}

// The registry follows the order of construction, so a listing by name needs a sorted copy of the
// pointers.
std::vector<SettingBase*> settingsByName() {
   std::vector<SettingBase*> settings;
   for (auto& setting : GlobalSettings::getAllSettings()) settings.push_back(&setting);
   std::sort(settings.begin(), settings.end(), [](auto a, auto b) { return a->getName() < b->getName(); });
   return settings;
}

}

// Constant-initialised, so settings and listeners of other units may use them from their own
// static initialisers, whatever the order of units.
constinit SettingBase* GlobalSettings::firstSetting = nullptr;
constinit SettingBase::SettingListener GlobalSettings::globalBeforeChangeListeners;
constinit SettingBase::SettingListener GlobalSettings::globalAfterChangeListeners;
constinit Spinlock GlobalSettings::changeListenerLock;
constinit bool GlobalSettings::strictMode = false;

SettingBase* GlobalSettings::lookupSetting(std::string_view name) {
   for (auto& setting : getAllSettings())
      if (namesMatch(setting.getName(), name)) return &setting;
   return nullptr;
}

// "Cluster-Config" folds to cluster_config, which is on the list, while a name such as api_token
// is caught by one of its parts. password_encryption contains "password" but is exempt.
// interpretSetting() masks values by this answer, so a new secret whose name has none of the parts
// must be added to the list.
bool GlobalSettings::isSecretSetting(std::string_view name) {
   std::string folded(name);
   for (char& c : folded) c = c == '-' ? '_' : foldAscii(c);
   static constexpr std::string_view secrets[] = {
      "default_database_encryption_key", "authorized_users", "metric_additional_headers", "cluster_config"};
   if (std::find(std::begin(secrets), std::end(secrets), folded) != std::end(secrets)) return true;
   for (std::string_view part : {"password", "secret", "credential", "token"})
      if (folded.find(part) != std::string::npos && folded != "password_encryption") return true;
   return false;
}

SettingBase::SettingList GlobalSettings::getAllSettings() { return SettingBase::SettingList(firstSetting); }

void GlobalSettings::forEachSetting(std::function<void(SettingBase&)> fn) {
   for (auto setting : settingsByName()) fn(*setting);
}

void GlobalSettings::registerGlobalChangeListener(SettingBase::SettingListener& listener,
   SettingBase::SettingListener::InvocationTime time) {
   SettingBase::LockGuard guard(changeListenerLock);
   listener.appendTo(time == SettingBase::SettingListener::InvocationTime::After ? globalAfterChangeListeners
                                                                                  : globalBeforeChangeListeners,
      changeListenerLock);
}

void GlobalSettings::showAll(LeanStringStreamBase& out) {
   struct Row {
      const std::string* name;
      std::string value;
      const char* scope;
      const char* description;
   };
   std::vector<Row> rows;
   // The starting widths are those of the headings NAME and DEFAULT; longer entries widen the
   // columns.
   size_t nameWidth = 4, valueWidth = 7;
   for (auto& setting : getAllSettings()) {
      if (!setting.getOptions().has(SettingOptions::Public)) continue;
      rows.push_back({&setting.getName(), setting.toString(),
         setting.getOptions().has(SettingOptions::Session) ? "Session" : "Global", setting.getDescription()});
      nameWidth = std::max(nameWidth, rows.back().name->size());
      valueWidth = std::max(valueWidth, rows.back().value.size());
   }
   std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return *a.name < *b.name; });

   auto writeRow = [&](std::string_view name, std::string_view value, std::string_view scope, std::string_view line) {
      out.setWidth(static_cast<int32_t>(nameWidth));
      out << name << " | ";
      out.setWidth(static_cast<int32_t>(valueWidth));
      out << value << " | ";
      out.setWidth(7);
      out << scope << " | " << line << '\n';
   };
   out << std::left;
   writeRow("NAME", "DEFAULT", "SCOPE", "DESCRIPTION");
   for (auto& row : rows) {
      auto lines = wrapText(row.description, ' ', 60);
      writeRow(*row.name, row.value, row.scope, lines.front());
      // Further lines of a wrapped description repeat the row with blank cells, so the text stays
      // in its own column.
      for (size_t i = 1; i < lines.size(); ++i) writeRow(" ", " ", " ", lines[i]);
   }
}

SettingInitializationResult GlobalSettings::interpretSetting(const std::string& name, SettingValue&& value) {
   SettingInitializationResult result{SettingInitializationResultType::Success, name, lookupSetting(name),
      value.provenance, {}, {}, {}};
   bool fromEnvironment = value.provenance == SettingProvenance::EnvironmentVariable;
   // A failure is Critical for a command-line value or in strict mode and otherwise an Error. The
   // fromEnvironment test below overrides this, so an environment variable never yields Critical.
   bool severe = value.provenance == SettingProvenance::Cli || strictMode;
   bool secret = isSecretSetting(name);
   // Masked before context is built, because context becomes the start of each failure message.
   std::string valueText = secret ? std::string("****") : value.toString();
   LocalizedString context(modulePath, "Could not interpret '{0}' as global setting with value '{1}'", name, valueText);
   if (!result.setting) {
      result.type = !fromEnvironment && severe ? SettingInitializationResultType::Critical
                                               : SettingInitializationResultType::Error;
      result.message = LocalizedString(modulePath, "{0}: No internal setting named '{1}' exists.", context, name);
   } else if (result.setting->getOptions().has(SettingOptions::CommandLineOnly) &&
      value.provenance != SettingProvenance::Cli) {
      result.type = !fromEnvironment && severe ? SettingInitializationResultType::Critical
                                               : SettingInitializationResultType::Error;
      result.message = LocalizedString(modulePath, "{0}: Setting '{1}' can only be given on the command line.", context,
         name);
   } else {
      auto interpretation = result.setting->interpretAny(value);
      if (interpretation.message) {
         // An interpreter can raise its own failure to Critical, even for a value that did not
         // come from the command line and outside strict mode.
         result.type = !fromEnvironment && (severe || interpretation.critical) ? SettingInitializationResultType::Critical
                                                                               : SettingInitializationResultType::Error;
         // For a secret, the interpreter's reason is quoted only when the interpretation declares
         // that it shows no value.
         result.message = secret && interpretation.messageShowsNoValue
            ? LocalizedString(modulePath, "{0}: Setting '{1}' cannot be set to the given value, which is not shown: {2}.",
                 context, name, *interpretation.message)
            : secret
            ? LocalizedString(modulePath, "{0}: Setting '{1}' cannot be set to the given value, which is not shown.",
                 context, name)
            : LocalizedString(modulePath, "{0}: Setting '{1}' cannot be set to value '{2}': {3}.", context, name,
                 valueText, *interpretation.message);
      }
      result.interpretation.emplace(std::move(interpretation));
   }
   // The secret now lives in the interpretation; the texts it came from do not keep it.
   if (secret) value.wipe();
   result.additionalInfo = std::move(value.additionalInfo);
   return result;
}

std::vector<SettingInitializationResult> GlobalSettings::initializeSettings(
   std::vector<std::pair<std::string, SettingValue>>&& assignments, bool strict, bool readFromEnvironment) {
   strictMode = strict;
   std::vector<SettingInitializationResult> results;
   std::unordered_map<std::string, size_t> latest;
   // With 5 from the environment and then 9 from an assignment of the same name, result 0 turns
   // Overwritten and latest moves to index 1. The earlier type is lost: a bad value followed by a
   // good one no longer counts as an error, and a good one followed by a bad one is not applied
   // either.
   auto record = [&](SettingInitializationResult&& result) {
      auto [entry, inserted] = latest.try_emplace(result.name, results.size());
      if (!inserted) {
         results[entry->second].type = SettingInitializationResultType::Overwritten;
         entry->second = results.size();
      }
      results.push_back(std::move(result));
   };

   if (readFromEnvironment) {
      for (auto& setting : getAllSettings()) {
         // external_table_cache_size is read from EXTERNAL_TABLE_CACHE_SIZE. An unset variable
         // leaves no result, while an empty one is interpreted like any other text.
         const char* text = std::getenv(toUpper(setting.getName()).c_str());
         if (!text) continue;
         record(interpretSetting(setting.getName(), SettingValue(std::string(text), SettingProvenance::EnvironmentVariable, {})));
      }
   }
   for (auto& [name, value] : assignments) {
      std::string settingName = name;
      std::replace(settingName.begin(), settingName.end(), '-', '_');
      record(interpretSetting(settingName, std::move(value)));
   }

   for (auto& [name, index] : latest) {
      auto& result = results[index];
      if (result.type != SettingInitializationResultType::Success) continue;
      auto& setting = *result.setting;
      SettingBase::LockGuard guard(setting.getLock());
      // A setting that has already left the uninitialized state keeps its value, as other code may
      // have acted on it.
      if (setting.getState() != SettingBase::State::Uninitialized) continue;
      try {
         setting.setCurrentValueFromAny(std::move(result.interpretation->value), guard);
         setting.setState(SettingBase::State::ExplicitlySet, guard);
         // Takes over the value just stored, so it has to follow setCurrentValueFromAny().
         // resetAllToDefault() then returns to the start-up value instead of the built-in one.
         setting.setDefaultToCurrentValue(guard);
      } catch (...) {
         // Takes the state back if one of the steps throws, so the setting does not count as
         // explicitly set.
         setting.setState(SettingBase::State::Uninitialized, guard);
         throw;
      }
   }

   // Results may be removed only now, because latest holds indices into the vector.
   std::erase_if(results, [](auto& result) { return result.type == SettingInitializationResultType::Success; });
   std::sort(results.begin(), results.end(), [](auto& a, auto& b) {
      if (a.type != b.type) return a.type > b.type;
      return a.name < b.name;
   });
   return results;
}

// Overwritten results add no line but still raise the returned type. An empty list gives an empty
// text and Success, and strict mode words an Error like a Critical.
std::pair<std::string, SettingInitializationResultType> GlobalSettings::formatInitializationMessage(
   const std::vector<SettingInitializationResult>& results) {
   std::string text;
   auto highest = SettingInitializationResultType::Success;
   for (auto& result : results) {
      if (result.type == SettingInitializationResultType::Error || result.type == SettingInitializationResultType::Critical) {
         text += result.type == SettingInitializationResultType::Critical || strictMode ? "Error. " : "Warning. ";
         text += result.message.localized();
         text += '\n';
      }
      highest = std::max(highest, result.type);
   }
   return {std::move(text), highest};
}

void GlobalSettings::resetAllToDefault() {
   for (auto& setting : getAllSettings()) setting.resetToDefault();
}

}
