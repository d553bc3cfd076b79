// The locale cache and its lookups by name and by collation, the fallback setting, and the matching operations
// over the locale's name matchers.
#include "rts/runtime/locale/Locale.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/locale/Collator.hpp"
#include "rts/runtime/locale/LocaleData.hpp"
#include "rts/runtime/locale/LockedChainCache.hpp"

#include <atomic>
#include <memory>

namespace norda {

namespace {

constexpr const char* modulePath = "norda/infra/util/Locale";

std::string lowered(std::string_view name) {
   std::string lower(name);
   for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
   return lower;
}

// The names of collations and locales that stand for no language.
bool namesNoLanguage(std::string_view name) {
   std::string lower = lowered(name);
   return lower == "posix" || lower == "c" || lower == "root" || lower == "binary";
}

std::string normalizeLocaleName(std::string_view name) {
   if (namesNoLanguage(name)) return "en_us";
   return lowered(name.substr(0, name.find('.')));
}

bool isKnown(const std::string& normalized) { return findLocaleData(normalized.c_str()) != nullptr; }

using LocaleCache = LockedChainCache<std::unique_ptr<Locale>, 128>;

LocaleCache& localeCache() {
   static LocaleCache cache;
   return cache;
}

[[maybe_unused]] LocaleCache& localeCacheAtStartUp = localeCache();

// Thrown out of the cache's build so that nothing is inserted for a name the catalogue lacks.
struct UnknownLocale {};

// The catalogue knows endless names by its prefix rules (de_at_phonebook, de_at_ and any tail), and every
// Locale lives to the end of the process. So a name that is not one of the table's own gets a Locale of its own
// only while it is short (the table's longest name has 11 bytes) and while fewer than this many such Locales
// exist; past either bound it takes the Locale of its record's own name, whatever names sessions set.
constexpr size_t longestOwnLocaleName = 64;
constexpr unsigned mostPrefixNamedLocales = 1024;
std::atomic<unsigned> prefixNamedLocales{0};

// Thrown out of the cache's build for a name known by a prefix rule that is past the bounds above.
struct PastTheBounds {};

}

Setting<const Locale*> fallbackOnUnknownLocale(SettingOptions::Public | SettingOptions::Mutable, "fallback_on_unknown_locale",
   "Locale to use if a specified locale is unknown (default: returns error)", nullptr, std::make_unique<FallbackLocaleSettingInterpreter>());

Locale::Locale(std::string name, Private) : localeName(std::move(name)) {
   const LocaleData* data = findLocaleData(localeName.c_str());
   if (!data) throw RuntimeException(makeSqlstate("42704"), LocalizedString(modulePath, "There is no locale named '{0}'", localeName));
   matchers = getNameMatcherSet(data->dataName(), *data).first;
}

const Locale& Locale::getDefaultLocale() {
   static const Locale& locale = lookupLocale("en_us");
   return locale;
}

const Locale& Locale::lookupLocale(std::string_view name) {
   std::string normalized = normalizeLocaleName(name);
   try {
      auto [entry, created] = localeCache().findOrInsert(normalized, [](const std::string& key) {
         if (!isKnown(key)) throw UnknownLocale{};
         if (isLocaleTableName(key)) return std::make_unique<Locale>(key, Private{});
         if (key.size() > longestOwnLocaleName || prefixNamedLocales.fetch_add(1) >= mostPrefixNamedLocales) {
            if (key.size() <= longestOwnLocaleName) prefixNamedLocales.fetch_sub(1);
            throw PastTheBounds{};
         }
         try {
            return std::make_unique<Locale>(key, Private{});
         } catch (...) {
            prefixNamedLocales.fetch_sub(1);
            throw;
         }
      });
      return *entry->value;
   } catch (const UnknownLocale&) {
   } catch (const PastTheBounds&) {
      // The record's own name is a table name, so this lookup is cached like any other.
      return lookupLocale(findLocaleData(normalized.c_str())->dataName());
   }
   const Locale* fallback = fallbackOnUnknownLocale.get();
   if (!fallback)
      throw RuntimeException(makeSqlstate("42704"), LocalizedString(modulePath, "There is no locale named '{0}'", std::string(name)));
   // Nothing is cached for the unknown name, so every lookup of it is logged.
   logging::Log log(logging::Level::warning, "locale-error");
   if (log.active) {
      log.writer().objectEntry("locale");
      log.writer().stringValue(name);
      log.writer().objectEntry("fallback-locale");
      log.writer().stringValue(fallback->getName());
   }
   return *fallback;
}

const Locale* Locale::lookupLocaleByCollation(const Collator* collator) {
   if (!collator || namesNoLanguage(collator->name)) return nullptr;
   std::string normalized = normalizeLocaleName(collator->name);
   while (!isKnown(normalized)) {
      size_t cut = normalized.rfind('_');
      if (cut == std::string::npos)
         throw RuntimeException(makeSqlstate("42704"), LocalizedString(modulePath, "There is no locale match with collation named '{0}'", collator->name));
      normalized.resize(cut);
   }
   return &lookupLocale(normalized);
}

unsigned Locale::getFirstDayOfWeek() const { return matchers->data->firstDayOfWeek; }

unsigned Locale::getMinimalDaysInFirstWeek() const { return matchers->data->minimalDaysInFirstWeek; }

Locale::DateTimePrefixMatch Locale::prefix(const NameTrie<TokenCode>& trie, const char* begin, const char* end) {
   auto [index, reached] = trie.walk(begin, end);
   if (index == NameTrie<TokenCode>::none) return {};
   return {trie.value(index).code, reached};
}

Locale::DateTimeMatch Locale::whole(const NameTrie<TokenCode>& trie, const char* begin, const char* end) {
   auto [index, reached] = trie.walk(begin, end);
   if (index == NameTrie<TokenCode>::none || reached != end) return {};
   return {trie.value(index).code};
}

std::pair<bool, Locale::DateAmPm> Locale::prefixMatchAmPm(const char*& cursor, const char* end) const {
   auto [found, index] = walkName(matchers->amPm, cursor, end);
   return {found, found ? static_cast<DateAmPm>(matchers->amPm.value(index)) : DateAmPm::AM};
}

std::pair<bool, const Locale::TimeZoneEntry*> Locale::prefixMatchTimeZone(const char*& cursor, const char* end) const {
   auto [found, index] = walkName(matchers->timeZone, cursor, end);
   return {found, found ? &matchers->timeZone.value(index) : nullptr};
}

bool Locale::prefixMatchGMT(const char*& cursor, const char* end) const { return walkName(matchers->gmt, cursor, end).first; }

SettingInterpretationResult<const Locale*> FallbackLocaleSettingInterpreter::interpret(const char* text) const {
   std::string normalized = normalizeLocaleName(text);
   if (!isKnown(normalized)) return SettingInterpretationResult<const Locale*>(LocalizedString(modulePath, "unsupported or invalid locale"), false);
   return &Locale::lookupLocale(normalized);
}

std::string FallbackLocaleSettingInterpreter::toString(const Locale* const& value) const { return value ? value->getName() : std::string(); }

std::string FallbackLocaleSettingInterpreter::toJSON(const Locale* const& value) const { return JSONWriter::quote(toString(value)); }

}
