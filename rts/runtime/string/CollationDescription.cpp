// Parsing and rendering of collation names: the suffixes _CI/_CS, _AI/_AS, _JIS and a data version, each
// stripped at most once from the end of the name in any order.
#include "rts/runtime/string/CollationDescription.hpp"

#include "rts/runtime/locale/Collator.hpp"

namespace norda {

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether text ends in "_" and the lower-case suffix, letters compared without regard to case.
bool endsWithSuffix(std::string_view text, std::string_view suffix) {
   if (text.size() < suffix.size() + 1) return false;
   const std::string_view tail = text.substr(text.size() - suffix.size());
   if (text[text.size() - suffix.size() - 1] != '_') return false;
   for (size_t i = 0; i < suffix.size(); ++i)
      if (lowerAscii(tail[i]) != suffix[i]) return false;
   return true;
}

constexpr std::string_view versionNames[] = {"icu58", "icu44"};

}

StringRuntime::CollationDescription::CollationDescription(const Collator& collator)
   : name(collator.name), caseInsensitive(collator.strength < 2), accentInsensitive(collator.strength == 0 || collator.strength == 2),
     jis(collator.jis != 0) {}

void StringRuntime::analyzeCollateName(std::string_view name, CollationDescription& description) {
   description = CollationDescription();
   std::string_view base = name;
   bool caseSeen = false, accentSeen = false, jisSeen = false, versionSeen = false, jis = false;
   for (bool stripped = true; stripped;) {
      stripped = false;
      // Drops "_" and suffix from the base when the base is longer than minimum.
      auto strip = [&](std::string_view suffix, size_t minimum) {
         if (stripped || base.size() <= minimum || !endsWithSuffix(base, suffix)) return false;
         base.remove_suffix(suffix.size() + 1);
         stripped = true;
         return true;
      };
      if (!caseSeen) {
         if (strip("ci", 2)) description.caseInsensitive = caseSeen = true;
         else if (strip("cs", 2)) caseSeen = true;
      }
      if (!accentSeen) {
         if (strip("ai", 2)) description.accentInsensitive = accentSeen = true;
         else if (strip("as", 2)) accentSeen = true;
      }
      if (!jisSeen && strip("jis", 3)) jis = jisSeen = true;
      if (!versionSeen)
         for (std::string_view version : versionNames)
            if (strip(version, 6)) {
               description.version = version;
               versionSeen = true;
            }
   }
   description.name = std::string(base);
   // JIS ordering belongs to Japanese alone and only without insensitivity.
   constexpr std::string_view japanese = "ja_JP";
   bool japaneseBase = base.size() <= japanese.size();
   for (size_t i = 0; japaneseBase && i < base.size(); ++i) japaneseBase = lowerAscii(base[i]) == lowerAscii(japanese[i]);
   description.jis = jis && japaneseBase && !description.caseInsensitive && !description.accentInsensitive;
}

std::string StringRuntime::CollationDescription::toString(bool omitVersion) const {
   std::string text = name;
   if (caseInsensitive) text += "_CI";
   else if (endsWithSuffix(name, "cs") || endsWithSuffix(name, "ci")) text += "_CS";
   if (accentInsensitive) text += "_AI";
   else if (endsWithSuffix(name, "as") || endsWithSuffix(name, "ai")) text += "_AS";
   if (jis && !caseInsensitive && !accentInsensitive) text += "_JIS";
   if (!omitVersion) {
      text += '_';
      text += version;
   }
   return text;
}

}
