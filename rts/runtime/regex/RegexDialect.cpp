// The rewrite of PostgreSQL's advanced regular expressions into ICU syntax. Every literal character goes out as
// a code-point escape and every construct as an ICU form of the same meaning, so nothing ICU reads differently
// (its set operators, possessive quantifiers, "." and "$" near newlines) leaks through.
#include "rts/runtime/regex/RegexDialect.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace norda::regexdialect {

namespace {

constexpr const char* modulePath = "rts/runtime/RuntimeRegEx";

// A UTF-8 reader over the pattern; a byte that starts no valid sequence reads as itself.
class Reader {
   public:
   explicit Reader(std::string_view text) : text(text) {}
   bool done() const { return position >= text.size(); }
   size_t offset() const { return position; }
   void seek(size_t offset) { position = offset; }
   char peekByte(size_t ahead = 0) const { return position + ahead < text.size() ? text[position + ahead] : '\0'; }
   bool startsWith(std::string_view prefix) const { return text.substr(position).starts_with(prefix); }
   std::string_view since(size_t offset) const { return text.substr(offset, position - offset); }
   uint32_t next() {
      auto byte = static_cast<unsigned char>(text[position]);
      uint32_t length = byte < 0x80 ? 1 : (byte >> 5) == 6 ? 2 : (byte >> 4) == 14 ? 3 : (byte >> 3) == 30 ? 4 : 1;
      if (position + length > text.size()) length = 1;
      uint32_t code = length == 1 ? byte : byte & (0x7F >> length);
      for (uint32_t i = 1; i < length; ++i) code = (code << 6) | (static_cast<unsigned char>(text[position + i]) & 0x3F);
      position += length;
      return code;
   }

