// The locales that date and time code reads localized names and week rules through: found by normalised name
// in a process-wide cache, each bound to the name matchers of its record in the locale catalogue, and kept,
// unchanged, until the process ends. Sessions hold one (lc_time), collations name one, and the setting
// fallback_on_unknown_locale may stand in for names the catalogue lacks.
#pragma once

#include "infra/util/Setting.hpp"
#include "rts/runtime/locale/NameMatcherSet.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace norda {

struct Collator;

class Locale {
   // Only the locale cache creates locales.
   struct Private {
      explicit Private() = default;
   };

   public:
   // A keyword's code (datetimetoken) and the first byte after it; code none and a null end when nothing matched.
   struct DateTimePrefixMatch {
      uint16_t code = datetimetoken::none;
      const char* end = nullptr;
   };
   // The code when the whole range is one keyword, else none.
   struct DateTimeMatch {
      uint16_t code = datetimetoken::none;
   };
   enum class DateAdBc : uint8_t { BC = 0, AD = 1 };
   enum class DateAmPm : uint8_t { AM = 0, PM = 1 };
   using TimeZoneEntry = norda::TimeZoneEntry;

   Locale(std::string name, Private);
   Locale(const Locale&) = delete;
   Locale& operator=(const Locale&) = delete;

   // The locale of the name after normalisation: "posix", "c", "root" and "binary" (any case, the whole name)
   // are "en_us"; otherwise the name is cut before its first "." and ASCII letters are lowered. A name the
   // catalogue lacks gives the fallback locale when one is set (and logs "locale-error"), else 42704 "There is no
   // locale named '{0}'" with the name as given.
   static const Locale& lookupLocale(std::string_view name);
   // The locale a collation names, or null for none and for the collations of no language (posix, c, root,
   // binary); an unknown region or variant is dropped part by part (de_XX is de), and a name left without any
   // known part is 42704 "There is no locale match with collation named '{0}'".
   static const Locale* lookupLocaleByCollation(const Collator* collator);
   // "en_us", resolved once.
   static const Locale& getDefaultLocale();

   // The normalised name.
   const std::string& getName() const { return localeName; }
   // 0 Sunday to 6 Saturday; 1 to 7.
   unsigned getFirstDayOfWeek() const;
   unsigned getMinimalDaysInFirstWeek() const;

   // Keywords at [begin, end): all of them, the interval words and units, the timestamp words. Nothing is
   // skipped before the match, and the walk never backs up to a shorter name (Marc matches nothing where March
   // and Mar are names).
   DateTimePrefixMatch prefixMatchAll(const char* begin, const char* end) const { return prefix(matchers->all, begin, end); }
   DateTimeMatch matchAll(const char* begin, const char* end) const { return whole(matchers->all, begin, end); }
   DateTimePrefixMatch prefixMatchInterval(const char* begin, const char* end) const { return prefix(matchers->interval, begin, end); }
   DateTimeMatch matchInterval(const char* begin, const char* end) const { return whole(matchers->interval, begin, end); }
   DateTimePrefixMatch prefixMatchTimestamp(const char* begin, const char* end) const { return prefix(matchers->timestamp, begin, end); }
   DateTimeMatch matchTimestamp(const char* begin, const char* end) const { return whole(matchers->timestamp, begin, end); }

