// Building the collation OID registry from the collator records of the string run time.
#include "cts/infra/CollationOidRegistry.hpp"

#include "rts/runtime/string/CollationDescription.hpp"
#include "rts/runtime/locale/CollationVersion.hpp"

namespace norda {

namespace {

std::string lowerCased(std::string text) {
   for (char& c : text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
   return text;
}

}

CollationOidRegistry::CollationOidRegistry() {
   uint32_t next = firstOid;
   // The counter moves on for a name already present too, so an OID never depends on which names repeat.
   auto add = [&](const StringRuntime::CollationDescription& description) {
      std::string name = description.toString(description.version == StringRuntime::CollationDescription::defaultVersion);
      entries.try_emplace(lowerCased(name), Entry{name, next});
      ++next;
   };
   // The engine's collators are one data version, the default one: its names carry no version suffix.
   for (const Collator* record = icu72Collations.locales; record->name; ++record) {
      StringRuntime::CollationDescription description;
      description.name = record->name;
      for (bool caseInsensitive : {false, true})
         for (bool accentInsensitive : {false, true}) {
            description.caseInsensitive = caseInsensitive;
            description.accentInsensitive = accentInsensitive;
            add(description);
         }
   }
   for (const char* japanese : {"ja", "ja_JP"}) {
      StringRuntime::CollationDescription description;
      description.name = japanese;
      description.jis = true;
      add(description);
   }
}

const CollationOidRegistry::Entry* CollationOidRegistry::find(std::string_view lowerCasedName) const {
   auto found = entries.find(std::string(lowerCasedName));
   return found == entries.end() ? nullptr : &found->second;
}

const CollationOidRegistry& getCollationOidRegistry() {
   static const CollationOidRegistry registry;
   return registry;
}

std::string canonicalCollationName(std::string_view name) {
   StringRuntime::CollationDescription description;
   StringRuntime::analyzeCollateName(name, description);
   return description.toString(description.version == StringRuntime::CollationDescription::defaultVersion);
}

}
