// Database file-format versions: the version new databases get, its settings and its text form.
#pragma once

#include "infra/util/Setting.hpp"
#include "rts/database/storage/DatabaseFileInfo.hpp"
#include "rts/database/storage/PhysicalIntegrity.hpp"

#include <cstdint>
#include <string>

namespace norda {

extern Setting<bool> useExperimentalDatabaseVersion;         // use_experimental_database_version
extern Setting<unsigned short> defaultDatabaseVersion;       // default_database_version

// Versions 0 up to the highest supported one can be configured; the experimental version is
// chosen only through use_experimental_database_version.
class DatabaseInfo {
   public:
   static constexpr uint16_t highestSupportedVersion = 1;
   static constexpr uint16_t experimentalVersion = experimentalFileVersion;

   // The experimental version when use_experimental_database_version is on, else
   // default_database_version.
   static uint16_t getVersionForNewDatabases();
   // "experimental" for the experimental version, else the decimal digits.
   static std::string versionToString(uint16_t version);
};

// Reads a version the way the standard string-to-int conversion does (leading blanks, a sign,
// the digits; anything after them is ignored) and accepts 0 to the highest supported version.
class DatabaseVersionSettingInterpreter final : public SettingInterpreter<unsigned short> {
   public:
   SettingInterpretationResult<unsigned short> interpret(const char* text) const override;
   std::string toString(const unsigned short& value) const override;
};

}
