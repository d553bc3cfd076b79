// Message texts, template formatting and the formatters of integers, floating-point values and strings.
#include "infra/util/LocalizedString.hpp"

#include "infra/util/Translation.hpp"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace norda {

// Produces a message's source-language text and its translation, and writes the argument values
// into them. A message with arguments is formatted at once: the template scanner runs first over
// the translated template, then over the source one, and passes each placeholder's spec to the
// matching argument formatter, which appends to the output. A message without arguments keeps
// static pointers and is translated when first shown. The accessors therefore look for a finished
// text first, then for the empty state, and only then use the template.
LocalizedString::LocalizedString(std::string&& sourceText, std::string&& localizedText)
   : formattedSource(std::move(sourceText)), formattedLocalized(std::move(localizedText)), isEmpty(false) {}

// There is no template to look up, so both texts are the same. The copy has to be taken before
// text is moved from. Even an empty text gives a message whose empty() is false, because the
// constructor clears isEmpty.
LocalizedString LocalizedString::fromText(std::string&& text) {
   std::string copy = text;
   return LocalizedString(std::move(text), std::move(copy));
}

// For a formatted message the pointer leads into formattedSource and is good only while that
// string is neither changed nor destroyed. A template-form message returns the static template
// itself.
const char* LocalizedString::original() const noexcept {
   if (formattedSource) return formattedSource->c_str();
   if (isEmpty) return "";
   return messageTemplate;
}

const char* LocalizedString::localized() const {
   if (formattedLocalized) return formattedLocalized->c_str();
   if (isEmpty) return "";
   // Threads that race here all compute and store the same static pointer.
   std::atomic_ref<const char*> cache(cachedTranslation);
   // Null means not translated yet. Relaxed order is enough because nothing but the pointer value
   // is passed between the threads.
   if (const char* cached = cache.load(std::memory_order_relaxed)) return cached;
   const char* translated = i18n::translate(modulePath, messageTemplate);
   cache.store(translated, std::memory_order_relaxed);
   return translated;
}

// Each passes[i] points at the pass byte inside arguments[i], so setting it changes what the same
// formatter writes next. Only the formatter of nested messages reads it; for other values both
// runs write the same text.
void LocalizedString::formatBoth(const char* modulePath, const char* messageTemplate, ValueFormatBase* const* arguments,
                                 uint8_t* const* passes, unsigned count) {
   const char* translated = i18n::translate(modulePath, messageTemplate);
   std::string text;
   for (unsigned i = 0; i < count; ++i) *passes[i] = 1;
   formatTemplate(text, translated, nullptr, arguments, count);
   formattedLocalized = std::move(text);
   // This has to come before the second run: from here on a nested message adds original() instead
   // of localized().
   for (unsigned i = 0; i < count; ++i) *passes[i] = 0;
   // Reusing text after the move is fine, since formatTemplate clears its output before writing.
   formatTemplate(text, messageTemplate, nullptr, arguments, count);
   formattedSource = std::move(text);
}

namespace {

// The decimal number in [begin, end) when it is one or more digits and fits a signed 32-bit number.
std::optional<int32_t> parseDigits(const char* begin, const char* end) {
   // No digits is not the same as zero: "{}" has no index and writes nothing, while "{0}" names
   // the first argument.
   if (begin == end) return std::nullopt;
   int32_t value = 0;
   for (const char* p = begin; p < end; ++p) {
      if (*p < '0' || *p > '9') return std::nullopt;
      // Tests before multiplying, so the signed arithmetic cannot overflow. With value 214748364 a
      // next digit 7 passes, as (2147483647 - 7) / 10 is 214748364, but 8 lowers the limit to
      // 214748363 and is refused.
      if (value > (INT32_MAX - (*p - '0')) / 10) return std::nullopt;
      value = value * 10 + (*p - '0');
   }
   return value;
}

// Returns end when no stop character is found. For a literal that means it runs to the end of the
// template, for a placeholder that it is not closed.
const char* findAny(const char* p, const char* end, std::string_view stops) {
   while (p < end && stops.find(*p) == std::string_view::npos) ++p;
   return p;
}

}

