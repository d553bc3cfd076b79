// The built-in locales and their lookup by normalised name.
#include "rts/runtime/Locale.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "infra/util/StringHelpers.hpp"

namespace norda {

namespace {

// Resolves locale names to one of two built-in instances. A name is first normalised and then
// compared for equality, so "en_US.UTF-8" becomes "en_us" and is found, while an unknown name
// throws.
std::string normalizeLocaleName(std::string_view name) {
   std::string lower = toLower(std::string(name));
   if (lower == "posix" || lower == "c" || lower == "root" || lower == "binary") return "en_us";
   return lower.substr(0, lower.find('.'));
}

}

const Locale& Locale::getDefaultLocale() {
   return lookupLocale("en_us");
}

const Locale& Locale::lookupLocale(std::string_view name) {
   // Built on the first call and kept until the process ends, so the returned references stay
   // valid.
   static const Locale english("en");
   static const Locale unitedStates("en_us");
   std::string normalized = normalizeLocaleName(name);
   if (normalized == unitedStates.getName()) return unitedStates;
   if (normalized == english.getName()) return english;
   throw RuntimeException(makeSqlstate("42704"),
      LocalizedString("norda/infra/util/Locale", "There is no locale named '{0}'", std::string(name)));
}

}
