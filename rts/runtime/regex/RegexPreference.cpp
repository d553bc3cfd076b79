// The preference of a translated pattern, read by a descent over ICU's syntax as the translation writes it:
// groups and lookarounds, bracket sets (nested ones too), escapes and quantifiers.
#include "rts/runtime/regex/RegexPreference.hpp"

#include <cstddef>

namespace norda::regexdialect {

namespace {

enum class Preference { None, Longest, Shortest };

class PreferenceReader {
   public:
   explicit PreferenceReader(std::string_view pattern) : pattern(pattern) {}

   // The alternatives up to the end or the closing parenthesis of the group.
   Preference alternatives() {
      Preference first = branch();
      bool several = false;
      while (at < pattern.size() && pattern[at] == '|') {
         ++at;
         several = varies = true;
         branch();
      }
      return several ? Preference::Longest : first;
   }

   bool quantifiedOrAlternative() const { return varies; }

   private:
   Preference branch() {
      Preference preference = Preference::None;
      while (at < pattern.size() && pattern[at] != '|' && pattern[at] != ')') {
         Preference piece = atom();
         switch (quantifier()) {
            case Quantifier::Greedy: piece = Preference::Longest; break;
            case Quantifier::Lazy: piece = Preference::Shortest; break;
            default: break;
         }
         if (preference == Preference::None) preference = piece;
      }
      return preference;
   }

   Preference atom() {
      char c = pattern[at++];
      if (c == '\\') {
         escape();
         return Preference::None;
      }
      if (c == '[') {
         set();
         return Preference::None;
      }
      if (c != '(') return Preference::None;
      bool constraint = false;
      if (at < pattern.size() && pattern[at] == '?') {
         ++at;
         if (at < pattern.size() && pattern[at] == '<' && at + 1 < pattern.size() && (pattern[at + 1] == '=' || pattern[at + 1] == '!')) ++at;
         if (at < pattern.size() && (pattern[at] == '=' || pattern[at] == '!')) {
            constraint = true;
            ++at;
         } else {
            // Option letters, then ":" for a group or ")" for options alone.
            while (at < pattern.size() && pattern[at] != ':' && pattern[at] != ')') ++at;
            if (at < pattern.size() && pattern[at] == ')') {
               ++at;
               return Preference::None;
            }
            ++at;
         }
      }
      Preference inner = alternatives();
      if (at < pattern.size()) ++at;
      return constraint ? Preference::None : inner;
   }

   // After the backslash: one character, or a braced argument (\x{..}, \p{..}).
   void escape() {
      if (at >= pattern.size()) return;
      char c = pattern[at++];
      if ((c == 'x' || c == 'p' || c == 'P' || c == 'N') && at < pattern.size() && pattern[at] == '{') {
         while (at < pattern.size() && pattern[at] != '}') ++at;
         ++at;
      }
   }

   // After the opening bracket, to the bracket that closes it.
   void set() {
      size_t depth = 1;
      if (at < pattern.size() && pattern[at] == '^') ++at;
      if (at < pattern.size() && pattern[at] == ']') ++at;
      while (at < pattern.size() && depth > 0) {
         char c = pattern[at++];
         if (c == '\\') escape();
         else if (c == '[') ++depth;
         else if (c == ']') --depth;
      }
   }

   enum class Quantifier { None, Fixed, Greedy, Lazy };

   Quantifier quantifier() {
      if (at >= pattern.size()) return Quantifier::None;
      Quantifier kind = Quantifier::None;
      char c = pattern[at];
      if (c == '*' || c == '+' || c == '?') {
         ++at;
         kind = Quantifier::Greedy;
      } else if (c == '{') {
         size_t close = pattern.find('}', at);
         if (close == std::string_view::npos) return Quantifier::None;
         bool range = pattern.substr(at, close - at).find(',') != std::string_view::npos;
         at = close + 1;
         kind = range ? Quantifier::Greedy : Quantifier::Fixed;
      } else {
         return Quantifier::None;
      }
      varies = varies || kind == Quantifier::Greedy;
      if (at < pattern.size() && pattern[at] == '?') {
         ++at;
         if (kind == Quantifier::Greedy) kind = Quantifier::Lazy;
      }
      return kind;
   }

   std::string_view pattern;
   size_t at = 0;
   bool varies = false;
};

}

MatchPreference preferenceOf(std::string_view translated) {
   // The translation balances the parentheses: the alternatives end at the pattern's end.
   PreferenceReader reader(translated);
   Preference preference = reader.alternatives();
   if (!reader.quantifiedOrAlternative()) return MatchPreference::Fixed;
   return preference == Preference::Shortest ? MatchPreference::Shortest : MatchPreference::Longest;
}

}
