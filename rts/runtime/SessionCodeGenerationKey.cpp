// The part of a plan-cache key that a session contributes (what code generation reads of it), the
// roles a compilation checks privileges for, and all a compilation reads of the session.
#include "rts/runtime/Session.hpp"

#include "infra/util/Setting.hpp"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace norda {

std::string Session::getCurrentRolesKey() const {
   std::string key = "[";
   for (const DatabaseAttachment& attachment : attachedDatabases) {
      if (key.size() > 1) key += ',';
      key += std::to_string(attachment.currentRoleId);
   }
   return key + ']';
}

void Session::appendCodeGenerationKey(std::string& key) const {
   key += "{\"format\":";
   key += std::to_string(defaultResultFormatCode);
   key += ",\"spooling\":";
   key += useSpoolingOperators ? "true" : "false";
   key += ",\"roles\":";
   key += getCurrentRolesKey();
   // Collations resolve to another strength without canonical equivalence, and plans hold their collators.
   key += ",\"canonical\":";
   key += canonicalEquivalence ? "true" : "false";
   key += ",\"settings\":{";
   // The overrides are few, mostly none; sorted so that the order they were set in does not count.
   std::vector<std::pair<std::string_view, std::string>> overrides;
   for (const auto& [setting, value] : globalSettingOverrides) overrides.emplace_back(setting->getName(), setting->anyToString(value));
   std::sort(overrides.begin(), overrides.end());
   bool first = true;
   for (const auto& [name, value] : overrides) {
      if (!first) key += ',';
      first = false;
      // Setting names are identifiers; a value is written with its length, so no text can pass
      // for another.
      key += name;
      key += '=';
      key += std::to_string(value.size());
      key += ':';
      key += value;
   }
   key += "}}";
}

std::string Session::getCompilationInputsKey() const {
   std::string key;
   appendCodeGenerationKey(key);
   // Each name with its length, so that no list can pass for another.
   for (const auto* path : {&searchPath, &schemaSearchPath}) {
      key += "[";
      for (const std::string& name : *path) {
         key += std::to_string(name.size());
         key += ':';
         key += name;
      }
      key += ']';
   }
   return key;
}

}
