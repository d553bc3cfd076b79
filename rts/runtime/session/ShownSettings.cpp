// The settings lookup and listing of SHOW: session parameters as the session displays them, server
// settings as their text, a secret never.
#include "rts/runtime/session/ShownSettings.hpp"

#include "infra/util/GlobalSettings.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "infra/util/StringHelpers.hpp"
#include "rts/runtime/session/PostgresParameter.hpp"
#include "rts/runtime/session/SessionSettings.hpp"

#include <string_view>

namespace norda {

// Splits setting names at the "global." prefix: what follows it is looked up among the server
// settings, any other name among the session's parameters. findShownSettingText resolves one name
// this way, and listShownSettings joins both kinds in one list, putting the prefix back on. Both
// ask isSecretSetting before they read a server setting's text, so a secret's value never becomes
// a string here.
bool stripGlobalPrefix(const std::string& name, std::string& settingName) {
   constexpr std::string_view prefix = GlobalSettings::globalPrefix;
   if (name.size() <= prefix.size()) return false;
   for (size_t i = 0; i < prefix.size(); ++i) {
      char c = name[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
   }
   settingName = name.substr(prefix.size());
   return true;
}

bool findShownSettingText(Session& session, const std::string& name, std::string& text) {
   std::string globalName;
   if (!stripGlobalPrefix(name, globalName)) {
      std::string lowered = name;
      return session.showParameter(lowered, text);
   }
   // A setting hidden from this session fails as an unknown name before the secret check, so 42501
   // is raised only for a name the session may see.
   SettingBase* setting = findShownGlobalSetting(globalName, session.actsAsSuperuser());
   if (!setting)
      throw RuntimeException(makeSqlstate("42602"),
         LocalizedString("norda/rts/statement/SetResetStatement", "`{0}` is not a valid global setting name.", globalName));
   if (GlobalSettings::isSecretSetting(globalName))
      throw RuntimeException(makeSqlstate("42501"), LocalizedString("norda/rts/statement/SessionParameterStatement",
         "the global setting '{0}' holds a secret and is not shown", globalName));
   text = setting->toString();
   return true;
}

std::string shownColumnName(const std::string& name) {
   const PostgresParameter* row = findPostgresParameter(name);
   // The row alone is not enough: unless the name matches the alias apart from case, it stays as
   // written.
   if (row && row->alias && toLower(name) == toLower(row->alias)) return row->alias;
   return name;
}

std::vector<ParameterListing> listShownSettings(Session& session) {
   std::vector<ParameterListing> listed = session.showAllParameters();
   std::string prefix(GlobalSettings::globalPrefix);
   // The Public option decides here, whoever asks; findShownSettingText goes by the session's
   // superuser state instead.
   for (SettingBase& setting : GlobalSettings::getAllSettings())
      if (setting.getOptions().has(SettingOptions::Public) && !GlobalSettings::isSecretSetting(setting.getName()))
         listed.push_back({prefix + setting.getName(), setting.getDescription(), setting.toString()});
   return listed;
}

}
