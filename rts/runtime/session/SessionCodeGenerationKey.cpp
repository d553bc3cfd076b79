// The part of a plan-cache key that a session contributes (what code generation reads of it), the
// roles a compilation checks privileges for, all a compilation reads of the session, and all an
// analysis may read of it.
#include "rts/runtime/session/Session.hpp"

#include "infra/util/Setting.hpp"

#include <algorithm>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

namespace norda {

namespace {

// A text with its length, so that no sequence of texts can pass for another.
void appendText(std::string& key, std::string_view text) {
   key += std::to_string(text.size());
   key += ':';
   key += text;
}

void appendNumber(std::string& key, uint64_t value) {
   key += std::to_string(value);
   key += ';';
}

}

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
      // Setting names are identifiers; a value is written with its length.
      key += name;
      key += '=';
      appendText(key, value);
   }
   key += "}}";
}

std::string Session::getCompilationInputsKey() const {
   std::string key;
   appendCodeGenerationKey(key);
   for (const auto* path : {&searchPath, &schemaSearchPath}) {
      key += "[";
      for (const std::string& name : *path) appendText(key, name);
      key += ']';
   }
   return key;
}

std::string Session::getAnalysisInputsKey() const {
   std::string key = getCompilationInputsKey();
   key += "|attachments";
   for (const DatabaseAttachment& attachment : attachedDatabases) {
      appendText(key, attachment.alias);
      appendNumber(key, reinterpret_cast<uintptr_t>(attachment.database));
      appendNumber(key, reinterpret_cast<uintptr_t>(attachment.catalog));
      appendNumber(key, attachment.unloaded);
      appendNumber(key, static_cast<uint32_t>(attachment.currentRoleId));
      appendNumber(key, static_cast<uint32_t>(attachment.sessionUserRoleId));
      appendNumber(key, static_cast<uint32_t>(attachment.authenticatedUserRoleId));
   }
   key += "|users";
   appendText(key, authenticatedUser.name);
   appendNumber(key, authenticatedUser.oid);
   appendNumber(key, authenticatedUser.superuser);
   appendText(key, sessionUser);
   appendText(key, currentUser);
   key += "|parameters";
   appendNumber(key, sessionId.value);
   appendText(key, temporaryNamespaceName);
   appendNumber(key, reinterpret_cast<uintptr_t>(timeZone));
   appendNumber(key, reinterpret_cast<uintptr_t>(lcTime));
   appendNumber(key, hexByteaOutput);
   appendNumber(key, quelvarAPI);
   appendNumber(key, intervalStyle);
   appendNumber(key, static_cast<uint32_t>(dateStyle));
   appendNumber(key, dateStyleLenient);
   appendNumber(key, twoDigitYearThreshold);
   appendNumber(key, quoteAllIdentifiers);
   appendNumber(key, defaultTransactionReadOnly);
   appendNumber(key, static_cast<uint64_t>(statementTimeout.count()));
   appendNumber(key, static_cast<uint32_t>(extraFloatDigits));
   appendNumber(key, static_cast<uint32_t>(passwordEncryption));
   appendNumber(key, activeNordaServiceVersion.has_value());
   if (activeNordaServiceVersion) {
      appendNumber(key, activeNordaServiceVersion->majorVersion);
      appendNumber(key, activeNordaServiceVersion->minorVersion);
   }
   appendText(key, clientContext.jsonContext);
   appendText(key, userAgent);
   appendText(key, clientInfo);
   appendText(key, getApplicationName());
   if (ignoredSettings) {
      // Sorted, so that the order they were set in does not count.
      std::map<std::string_view, std::string_view> sorted(ignoredSettings->begin(), ignoredSettings->end());
      for (const auto& [name, value] : sorted) {
         appendText(key, name);
         appendText(key, value);
      }
   }
   return key;
}

}
