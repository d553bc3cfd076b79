// Execution of the configuration statements on the session or the server's settings.
#include "rts/statement/SessionParameterStatement.hpp"

#include "infra/parallel/Transaction.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/GlobalSettings.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/session/PostgresParameter.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/runtime/session/SessionSettings.hpp"
#include "rts/runtime/session/ShownSettings.hpp"
#include "rts/runtime/session/TransactionIsolation.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace norda {

ExperimentalFeature setResultFormatCodeFeature("set_result_format_code", "Enable setting result format code using SET/RESET.",
   LocalizedString("norda/rts/statement/SetResetStatement", "'SET/RESET result_format_code' is disabled"),
   "NordaAPI doesn't have non-default result format code support", 0);

namespace {

constexpr const char* modulePath = "rts/statement/SessionParameterStatement";

constexpr const char* setResetModulePath = "norda/rts/statement/SetResetStatement";

// The public setting of the name, or any setting while developer settings may change at run time;
// 42602 for any other name.
SettingBase& findGlobalSetting(const std::string& name) {
   SettingBase* setting = findSessionVisibleGlobalSetting(name);
   if (!setting)
      throw RuntimeException(makeSqlstate("42602"), LocalizedString(setResetModulePath, "`{0}` is not a valid global setting name.", name));
   return *setting;
}

// The server's settings are everyone's: they change only where enable_runtime_set_settings was
// given at start-up and only for a superuser, who has not set the role to one that is none: such a role
// gives up the superuser's rights, as for every other statement.
void ensureGlobalSettingsMayChange(Session& session, const std::string& name) {
   if (!enableRuntimeSetSettings.get())
      throw RuntimeException(makeSqlstate("55P02"),
         LocalizedString(setResetModulePath, "Global settings cannot be changed in release builds of Norda."));
   if (!session.actsAsSuperuser()) {
      if (name.empty())
         throw RuntimeException(makeSqlstate("42501"), LocalizedString(modulePath, "permission denied to reset the global settings"));
      throw RuntimeException(makeSqlstate("42501"),
         LocalizedString(modulePath, "permission denied to change the global setting '{0}'", name));
   }
}

// Of those, only the settings that may change while the server runs.
SettingBase& changeableGlobalSetting(Session& session, const std::string& name) {
   SettingBase& setting = findGlobalSetting(name);
   ensureGlobalSettingsMayChange(session, name);
   if (!setting.getOptions().has(SettingOptions::Mutable))
      throw RuntimeException(makeSqlstate("55P02"), LocalizedString(setResetModulePath,
         "The global setting `{0}` is not mutable. It can only be configured at startup.", setting.getName()));
   return setting;
}

void setGlobal(Session& session, const std::string& name, const std::vector<std::string>& values) {
   SettingBase& setting = changeableGlobalSetting(session, name);
   if (values.size() != 1)
      throw RuntimeException(makeSqlstate("22023"),
         LocalizedString(setResetModulePath, "setting '{0}' takes only one argument", name));
   AnySettingInterpretationResult result =
      setting.interpretAny(SettingValue(values.front(), SettingProvenance::Unspecified, ""));
   if (!result.isSuccess()) {
      // The reason may quote a secret value.
      if (GlobalSettings::isSecretSetting(name))
         throw RuntimeException(makeSqlstate("22023"),
            LocalizedString(modulePath, "invalid value for the global setting '{0}'", name));
      RuntimeException::throwInvalidParameterValueSessionConfigurationParameter(name, values.front(), *result.message);
   }
   setting.setAnyValue(result.value);
}

// Settings read once at start-up keep their values: a reset could not take effect and would only
// make SHOW disagree with what the server does.
void resetGlobalSettings(Session& session) {
   ensureGlobalSettingsMayChange(session, {});
   for (SettingBase& setting : GlobalSettings::getAllSettings())
      if (setting.getOptions().has(SettingOptions::Mutable)) setting.resetToDefault();
}

// result_format_code changes the encoding of every later answer of the session: by SQL only where
// the feature is on.
void ensureResultFormatCodeMayChange(const std::string& name) {
   if (name == "result_format_code") setResultFormatCodeFeature.ensureEnabled(LocalizedString());
}

using ParameterValues = std::vector<std::pair<std::string, std::vector<std::string>>>;

// The values of the named parameters the session can show; every listed one for an empty list.
ParameterValues currentValues(Session& session, const std::vector<std::string>& names) {
   std::vector<std::string> wanted = names;
   if (wanted.empty())
      for (const ParameterListing& listing : session.showAllParameters()) wanted.push_back(listing.name);
   ParameterValues result;
   for (const std::string& name : wanted) {
      std::string key = name;
      std::vector<std::string> values;
      if (session.getParameterValues(key, values)) result.emplace_back(name, std::move(values));
   }
   return result;
}

// Runs the change of the session's parameters, and tells the transaction the values before of those
// that changed, so that a rollback gives them back. The values before are kept also when the change
// fails part way (a date style list keeps the values before the refused one).
template <typename Change>
void changeParameters(TransactionBase& transaction, Session& session, const std::vector<std::string>& names, Change&& change) {
   auto* owner = dynamic_cast<Transaction*>(&transaction);
   if (!owner) return change();
   ParameterValues before = currentValues(session, names);
   auto record = [&]() {
      ParameterValues after = currentValues(session, names);
      for (auto& [name, values] : before) {
         auto now = std::find_if(after.begin(), after.end(), [&](const auto& entry) { return entry.first == name; });
         if (now == after.end() || now->second != values) owner->recordParameterChange(name, std::move(values));
      }
   };
   try {
      change();
   } catch (...) {
      record();
      throw;
   }
   record();
}

}

namespace {

// A level asked for that transactions do not get is not taken silently.
void noteIsolationLevel(TransactionBase& transaction, const std::string& name, const std::vector<std::string>& values) {
   const PostgresParameter* row = findPostgresParameter(name);
   if (!row || row->kind != PostgresParameterKind::TransactionIsolation || values.size() != 1) return;
   auto* own = dynamic_cast<Transaction*>(&transaction);
   if (own && parseIsolationLevel(values.front()) == IsolationLevel::Serializable)
      own->addNoteRecord(Transaction::NoteRecord::Severity::Notice, makeSqlstate("00000"), serializableRunsAsRepeatableRead());
}

}

uint64_t ChangeParameterStatement::execute(TransactionBase& transaction, ExecutionInputInfo&) {
   Session& session = transaction.getSession();
   std::string globalName;
   switch (action) {
      case Action::Set:
         if (stripGlobalPrefix(name, globalName)) {
            setGlobal(session, globalName, values);
         } else {
            ensureResultFormatCodeMayChange(name);
            changeParameters(transaction, session, {name}, [&]() { session.setParameter(name, values); });
            noteIsolationLevel(transaction, name, values);
         }
         break;
      case Action::Reset:
      case Action::SetDefault:
         if (stripGlobalPrefix(name, globalName)) {
            changeableGlobalSetting(session, globalName).resetToDefault();
         } else {
            ensureResultFormatCodeMayChange(name);
            changeParameters(transaction, session, {name}, [&]() { session.resetParameter(name); });
         }
         break;
      case Action::ResetAll: changeParameters(transaction, session, {}, [&]() { session.resetAllParameters(); }); break;
      case Action::ResetAllGlobal: resetGlobalSettings(session); break;
   }
   return 0;
}

}