   private:
   std::string_view text;
   size_t position = 0;
};

void appendCodePoint(std::string& out, uint32_t code) {
   // Beyond Unicode: a character no text holds, as the empty set (valid inside a set too).
   if (code > 0x10FFFF) {
      out += "[^\\x{0}-\\x{10FFFF}]";
      return;
   }
   char buffer[16];
   std::snprintf(buffer, sizeof(buffer), "\\x{%X}", code);
   out += buffer;
}

bool isDigit(uint32_t c) { return c >= '0' && c <= '9'; }
bool isHexDigit(uint32_t c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isAsciiAlnum(uint32_t c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
uint32_t hexValue(uint32_t c) { return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// The character an escape of the character-entry kind names ("\n", "\x41", "\u00e9", octal), or false
// when the letter is no such escape. The reader stands after the letter.
bool characterEscape(uint32_t letter, Reader& reader, uint32_t& code) {
   auto hexDigits = [&](size_t most) {
      uint32_t value = 0;
      size_t count = 0;
      while (count < most && !reader.done() && isHexDigit(static_cast<unsigned char>(reader.peekByte()))) {
         value = value * 16 + hexValue(reader.next());
         ++count;
      }
      return std::pair(value, count);
   };
   switch (letter) {
      case 'a': code = 0x07; return true;
      case 'b': code = 0x08; return true;
      case 'B': code = '\\'; return true;
      case 'e': code = 0x1B; return true;
      case 'f': code = 0x0C; return true;
      case 'n': code = 0x0A; return true;
      case 'r': code = 0x0D; return true;
      case 't': code = 0x09; return true;
      case 'v': code = 0x0B; return true;
      case 'c':
         if (reader.done()) throwInvalid("invalid escape \\ sequence");
         code = reader.next() & 0x1F;
         return true;
      case 'x': {
         auto [value, count] = hexDigits(8);
         if (count == 0) throwInvalid("invalid escape \\ sequence");
         code = value;
         break;
      }
      case 'u':
      case 'U': {
         size_t wanted = letter == 'u' ? 4 : 8;
         auto [value, count] = hexDigits(wanted);
         if (count != wanted) throwInvalid("invalid escape \\ sequence");
         code = value;
         break;
      }
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7': {
         // Octal, up to three digits.
         uint32_t value = letter - '0';
         for (int i = 0; i < 2 && !reader.done() && reader.peekByte() >= '0' && reader.peekByte() <= '7'; ++i) value = value * 8 + (reader.next() - '0');
         code = value;
         break;
      }
      default: return false;
   }
   // The null character, lone surrogates and numbers beyond Unicode are accepted and match nothing in text.
   return true;
}

// The white space of the C library (which leaves out the no-break spaces and next line), as set contents that
// both engines read.
constexpr const char* spaceSet = "\\x{9}-\\x{D}\\x{20}\\x{1680}\\x{2000}-\\x{2006}\\x{2008}-\\x{200A}\\x{2028}\\x{2029}\\x{205F}\\x{3000}";

// The ICU set of a character class name, as it reads inside a set. The classes are those of the C library's
// wide-character classes: a titlecase letter is upper case, and the four that have an upper-case form besides
// (U+01C5, U+01C8, U+01CB, U+01F2) are lower case too; the decimal digits of other scripts are letters; the
// no-break spaces (U+00A0, U+2007, U+202F) are punctuation rather than space, next line (U+0085) is no space,
// and blank is the space and the tab only.
const char* classSet(std::string_view name) {
   struct Class {
      std::string_view name;
      const char* set;
   };
   static constexpr Class classes[] = {{"alnum", "\\p{Alnum}"},
                                       {"alpha", "[\\p{Alphabetic}\\p{Nd}-[0-9]]"},
                                       {"blank", "\\u0009\\u0020"},
                                       {"cntrl", "\\p{Cntrl}"},
                                       {"digit", "0-9"},
                                       {"graph", "\\p{Graph}\\u00A0\\u2007\\u202F"},
                                       {"lower", "\\p{Lowercase}\\u01C5\\u01C8\\u01CB\\u01F2"},
                                       {"print", "\\p{Print}"},
                                       {"punct", "[[\\p{Graph}\\u00A0\\u2007\\u202F]-[\\p{Alnum}]]"},
                                       {"space", spaceSet},
                                       {"upper", "\\p{Uppercase}\\p{Lt}"},
                                       {"xdigit", "0-9A-Fa-f"},
                                       {"word", "\\p{Alnum}_"}};
   for (const Class& c : classes)
      if (c.name == name) return c.set;
   throwInvalid("invalid character class");
}

// The character of a collating element or equivalence class: one character, or the POSIX name of one of
// the ASCII characters.
uint32_t collatingElement(std::string_view name) {
   struct Named {
      std::string_view name;
      uint32_t code;
   };
   static constexpr Named names[] = {
      {"NUL", 0}, {"SOH", 1}, {"STX", 2}, {"ETX", 3}, {"EOT", 4}, {"ENQ", 5}, {"ACK", 6}, {"BEL", 7}, {"alert", 7}, {"BS", 8},
      {"backspace", 8}, {"HT", 9}, {"tab", 9}, {"LF", 10}, {"newline", 10}, {"VT", 11}, {"vertical-tab", 11}, {"FF", 12},
      {"form-feed", 12}, {"CR", 13}, {"carriage-return", 13}, {"SO", 14}, {"SI", 15}, {"DLE", 16}, {"DC1", 17}, {"DC2", 18},
      {"DC3", 19}, {"DC4", 20}, {"NAK", 21}, {"SYN", 22}, {"ETB", 23}, {"CAN", 24}, {"EM", 25}, {"SUB", 26}, {"ESC", 27},
      {"IS4", 28}, {"FS", 28}, {"IS3", 29}, {"GS", 29}, {"IS2", 30}, {"RS", 30}, {"IS1", 31}, {"US", 31}, {"space", 32},
      {"exclamation-mark", 33}, {"quotation-mark", 34}, {"number-sign", 35}, {"dollar-sign", 36}, {"percent-sign", 37},
      {"ampersand", 38}, {"apostrophe", 39}, {"left-parenthesis", 40}, {"right-parenthesis", 41}, {"asterisk", 42},
      {"plus-sign", 43}, {"comma", 44}, {"hyphen", 45}, {"hyphen-minus", 45}, {"period", 46}, {"full-stop", 46}, {"slash", 47},
      {"solidus", 47}, {"zero", 48}, {"one", 49}, {"two", 50}, {"three", 51}, {"four", 52}, {"five", 53}, {"six", 54},
      {"seven", 55}, {"eight", 56}, {"nine", 57}, {"colon", 58}, {"semicolon", 59}, {"less-than-sign", 60}, {"equals-sign", 61},
      {"greater-than-sign", 62}, {"question-mark", 63}, {"commercial-at", 64}, {"left-square-bracket", 91}, {"backslash", 92},
      {"reverse-solidus", 92}, {"right-square-bracket", 93}, {"circumflex", 94}, {"circumflex-accent", 94}, {"underscore", 95},
      {"low-line", 95}, {"grave-accent", 96}, {"left-brace", 123}, {"left-curly-bracket", 123}, {"vertical-line", 124},
      {"right-brace", 125}, {"right-curly-bracket", 125}, {"tilde", 126}, {"DEL", 127}};
   Reader element(name);
   if (element.done()) throwInvalid("invalid collating element");
   const uint32_t code = element.next();
   if (element.done()) return code;
   for (const Named& named : names)
      if (named.name == name) return named.code;
   throwInvalid("invalid collating element");
}

// The class escapes \d \s \w and their complements \D \S \W, as set contents.
const char* escapeClass(uint32_t letter) {
   switch (letter) {
      case 'd': return "0-9";
      case 's': return spaceSet;
      case 'w': return "\\p{Alnum}_";
      case 'D': return "[^0-9]";
      case 'S': {
         static const std::string notSpace = std::string("[^") + spaceSet + "]";
         return notSpace.c_str();
      }
      case 'W': return "[^\\p{Alnum}_]";
      default: return nullptr;
   }
}

constexpr const char* wordStart = "\\b(?=[\\p{Alnum}_])";
constexpr const char* wordEnd = "\\b(?<=[\\p{Alnum}_])";

class Translator {
   public:
   Translator(std::string_view pattern, Options& options) : reader(pattern), options(options) {}

   std::string run() {
      readDirectorAndOptions();
      if (options.literal) {
         while (!reader.done()) literal(reader.next());
         return out;
      }
      // For each open group, what it is; groups inside a lookaround constraint capture nothing, as in
      // PostgreSQL, so that the group numbers stay PostgreSQL's.
      enum class Group { Capturing, Plain, Lookaround };
      std::vector<Group> groups;
      size_t lookarounds = 0;
      // Whether the last piece can take a quantifier, and whether it is one.
      bool operand = false, quantified = false;
      while (!reader.done()) {
         if (options.expanded && skipSpaceAndComments()) continue;
         uint32_t c = reader.next();
         switch (c) {
            case '(': {
               bool lookaround = false;
               if (reader.peekByte() == '?') {
                  reader.next();
                  if (!openSpecialGroup(lookaround)) continue;
                  groups.push_back(lookaround ? Group::Lookaround : Group::Plain);
               } else {
                  out += lookarounds ? "(?:" : "(";
                  groups.push_back(lookarounds ? Group::Plain : Group::Capturing);
               }
               if (lookaround) ++lookarounds;
               operand = quantified = false;
               continue;
            }
            case ')':
               if (groups.empty()) throwInvalid("parentheses () not balanced");
               if (groups.back() == Group::Lookaround) --lookarounds;
               if (groups.back() == Group::Capturing) ++closedGroups;
               groups.pop_back();
               out += ')';
               operand = true, quantified = false;
               continue;
            case '|':
               out += '|';
               operand = quantified = false;
               continue;
            case '*':
            case '+':
            case '?':
               if (!operand || quantified) throwInvalid("quantifier operand invalid");
               out += static_cast<char>(c);
               quantifierTail();
               quantified = true;
               continue;
            case '{':
               if (!isDigit(static_cast<unsigned char>(reader.peekByte()))) break;
               if (!operand || quantified) throwInvalid("quantifier operand invalid");
               bound();
               quantifierTail();
               quantified = true;
               continue;
            case '^':
               out += options.newlineAnchors ? "(?:^|(?<=\\n))" : "^";
               operand = quantified = false;
               continue;
            case '$':
               out += options.newlineAnchors ? "(?=\\n|\\z)" : "\\z";
               operand = quantified = false;
               continue;
            case '.':
               out += options.newlineStopsDot ? "[^\\n]" : "[\\x{0}-\\x{10FFFF}]";
               operand = true, quantified = false;
               continue;
            case '[':
               // The bracket forms of the word constraints \m and \M.
               if (reader.startsWith("[:<:]]") || reader.startsWith("[:>:]]")) {
                  out += reader.peekByte(2) == '<' ? wordStart : wordEnd;
                  reader.seek(reader.offset() + 6);
                  operand = quantified = false;
                  continue;
               }
               bracket();
               operand = true, quantified = false;
               continue;
            case '\\':
               operand = escape();
               quantified = false;
               continue;
            default: break;
         }
         literal(c);
         operand = true, quantified = false;
      }
      if (!groups.empty()) throwInvalid("parentheses () not balanced");
      return out;
   }

   private:
   // A character outside brackets; without case, its upper and lower case forms, as PostgreSQL spells out the
   // variants of each pattern character (ICU's own folding would let "SS" match "ß" and "σ" match "ς").
   void literal(uint32_t code) {
      const uint32_t upper = StringRuntime::toUpperChar(code), lower = StringRuntime::toLowerChar(code);
      if (!options.caseInsensitive || (upper == code && lower == code)) return appendCodePoint(out, code);
      out += '[';
      single(code);
      out += ']';
   }

   // A single character inside a set; without case its lower and upper case forms, which leave out a title
   // case letter itself, as PostgreSQL's do.
   void single(uint32_t code) {
      if (!options.caseInsensitive) return appendCodePoint(out, code);
      const uint32_t upper = StringRuntime::toUpperChar(code), lower = StringRuntime::toLowerChar(code);
      appendCodePoint(out, lower);
      if (upper != lower) appendCodePoint(out, upper);
   }

   // Inside a set, the case forms of the characters from first to last that the set does not hold already.
   void caseVariants(uint32_t first, uint32_t last) {
      if (!options.caseInsensitive || last - first > maxVariantRange) return;
      for (uint32_t c = first;; ++c) {
         for (uint32_t variant : {StringRuntime::toUpperChar(c), StringRuntime::toLowerChar(c)})
            if (variant < first || variant > last) appendCodePoint(out, variant);
         if (c == last) break;
      }
   }

   // Ranges wider than this (all of a script or more) keep only their own characters without case.
   static constexpr uint32_t maxVariantRange = 0xFFFF;

   void readDirectorAndOptions() {
      if (reader.startsWith("***=")) {
         reader.seek(4);
         options.literal = true;
         return;
      }
      if (reader.startsWith("***:")) reader.seek(4);
      if (!reader.startsWith("(?")) return;
      size_t start = reader.offset();
      reader.next(), reader.next();
      if (reader.done() || !isAsciiAlnum(static_cast<unsigned char>(reader.peekByte()))) {
         reader.seek(start);
         return;
      }
      while (!reader.done() && reader.peekByte() != ')') {
         uint32_t letter = reader.next();
         if (!applyOption(letter)) throwInvalid("invalid embedded option");
      }
      if (reader.done()) throwInvalid("invalid embedded option");
      reader.next();
   }

   bool applyOption(uint32_t letter) {
      switch (letter) {
         case 'b':
         case 'e': throwInvalid("invalid embedded option");
         case 'c': options.caseInsensitive = false; return true;
         case 'i': options.caseInsensitive = true; return true;
         case 'm':
         case 'n': options.newlineStopsDot = options.newlineAnchors = true; return true;
         case 'p': options.newlineStopsDot = true, options.newlineAnchors = false; return true;
         case 'w': options.newlineStopsDot = false, options.newlineAnchors = true; return true;
         case 's': options.newlineStopsDot = options.newlineAnchors = false; return true;
         case 'q': options.literal = true; return true;
         case 't': options.expanded = false; return true;
         case 'x': options.expanded = true; return true;
         default: return false;
      }
   }

   // White space, and "#" up to the end of the line, in expanded form; whether anything was skipped.
   bool skipSpaceAndComments() {
      char c = reader.peekByte();
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
         reader.next();
         return true;
      }
      if (c != '#') return false;
      while (!reader.done() && reader.peekByte() != '\n') reader.next();
      return true;
   }

   // After "(?": non-capturing groups and lookaround constraints (true: a group is open, a constraint when
   // lookaround is set), or a comment, which is dropped whole.
   bool openSpecialGroup(bool& lookaround) {
      if (reader.startsWith(":") || reader.startsWith("=") || reader.startsWith("!")) {
         lookaround = reader.peekByte() != ':';
         out += "(?";
         out += static_cast<char>(reader.next());
         return true;
      }
      if (reader.startsWith("<=") || reader.startsWith("<!")) {
         lookaround = true;
         out += "(?<";
         reader.next();
         out += static_cast<char>(reader.next());
         return true;
      }
      if (reader.startsWith("#")) {
         while (!reader.done() && reader.peekByte() != ')') reader.next();
         if (reader.done()) throwInvalid("parentheses () not balanced");
         reader.next();
         return false;
      }
      throwInvalid("quantifier operand invalid");
   }

   // "{m}", "{m,}" or "{m,n}" after its "{".
   void bound() {
      auto number = [&] {
         uint32_t value = 0;
         size_t digits = 0;
         while (!reader.done() && isDigit(static_cast<unsigned char>(reader.peekByte()))) {
            value = value * 10 + (reader.next() - '0');
            if (++digits > 3 || value > 255) throwInvalid("invalid repetition count(s)");
         }
         return std::pair(value, digits);
      };
      auto [low, lowDigits] = number();
      out += '{' + std::to_string(low);
      if (reader.peekByte() == ',') {
         reader.next();
         out += ',';
         auto [high, highDigits] = number();
         if (highDigits) {
            if (high < low) throwInvalid("invalid repetition count(s)");
            out += std::to_string(high);
         }
      }
      if (reader.peekByte() != '}') throwInvalid("braces {} not balanced");
      reader.next();
      out += '}';
   }

   // A "?" after a quantifier makes it non-greedy; a further quantifier is an error, never ICU's possessive form.
   void quantifierTail() {
      if (reader.peekByte() == '?') {
         reader.next();
         out += '?';
      }
      char next = reader.peekByte();
      if (next == '*' || next == '+' || next == '?' || (next == '{' && isDigit(static_cast<unsigned char>(reader.peekByte(1)))))
         throwInvalid("quantifier operand invalid");
   }

   // An escape outside brackets; whether it can take a quantifier.
   bool escape() {
      if (reader.done()) throwInvalid("invalid escape \\ sequence");
      uint32_t letter = reader.next();
      switch (letter) {
         case 'd': out += "[0-9]"; return true;
         case 'D': out += "[^0-9]"; return true;
         case 's': out += std::string("[") + spaceSet + "]"; return true;
         case 'S': out += std::string("[^") + spaceSet + "]"; return true;
         case 'w': out += "[\\p{Alnum}_]"; return true;
         case 'W': out += "[^\\p{Alnum}_]"; return true;
         case 'A': out += "\\A"; return false;
         case 'Z': out += "\\z"; return false;
         case 'm': out += wordStart; return false;
         case 'M': out += wordEnd; return false;
         case 'y': out += "\\b"; return false;
         case 'Y': out += "\\B"; return false;
         default: break;
      }
      if (letter >= '1' && letter <= '9') {
         // One digit is a back reference; more digits are one when that many groups have closed before, else
         // an octal character entry.
         std::string digits(1, static_cast<char>(letter));
         while (isDigit(static_cast<unsigned char>(reader.peekByte(digits.size() - 1))) && digits.size() < 10)
            digits += reader.peekByte(digits.size() - 1);
         const uint64_t number = std::stoull(digits);
         if (digits.size() > 1 && number > closedGroups) {
            uint32_t code;
            if (!characterEscape(letter, reader, code)) throwInvalid("invalid escape \\ sequence");
            literal(code);
            return true;
         }
         if (number > closedGroups) throwInvalid("invalid backreference number");
         reader.seek(reader.offset() + digits.size() - 1);
         // A back reference matches its group's text in any case.
         if (options.caseInsensitive) out += "(?i:";
         out += '\\';
         out += digits;
         if (options.caseInsensitive) out += ')';
         return true;
      }
      uint32_t code;
      if (characterEscape(letter, reader, code)) {
         literal(code);
         return true;
      }
      if (isAsciiAlnum(letter)) throwInvalid("invalid escape \\ sequence");
      literal(letter);
      return true;
   }

   // A bracket expression after its "[".
   void bracket() {
      bool negated = false;
      if (reader.peekByte() == '^') {
         reader.next();
         negated = true;
      }
      out += negated ? "[^" : "[";
      bool first = true;
      // The last single character, which may start a range.
      bool haveLow = false;
      // Whether a range or a class ended last: a "-" after one starts no range and stands before "]" only.
      bool rangeOrClass = false;
      for (;;) {
         if (reader.done()) throwInvalid("brackets [] not balanced");
         uint32_t c = reader.next();
         if (c == ']' && !first) break;
         first = false;
         if (c == '-' && rangeOrClass && reader.peekByte() != ']') throwInvalid("invalid character range");
         rangeOrClass = false;
         if (c == '-' && haveLow && reader.peekByte() != ']') {
            // A range from the last character.
            uint32_t high = rangeEnd();
            if (high < low || low > 0x10FFFF) throwInvalid("invalid character range");
            high = std::min<uint32_t>(high, 0x10FFFF);
            appendCodePoint(out, low);
            out += '-';
            appendCodePoint(out, high);
            caseVariants(low, high);
            haveLow = false;
            rangeOrClass = true;
            continue;
         }
         if (haveLow) single(low);
         if (c == '[' && (reader.peekByte() == ':' || reader.peekByte() == '.' || reader.peekByte() == '=')) {
            char kind = static_cast<char>(reader.next());
            const std::string_view name = bracketedName(kind);
            if (kind == ':') {
               // Without case, the upper and lower case letters are all letters.
               out += options.caseInsensitive && (name == "upper" || name == "lower") ? classSet("alpha") : classSet(name);
               haveLow = false;
               rangeOrClass = true;
               continue;
            }
            c = collatingElement(name);
         } else if (c == '\\') {
            if (reader.done()) throwInvalid("brackets [] not balanced");
            uint32_t letter = reader.next();
            if (const char* set = escapeClass(letter)) {
               out += set;
               haveLow = false;
               rangeOrClass = true;
               continue;
            }
            uint32_t code;
            if (characterEscape(letter, reader, code))
               c = code;
            else if (isAsciiAlnum(letter))
               throwInvalid("invalid escape \\ sequence");
            else
               c = letter;
         }
         // Written when it proves to start no range.
         low = c;
         haveLow = true;
      }
      if (haveLow) single(low);
      if (negated && options.newlineStopsDot) out += "\\n";
      out += ']';
   }

   // The name of a [:class:], [.element.] or [=class=] after its "[" and kind character, up to the kind and "]"
   // that close it, which are read too: the whole characters of the name, several bytes each beyond ASCII.
   std::string_view bracketedName(char kind) {
      const size_t start = reader.offset();
      for (;;) {
         if (reader.done()) throwInvalid("brackets [] not balanced");
         if (reader.peekByte() == kind && reader.peekByte(1) == ']') break;
         reader.next();
      }
      const std::string_view name = reader.since(start);
      reader.next(), reader.next();
      return name;
   }

   // The upper end of a range after its "-".
   uint32_t rangeEnd() {
      if (reader.done()) throwInvalid("brackets [] not balanced");
      uint32_t c = reader.next();
      if (c == '[' && (reader.peekByte() == '.' || reader.peekByte() == '=')) {
         return collatingElement(bracketedName(static_cast<char>(reader.next())));
      }
      if (c == '\\') {
         if (reader.done()) throwInvalid("brackets [] not balanced");
         uint32_t letter = reader.next();
         uint32_t code;
         if (characterEscape(letter, reader, code)) return code;
         if (isAsciiAlnum(letter)) throwInvalid("invalid character range");
         return letter;
      }
      return c;
   }

   Reader reader;
   Options& options;
   std::string out;
   uint32_t low = 0;
   // The capturing groups closed so far, which back references may name.
   uint64_t closedGroups = 0;
};

}

uint32_t Options::bits() const {
   return uint32_t{caseInsensitive} | uint32_t{newlineStopsDot} << 1 | uint32_t{newlineAnchors} << 2 | uint32_t{expanded} << 3 |
          uint32_t{literal} << 4;
}

void throwInvalid(const char* problem) {
   throw RuntimeException(makeSqlstate("2201B"), LocalizedString(modulePath, "invalid regular expression: {0}", std::string(problem)));
}

Options readFlags(std::string_view flags, bool globalAllowed) {
   Options options;
   for (char letter : flags) {
      switch (letter) {
         case 'g':
            if (globalAllowed) {
               options.global = true;
               continue;
            }
            break;
         case 'c': options.caseInsensitive = false; continue;
         case 'i': options.caseInsensitive = true; continue;
         case 'm':
         case 'n': options.newlineStopsDot = options.newlineAnchors = true; continue;
         case 'p': options.newlineStopsDot = true, options.newlineAnchors = false; continue;
         case 'w': options.newlineStopsDot = false, options.newlineAnchors = true; continue;
         case 's': options.newlineStopsDot = options.newlineAnchors = false; continue;
         case 'q': options.literal = true; continue;
         case 't': options.expanded = false; continue;
         case 'x': options.expanded = true; continue;
         default: break;
      }
      throw RuntimeException(makeSqlstate("22023"),
         LocalizedString(modulePath, "invalid regular expression option: \"{0}\"", std::string(1, letter)));
   }
   return options;
}

std::string translate(std::string_view pattern, Options& options) { return Translator(pattern, options).run(); }

std::string translateSimilar(std::string_view pattern, std::string_view escape, bool forSubstring) {
   // The escape is one character, which in UTF-8 may take several bytes.
   Reader escapeReader(escape);
   if (!escapeReader.done()) escapeReader.next();
   if (!escapeReader.done()) throw RuntimeException(makeSqlstate("22025"), LocalizedString(modulePath, "invalid escape string"));
   bool hasEscape = !escape.empty();
   std::string parts[3];
   int part = 0;
   bool afterEscape = false, inBrackets = false;
   // With separators, the part before the first one matches as little as it can: its quantifiers are made lazy.
   bool lazyFirstPart = forSubstring && hasEscape && pattern.find(std::string(escape) + '"') != std::string_view::npos;
   for (size_t i = 0; i < pattern.size(); ++i) {
      char c = pattern[i];
      std::string& out = parts[part];
      if (afterEscape) {
         afterEscape = false;
         if (c == '"' && !inBrackets) {
            if (part == 2)
               throw RuntimeException(makeSqlstate("2200C"),
                  LocalizedString(modulePath, "SQL regular expression may not contain more than two escape-double-quote separators"));
            ++part;
            continue;
         }
         out += '\\';
         out += c;
         continue;
      }
      // A lead byte never occurs inside another character, so a match here starts at a character.
      if (hasEscape && pattern.substr(i).starts_with(escape)) {
         afterEscape = true;
         i += escape.size() - 1;
         continue;
      }
      if (inBrackets) {
         if (c == ']') inBrackets = false;
         out += c;
         continue;
      }
      bool lazy = lazyFirstPart && part == 0;
      switch (c) {
         case '[': inBrackets = true; out += c; break;
         case '%': out += lazy ? ".*?" : ".*"; break;
         case '*':
         case '+':
         case '?':
         case '}':
            out += c;
            if (lazy && (i + 1 == pattern.size() || pattern[i + 1] != '?')) out += '?';
            break;
         case '_': out += '.'; break;
         case '(': out += "(?:"; break;
         case '\\': out += "\\\\"; break;
         case '.': out += "\\."; break;
         case '^': out += "\\^"; break;
         case '$': out += "\\$"; break;
         default: out += c;
      }
   }
   // An escape character at the very end escapes nothing and is dropped, as PostgreSQL drops it.
   if (part == 0) return forSubstring ? "^(" + parts[0] + ")$" : "^(?:" + parts[0] + ")$";
   if (part == 1) return "^(?:" + parts[0] + "){1,1}?(" + parts[1] + ")$";
   return "^(?:" + parts[0] + "){1,1}?(" + parts[1] + "){1,1}(?:" + parts[2] + ")$";
}

}
