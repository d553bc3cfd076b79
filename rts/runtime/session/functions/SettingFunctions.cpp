// The run-time functions of current_setting, set_config and the user names: they read and change the settings of
// the session of the transaction the calling thread works for, and of the process.
#include "infra/parallel/Transaction.hpp"
#include "infra/util/GlobalSettings.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"
#include "rts/runtime/query/RuntimeStringBuilder.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/runtime/session/SessionSettings.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace norda {

namespace {

constexpr const char* modulePath = "norda/rts/runtime/StringRuntime";

RuntimeString copyOf(StringAllocator& allocator, std::string_view text, bool temporary) {
   RuntimeStringBuilder builder(allocator, text.size(), temporary);
   std::memcpy(builder.data(), text.data(), text.size());
   return builder.finish();
}

// The workers of one query may call these for rows at the same time: one at a time reads or changes the session.
std::mutex& sessionSettingsLock() {
   static std::mutex lock;
   return lock;
}

// A global setting's name is the engine's own (42602); an unknown session parameter is 42704, as the clients
// of PostgreSQL expect for a configuration parameter it does not know.
[[noreturn]] void throwInvalidName(const std::string& name, bool global) {
   throw RuntimeException(global ? makeSqlstate("42602") : makeSqlstate("42704"), LocalizedString(modulePath, "`{0}` is not a valid setting name.", name));
}

// Runs the change of the named parameter and, as SET does, tells the current transaction the values before when
// they changed, so that its rollback gives them back.
template <typename Change>
void changeRecorded(Session& session, const std::string& parameter, Change&& change) {
   TransactionBase* transaction = TransactionBase::getCurrentTransaction();
   std::string key = parameter;
   std::vector<std::string> before, after;
   bool known = transaction && session.getParameterValues(key, before);
   change();
   if (known && (!session.getParameterValues(key, after) || after != before)) transaction->recordParameterChange(key, std::move(before));
}

void refuseLocal(bool isLocal) {
   if (isLocal) throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "LOCAL settings are not supported."));
}

// The parameter's text as SHOW gives it; empty when the session has none.
std::string shownText(Session& session, const std::string& name) {
   std::string lowered = name, text;
   if (!session.showParameter(lowered, text)) return {};
   return text;
}

}

RuntimeString StringRuntime::currentSetting(StringAllocator& allocator, RuntimeString name, bool missingOk, bool temporary) {
   std::string text(name.data(), name.length());
   std::string_view prefix = GlobalSettings::globalPrefix;
   if (text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0) {
      std::string_view global = std::string_view(text).substr(prefix.size());
      // A secret's value is never shown; other settings as SHOW shows them.
      if (GlobalSettings::isSecretSetting(global))
         throw RuntimeException(makeSqlstate("42501"),
            LocalizedString("norda/rts/statement/SessionParameterStatement", "the global setting '{0}' holds a secret and is not shown", std::string(global)));
      SettingBase* setting = findShownGlobalSetting(global, Session::getCurrent().actsAsSuperuser());
      if (!setting && missingOk) return RuntimeString::nullMarker();
      if (!setting) throwInvalidName(text, true);
      return copyOf(allocator, setting->toString(), temporary);
   }
   std::string lowered = text, value;
   bool known;
   {
      std::lock_guard guard(sessionSettingsLock());
      known = Session::getCurrent().showParameter(lowered, value);
   }
   if (!known && missingOk) return RuntimeString::nullMarker();
   if (!known) throwInvalidName(text, false);
   return copyOf(allocator, value, temporary);
}

RuntimeString StringRuntime::setSetting(StringAllocator& allocator, RuntimeString name, RuntimeString value, bool isLocal, bool temporary) {
   refuseLocal(isLocal);
   Session& session = Session::getCurrent();
   std::string parameter(name.data(), name.length()), text;
   {
      std::lock_guard guard(sessionSettingsLock());
      changeRecorded(session, parameter, [&] { session.setParameterText(parameter, std::string_view(value.data(), value.length())); });
      text = shownText(session, parameter);
   }
   return copyOf(allocator, text, temporary);
}

RuntimeString StringRuntime::resetSetting(StringAllocator& allocator, RuntimeString name, bool isLocal, bool temporary) {
   refuseLocal(isLocal);
   Session& session = Session::getCurrent();
   std::string parameter(name.data(), name.length()), text;
   {
      std::lock_guard guard(sessionSettingsLock());
      changeRecorded(session, parameter, [&] { session.resetParameter(parameter); });
      text = shownText(session, parameter);
   }
   return copyOf(allocator, text, temporary);
}

RuntimeString RuntimeFunctions::currentUser(StringAllocator& allocator) { return copyOf(allocator, Session::getCurrent().getCurrentUser(), false); }

RuntimeString RuntimeFunctions::sessionUser(StringAllocator& allocator) { return copyOf(allocator, Session::getCurrent().getSessionUser(), false); }

}