// Each turn of the loop consumes one escape, one literal run or one placeholder. Malformed
// templates raise no error: an unclosed placeholder ends the output with what was written before
// it.
void LocalizedString::formatTemplate(std::string& out, const char* messageTemplate, const char* templateEnd,
                                     ValueFormatBase* const* arguments, unsigned count) {
   out.clear();
   const char* p = messageTemplate;
   const char* end = templateEnd ? templateEnd : messageTemplate + std::strlen(messageTemplate);
   std::string scratch;
   // Text escaped as "{{...}}" ends its literal at the closing "}}" as well.
   bool afterEscape = false;
   while (p < end) {
      // In "{{x}}" the opening pair writes "{", the literal x stops before the closing pair, and
      // this branch then writes a single "}".
      if (*p == '}' && p + 1 < end && p[1] == '}') {
         out += '}';
         p += 2;
         afterEscape = false;
         continue;
      }
      if (*p != '{') {
         const char* literalEnd = findAny(p, end, "{");
         if (afterEscape)
            for (const char* q = p; q + 1 < literalEnd; ++q)
               if (q[0] == '}' && q[1] == '}') {
                  literalEnd = q;
                  break;
               }
         out.append(p, literalEnd);
         p = literalEnd;
         afterEscape = false;
         continue;
      }
      // A single "{" at the very end is dropped. The test also keeps p[1] in range when
      // templateEnd is given and no NUL follows.
      if (p + 1 == end) break;
      if (p[1] == '{') {
         out += '{';
         p += 2;
         afterEscape = true;
         continue;
      }
      afterEscape = false;
      // A placeholder: "{" index ["," ["0"] ["-"] width] [":" spec] "}".
      const char* indexBegin = p + 1;
      const char* q = findAny(indexBegin, end, ",:}");
      if (q == end) return;
      std::optional<int32_t> index = parseDigits(indexBegin, q);
      char fill = ' ';
      bool left = false;
      int32_t width = 0;
      if (*q == ',') {
         ++q;
         // The zero is taken before the minus sign: ",08" means width 8 filled with zeros, ",-8"
         // means left-aligned in 8 columns with blanks.
         if (q < end && *q == '0') fill = '0', ++q;
         if (q < end && *q == '-') left = true, ++q;
         const char* widthEnd = findAny(q, end, ":}");
         if (widthEnd == end) return;
         // A width that is missing or does not parse counts as 0, so the value is written without
         // padding.
         width = parseDigits(q, widthEnd).value_or(0);
         q = widthEnd;
      }
      const char* spec = q;
      if (*q == ':') {
         spec = q + 1;
         q = findAny(spec, end, "}");
         if (q == end) return;
      }
      auto specLength = static_cast<unsigned>(q - spec);
      p = q + 1;
      // An unreadable index, or one past the arguments such as "{2}" with two of them, makes the
      // placeholder vanish; scanning goes on after its "}".
      if (!index || static_cast<unsigned>(*index) >= count) continue;
      ValueFormatBase* argument = arguments[*index];
      // Padding in front needs the length of the value first, hence the detour through scratch.
      // "{0,5}" with 42 writes three blanks and then 42. The width counts bytes, so a multi-byte
      // UTF-8 character takes up more than one.
      if (width > 0 && !left) {
         scratch.clear();
         argument->format(scratch, spec, specLength);
         if (scratch.size() < static_cast<size_t>(width)) out.append(width - scratch.size(), fill);
         out += scratch;
      } else {
         size_t before = out.size();
         argument->format(out, spec, specLength);
         size_t written = out.size() - before;
         if (written < static_cast<size_t>(width)) out.append(width - written, fill);
      }
   }
}

namespace {

// Kind and width of an integer spec; a malformed width drops the kind.
struct IntegerSpec {
   char kind = 0;
   int32_t width = 0;
};

// "X8" gives kind X and width 8. "X" alone has width 0, and "Xy" falls back to plain decimal
// because y is no number.
IntegerSpec parseIntegerSpec(const char* spec, unsigned specLength) {
   if (!specLength) return {};
   if (specLength == 1) return {spec[0], 0};
   auto width = parseDigits(spec + 1, spec + specLength);
   if (!width) return {};
   return {spec[0], *width};
}

// The digits are produced lowest first, so the buffer is filled from its end; 64 characters are
// enough for 64 bits even in base 2. The do loop makes zero come out as "0". Width is a minimum,
// and longer numbers are not cut.
void appendDigits(std::string& out, uint64_t value, unsigned base, const char* digits, int32_t width) {
   char buffer[64];
   char* p = buffer + sizeof(buffer);
   do {
      *--p = digits[value % base];
      value /= base;
   } while (value);
   auto length = static_cast<int32_t>(buffer + sizeof(buffer) - p);
   if (length < width) out.append(width - length, '0');
   out.append(p, buffer + sizeof(buffer));
}

// Decimal digits grouped by three; zero digits are added in front while the grouped text is shorter than width.
void appendGrouped(std::string& out, uint64_t value, int32_t width) {
   std::string digits = std::to_string(value);
   // Counts the commas as well: 4 digits take 5 characters. For 1234 and width 6 one zero is
   // added, giving "01,234".
   auto groupedLength = [](size_t n) { return n + (n - 1) / 3; };
   while (groupedLength(digits.size()) < static_cast<size_t>(width)) digits.insert(digits.begin(), '0');
   for (size_t i = 0; i < digits.size(); ++i) {
      if (i && (digits.size() - i) % 3 == 0) out += ',';
      out += digits[i];
   }
}

void formatMagnitude(std::string& out, const char* spec, unsigned specLength, uint64_t value) {
   IntegerSpec s = parseIntegerSpec(spec, specLength);
   switch (s.kind) {
      case 'N':
      case 'n': appendGrouped(out, value, s.width); break;
      case 'P':
      case 'p':
         // The value is not scaled and a width is ignored: 42 becomes "42%".
         appendDigits(out, value, 10, "0123456789", 0);
         out += '%';
         break;
      case 'X': appendDigits(out, value, 16, "0123456789ABCDEF", s.width); break;
      case 'x': appendDigits(out, value, 16, "0123456789abcdef", s.width); break;
      default: appendDigits(out, value, 10, "0123456789", s.width); break;
   }
}

// printf into out with the given format, one precision argument and the value.
void appendPrintf(std::string& out, const char* format, int precision, double value) {
   char buffer[128];
   int length = std::snprintf(buffer, sizeof(buffer), format, precision, value);
   if (length < 0) return;
   // A result of exactly 128 characters no longer fits, as snprintf needs room for the NUL. Longer
   // ones do occur: 1e308 with six decimals takes 316 characters.
   if (static_cast<size_t>(length) < sizeof(buffer)) {
      out.append(buffer, length);
      return;
   }
   size_t at = out.size();
   // The extra byte takes the NUL of the second snprintf and is cut off again afterwards.
   out.resize(at + length + 1);
   std::snprintf(out.data() + at, length + 1, format, precision, value);
   out.resize(at + length);
}

// Inserts "," between groups of three digits of the integer part starting at position from.
void groupIntegerPart(std::string& out, size_t from) {
   if (from < out.size() && out[from] == '-') ++from;
   size_t digitsEnd = from;
   while (digitsEnd < out.size() && out[digitsEnd] >= '0' && out[digitsEnd] <= '9') ++digitsEnd;
   // Works from right to left, so an insertion never shifts the positions still to be visited.
   // "1234567.5" becomes "1234,567.5" and then "1,234,567.5". Text without leading digits, such as
   // "inf", is left alone.
   for (size_t at = digitsEnd; at > from + 3;) {
      at -= 3;
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), ',');
   }
}

}

