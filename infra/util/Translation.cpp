// Catalogue lookup by locale name and from the environment, the provider of the current catalogue, translation.
#include "infra/util/Translation.hpp"

#include "infra/util/TranslationTable.hpp"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace norda::i18n {

// Message texts are looked up by module path and template in the catalogue that the installed
// provider names for the call; whenever a step yields nothing, the template itself comes back.
// Choosing a catalogue is separate: environment values pass through lookupTranslation, which
// shortens a locale name step by step and tries findTranslation on each form. The provider pointer
// is the only state that changes.
std::atomic<TranslationProvider*> translationProvider{nullptr};

void installTranslationProvider(std::unique_ptr<TranslationProvider> provider) {
   // An exchange rather than a load and a store, so that two concurrent installs cannot both find
   // the slot empty. The atomic then owns the provider until uninstallTranslationProvider deletes
   // it.
   if (translationProvider.exchange(provider.release(), std::memory_order_acq_rel)) std::abort();
}

void uninstallTranslationProvider() {
   TranslationProvider* provider = translationProvider.exchange(nullptr, std::memory_order_acq_rel);
   if (!provider) std::abort();
   delete provider;
}

namespace {

// The translated text of the message in the catalogue, or null when it has no entry.
const char* findMessage(const Translation& catalogue, const char* modulePath, const char* messageTemplate) {
   const uint32_t* words = catalogue.table;
   unsigned shift = words[0] & 0xFF;
   uint64_t bucket = messageHash(modulePath, messageTemplate) >> shift;
   // Word 0 holds the shift, so index 0 can never be an entry and serves as the end of a chain.
   for (uint32_t entry = words[bucket + 1]; entry; entry = words[entry + 2]) {
      const char* entryTemplate = catalogue.pool + words[entry + 1];
      if (!std::strcmp(catalogue.pool + words[entry], modulePath) && !std::strcmp(entryTemplate, messageTemplate))
         return entryTemplate + std::strlen(entryTemplate) + 1;
   }
   return nullptr;
}

}

const char* translate(const char* modulePath, const char* messageTemplate) {
   TranslationProvider* provider = translationProvider.load(std::memory_order_acquire);
   if (!provider) return messageTemplate;
   const Translation* catalogue = (*provider)();
   if (!catalogue) return messageTemplate;
   const char* translated = findMessage(*catalogue, modulePath, messageTemplate);
   return translated ? translated : messageTemplate;
}

const Translation* findTranslation(const std::string& name) {
   // Every name begins with the empty string, so without this check an empty name would select the
   // first catalogue, de_DE.
   if (name.empty()) return nullptr;
   for (const Translation* const* t = translations; *t; ++t)
      if (std::string_view((*t)->name).starts_with(name)) return *t;
   return nullptr;
}

const Translation* lookupTranslation(std::string name) {
   // Irish locales have no catalogue of their own; their users get the source language.
   if (name.starts_with("ga_IE")) name = "en_US";
   if (const Translation* found = findTranslation(name)) return found;
   // "de_AT.UTF-8" misses, is cut to "de_AT", misses again and is cut to "de", which de_DE begins
   // with.
   if (auto dot = name.find('.'); dot != std::string::npos) {
      name.resize(dot);
      if (const Translation* found = findTranslation(name)) return found;
   }
   if (auto underscore = name.find('_'); underscore != std::string::npos) {
      name.resize(underscore);
      return findTranslation(name);
   }
   return nullptr;
}

const Translation* detectTranslation() {
   const Translation* sourceLanguage = findTranslation("en_US");
   for (const char* variable : {"LANG", "LC_MESSAGES", "LC_ALL"}) {
      const char* value = std::getenv(variable);
      if (!value) continue;
      if (const Translation* found = lookupTranslation(value)) return found;
      // "C" matches no catalogue but ends the search here; an unset, empty or unknown value lets
      // the next variable decide.
      if (!std::strcmp(value, "C")) return sourceLanguage;
   }
   if (const char* value = std::getenv("LANGUAGE"))
      if (const Translation* found = lookupTranslation(value)) return found;
   return sourceLanguage;
}

std::vector<std::string> listTranslationNames() {
   std::vector<std::string> names;
   for (const Translation* const* t = translations; *t; ++t) names.push_back("'" + std::string((*t)->name) + "'");
   return names;
}

}