   // Names at the cursor, which moves past a name found and stays where it was otherwise (second member 0).
   // Months 1 to 12, weekdays 1 Monday to 7 Sunday, quarters 1 to 4.
   std::pair<bool, unsigned> prefixMatchMonthWide(const char*& cursor, const char* end) const { return matchName(matchers->monthWide, cursor, end); }
   std::pair<bool, unsigned> prefixMatchMonthAbbreviated(const char*& cursor, const char* end) const {
      return matchName(matchers->monthAbbreviated, cursor, end);
   }
   std::pair<bool, unsigned> prefixMatchMonthAll(const char*& cursor, const char* end) const { return matchName(matchers->monthAll, cursor, end); }
   std::pair<bool, unsigned> prefixMatchWeekdayWide(const char*& cursor, const char* end) const { return matchName(matchers->weekdayWide, cursor, end); }
   std::pair<bool, unsigned> prefixMatchWeekdayAbbreviated(const char*& cursor, const char* end) const {
      return matchName(matchers->weekdayAbbreviated, cursor, end);
   }
   std::pair<bool, unsigned> prefixMatchWeekdayShort(const char*& cursor, const char* end) const { return matchName(matchers->weekdayShort, cursor, end); }
   std::pair<bool, unsigned> prefixMatchWeekdayAll(const char*& cursor, const char* end) const { return matchName(matchers->weekdayAll, cursor, end); }
   std::pair<bool, unsigned> prefixMatchQuarterWide(const char*& cursor, const char* end) const { return matchName(matchers->quarterWide, cursor, end); }
   std::pair<bool, unsigned> prefixMatchQuarterAbbreviated(const char*& cursor, const char* end) const {
      return matchName(matchers->quarterAbbreviated, cursor, end);
   }
   std::pair<bool, unsigned> prefixMatchQuarterAll(const char*& cursor, const char* end) const { return matchName(matchers->quarterAll, cursor, end); }
   std::pair<bool, DateAdBc> prefixMatchEraWide(const char*& cursor, const char* end) const { return era(matchers->eraWide, cursor, end); }
   std::pair<bool, DateAdBc> prefixMatchEraAbbreviated(const char*& cursor, const char* end) const { return era(matchers->eraAbbreviated, cursor, end); }
   std::pair<bool, DateAdBc> prefixMatchEraAll(const char*& cursor, const char* end) const { return era(matchers->eraAll, cursor, end); }
   std::pair<bool, DateAmPm> prefixMatchAmPm(const char*& cursor, const char* end) const;
   // The entry lives as long as the process.
   std::pair<bool, const TimeZoneEntry*> prefixMatchTimeZone(const char*& cursor, const char* end) const;
   // "GMT" or "UTC" in any letter case.
   bool prefixMatchGMT(const char*& cursor, const char* end) const;

   private:
   static DateTimePrefixMatch prefix(const NameTrie<TokenCode>& trie, const char* begin, const char* end);
   static DateTimeMatch whole(const NameTrie<TokenCode>& trie, const char* begin, const char* end);
   template <class Value>
   static std::pair<bool, uint16_t> walkName(const NameTrie<Value>& trie, const char*& cursor, const char* end) {
      auto [index, reached] = trie.walk(cursor, end);
      if (index == NameTrie<Value>::none) return {false, index};
      cursor = reached;
      return {true, index};
   }
   static std::pair<bool, unsigned> matchName(const NameTrie<uint32_t>& trie, const char*& cursor, const char* end) {
      auto [found, index] = walkName(trie, cursor, end);
      return {found, found ? trie.value(index) : 0u};
   }
   static std::pair<bool, DateAdBc> era(const NameTrie<uint8_t>& trie, const char*& cursor, const char* end) {
      auto [found, index] = walkName(trie, cursor, end);
      return {found, found ? static_cast<DateAdBc>(trie.value(index)) : DateAdBc::BC};
   }

   std::string localeName;
   const NameMatcherSet* matchers;
};

// The locale that replaces names the catalogue lacks; null refuses them.
extern Setting<const Locale*> fallbackOnUnknownLocale; // fallback_on_unknown_locale

// Reads a locale name the catalogue knows ("unsupported or invalid locale" otherwise) and writes a locale as its
// name (the empty text for none).
class FallbackLocaleSettingInterpreter final : public SettingInterpreter<const Locale*> {
   public:
   SettingInterpretationResult<const Locale*> interpret(const char* text) const override;
   std::string toString(const Locale* const& value) const override;
   std::string toJSON(const Locale* const& value) const override;
};

}
