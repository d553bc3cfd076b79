// Database file-format versions: the version new databases get, its settings and its text form.
#include "rts/database/DatabaseInfo.hpp"

#include "infra/util/LocalizedString.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace norda {

namespace {
// Picks the file-format version for new databases and converts versions between text and number.
// Two settings feed the choice, and the interpreter vets the text given for the numeric one, so an
// unsupported number is refused when it is set and not when a database is created.
constexpr const char* modulePath = "norda/rts/database/DatabaseInfo";
}

Setting<bool> useExperimentalDatabaseVersion(SettingOptions(0), "use_experimental_database_version",
   "Use the experimental version when creating a database; overwrites 'default_database_version'", false);
Setting<unsigned short> defaultDatabaseVersion(SettingOptions::Public | SettingOptions::Mutable, "default_database_version",
   "Default database version when creating a database", 0, std::make_unique<DatabaseVersionSettingInterpreter>());

uint16_t DatabaseInfo::getVersionForNewDatabases() {
   if (useExperimentalDatabaseVersion.get()) return experimentalVersion;
   return defaultDatabaseVersion.get();
}

std::string DatabaseInfo::versionToString(uint16_t version) { return fileVersionText(version); }

SettingInterpretationResult<unsigned short> DatabaseVersionSettingInterpreter::interpret(const char* text) const {
   char* end = nullptr;
   // strtol sets errno on overflow but does not clear it on success, so an older ERANGE would
   // otherwise reject a good value.
   errno = 0;
   long value = std::strtol(text, &end, 10);
   // An unmoved end pointer means no digits were found, as in "" or "abc". The int bounds matter
   // where long is wider than int; elsewhere ERANGE catches the overflow.
   if (end == text || errno == ERANGE || value < INT_MIN || value > INT_MAX)
      return {LocalizedString(modulePath, "invalid database version '{0}'; not an integer constant", text), false};
   if (value < 0)
      return {LocalizedString(modulePath, "invalid database version {0}; not a positive integer", value), false};
   if (value > DatabaseInfo::highestSupportedVersion)
      return {LocalizedString(modulePath, "unsupported database version {0}; maximum supported version is {1}", value,
                 DatabaseInfo::highestSupportedVersion),
         false};
   // The checks above leave just 0 to the highest supported version, so the cast cannot truncate:
   // "1" gives 1, while "2" and "-1" have already returned their errors.
   return static_cast<unsigned short>(value);
}

std::string DatabaseVersionSettingInterpreter::toString(const unsigned short& value) const {
   return DatabaseInfo::versionToString(value);
}

}