void formatUnsignedInteger(std::string& out, const char* spec, unsigned specLength, uint64_t value) {
   formatMagnitude(out, spec, specLength, value);
}

void formatSignedInteger(std::string& out, const char* spec, unsigned specLength, int64_t value) {
   if (value >= 0) return formatMagnitude(out, spec, specLength, static_cast<uint64_t>(value));
   out += '-';
   // Negating as unsigned also works for the smallest int64_t, whose magnitude 9223372036854775808
   // has no signed form. The sign precedes the zeros of the width: -5 with "D3" gives "-005".
   formatMagnitude(out, spec, specLength, 0 - static_cast<uint64_t>(value));
}

void formatDouble(std::string& out, const char* spec, unsigned specLength, double value) {
   char kind = 0;
   // -1 stands for no precision given, so that an explicit 0 as in "F0" is kept and not replaced
   // by the default.
   int precision = -1;
   if (specLength) {
      kind = spec[0];
      if (specLength > 1) {
         auto digits = parseDigits(spec + 1, spec + specLength);
         if (digits)
            precision = *digits > 1024 ? 1024 : *digits;
         else
            kind = 0;
      }
   }
   auto orDefault = [&](int fallback) { return precision < 0 ? fallback : precision; };
   switch (kind) {
      case 0: appendPrintf(out, "%.*g", 15, value); break;
      case 'E':
      case 'e': appendPrintf(out, "%.*e", orDefault(6), value); break;
      case 'F':
      case 'f': appendPrintf(out, "%.*f", orDefault(6), value); break;
      case 'N':
      case 'n': {
         // Earlier parts of the message may already be in out, so grouping has to start where this
         // number begins.
         size_t at = out.size();
         appendPrintf(out, "%.*f", orDefault(6), value);
         groupIntegerPart(out, at);
         break;
      }
      case 'P':
      // Unlike the integer form this scales the value: 0.256 with "P1" gives "25.6%".
      case 'p': appendPrintf(out, "%.*f%%", orDefault(6), value * 100.0); break;
      case 'R':
      case 'r': {
         // The shortest of a few precisions that reads back as the same value.
         std::string text;
         // 0.1 already matches at 6 digits. 1234567.5 turns into 1.23457e+06 there and is accepted
         // at 9.
         for (int p : {6, 9, 12, 15}) {
            text.clear();
            appendPrintf(text, "%.*g", p, value);
            if (std::strtod(text.c_str(), nullptr) == value) break;
         }
         out += text;
         break;
      }
      default: appendPrintf(out, "%.*g", orDefault(15), value); break;
   }
}

// The spec has no effect on strings, but the placeholder's width still does, as formatTemplate
// applies it. A null pointer writes nothing.
void formatCString(std::string& out, const char*, unsigned, const char* value) {
   if (value) out += value;
}

void formatStringView(std::string& out, const char*, unsigned, std::string_view value) { out += value; }

void formatChar(std::string& out, const char*, unsigned, char value) {
   if (value) out += value;
}

namespace detail {

// The writer casts value back to its real type, so this one function serves every type that has an
// output operator.
void formatStreamed(std::string& out, const void* value, void (*writer)(std::ostream&, const void*)) {
   std::ostringstream stream;
   writer(stream, value);
   out += stream.str();
}

}

}
