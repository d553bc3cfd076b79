// The runtime exception: construction with position and source excerpt, context, system errors, stack guard.
#include "infra/util/RuntimeException.hpp"

#include "infra/osdep/Thread.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/Utf8.hpp"

#include <bit>
#include <cstring>

namespace norda {

namespace {

constexpr char modulePath[] = "norda/infra/util/RuntimeException";

// Pointers of one statement are compared as addresses; they may also be unrelated or null.
uintptr_t address(const char* p) { return reinterpret_cast<uintptr_t>(p); }

bool isContinuation(const char* p) { return (static_cast<unsigned char>(*p) & 0xC0) == 0x80; }

// Whether p, a position in [textBegin, textEnd], falls inside a character. The text end is always a
// boundary and is never read, so texts need not be terminated.
bool isInsideCharacter(const char* p, const char* textEnd) { return p < textEnd && isContinuation(p); }

// The length of the character whose lead byte is at p.
unsigned characterLength(const char* p) {
   auto lead = static_cast<unsigned char>(*p);
   return lead < 0x80 ? 1 : static_cast<unsigned>(std::countl_one(lead));
}

bool isValidText(const char* begin, const char* end) {
   bool high;
   return utf8::isValid(begin, static_cast<uint64_t>(end - begin), high);
}

// Characters in [begin, end); 0 for an empty or reversed range.
int64_t countCharacters(const char* begin, const char* end) {
   int64_t n = 0;
   for (const char* p = begin; p < end; p += characterLength(p)) ++n;
   return n;
}

// Moves p back by up to steps characters, not before limit.
const char* stepBack(const char* p, int64_t steps, const char* limit) {
   for (; steps > 0 && p > limit; --steps) {
      --p;
      while (p > limit && isContinuation(p)) --p;
   }
   return p;
}

// Moves p forward by up to steps characters, not beyond limit.
const char* stepForward(const char* p, int64_t steps, const char* limit) {
   for (; steps > 0 && p < limit; --steps) p += characterLength(p);
   return p < limit ? p : limit;
}

// The 1-based character position of errorBegin, or 0 when it cannot be computed.
uint64_t computePosition(const char* textBegin, const char* textEnd, const char* errorBegin) {
   if (!textBegin || !errorBegin) return 0;
   if (address(textBegin) > address(errorBegin) || address(errorBegin) > address(textEnd)) return 0;
   if (!isValidText(textBegin, textEnd) || isInsideCharacter(textBegin, textEnd) || isInsideCharacter(errorBegin, textEnd))
      return 0;
   return 1 + static_cast<uint64_t>(countCharacters(textBegin, errorBegin));
}

}

RuntimeException::RuntimeException() = default;

RuntimeException::RuntimeException(Sqlstate state, LocalizedString&& message) : state(state), message(std::move(message)) {}

RuntimeException::RuntimeException(Sqlstate state, LocalizedString&& message, ErrorPosition errorPosition)
   : state(state), message(std::move(message)),
     position(computePosition(errorPosition.textBegin, errorPosition.textEnd, errorPosition.errorBegin)) {
   LocalizedString excerpt =
      buildExcerpt(errorPosition.textBegin, errorPosition.textEnd, errorPosition.errorBegin, errorPosition.errorEnd);
   if (!excerpt.empty()) addExcerpt(excerpt);
}

RuntimeException::RuntimeException(const RuntimeException& other) = default;
RuntimeException::RuntimeException(RuntimeException&& other) noexcept = default;
RuntimeException& RuntimeException::operator=(const RuntimeException& other) = default;
RuntimeException& RuntimeException::operator=(RuntimeException&& other) noexcept = default;
RuntimeException::~RuntimeException() = default;

LocalizedString RuntimeException::buildExcerpt(const char* textBegin, const char* textEnd, const char* errorBegin,
                                               const char* errorEnd) {
   if (!textBegin || !textEnd || !errorBegin || !errorEnd) return {};
   if (address(textBegin) > address(textEnd) || address(errorBegin) > address(textEnd) ||
       address(errorBegin) > address(errorEnd) || address(errorEnd) < address(textBegin))
      return {};
   if (!isValidText(textBegin, textEnd)) return {};
   const char* b = address(errorBegin) > address(textBegin) ? errorBegin : textBegin;
   const char* e = address(errorEnd) < address(textEnd) ? errorEnd : textEnd;
   if (isInsideCharacter(textBegin, textEnd) || isInsideCharacter(b, textEnd) || isInsideCharacter(e, textEnd)) return {};

   int64_t line = 1;
   const char* lineStart = textBegin;
   for (const char* p = textBegin; p < b; ++p)
      if (*p == '\n') ++line, lineStart = p + 1;
   int64_t column = 1 + countCharacters(lineStart, b);

   // A window of up to 60 characters around the error, within its line.
   int64_t back = (60 - countCharacters(b, e)) / 2;
   if (back < 15) back = 15;
   const char* ws = stepBack(b, back, lineStart);
   const char* we = stepForward(ws, 60, textEnd);
   bool leading = ws > lineStart;
   bool cutAtLineEnd = false;
   if (e < we) {
      if (const void* lf = std::memchr(e, '\n', static_cast<size_t>(we - e))) {
         we = static_cast<const char*>(lf);
         cutAtLineEnd = true;
      }
   }
   bool trailing = we != textEnd && !cutAtLineEnd;
   if (leading && !trailing) {
      // Nothing to elide at the end: use the room for more text before the error.
      int64_t room = 60 - countCharacters(b, we);
      ws = room <= 0 ? b : stepBack(b, room, lineStart);
      leading = ws > lineStart;
   }
   if (leading) ws = stepForward(ws, 3, textEnd);
   if (trailing) we = stepBack(we, 3, textBegin);

   LocalizedString prefix(modulePath, "line {0}, column {1}: ", line, column);
   auto build = [&](const char* prefixText) {
      std::string text = prefixText;
      if (leading) text += "...";
      for (const char* p = ws; p < we; ++p) text += (*p == '\t' || *p == '\n' || *p == '\r') ? ' ' : *p;
      if (trailing) text += "...";
      text += '\n';
      int64_t blanks = countCharacters(prefixText, prefixText + std::strlen(prefixText)) + (leading ? 3 : 0) +
                       countCharacters(ws, b);
      text.append(static_cast<size_t>(blanks), ' ');
      text += '^';
      if (b < e) {
         int64_t tildes = countCharacters(b, e < we ? e : we) + (we < e ? 3 : 0) - 1;
         if (tildes > 0) text.append(static_cast<size_t>(tildes), '~');
      }
      return text;
   };
   return LocalizedString(build(prefix.original()), build(prefix.localized()));
}

void RuntimeException::addExcerpt(LocalizedString& excerpt) {
   detail = LocalizedString(modulePath, "{0}\n{1}", detail, excerpt);
}

void RuntimeException::addContext(const LocalizedString& context) {
   auto withoutFinalDot = [](const char* text) {
      std::string s = text;
      if (!s.empty() && s.back() == '.') s.pop_back();
      return s;
   };
   LocalizedString trimmed(withoutFinalDot(context.original()), withoutFinalDot(context.localized()));
   message = LocalizedString(modulePath, "{0}: {1}", trimmed, message);
}

std::string RuntimeException::getDebugStringRepresentation() const {
   std::string text = message.localized();
   auto appendPart = [&text](const char* label, const LocalizedString& part) {
      if (part.empty()) return;
      const char* partText = part.localized();
      text += '\n';
      text += label;
      if (*partText != '\n') text += ' ';
      text += partText;
   };
   appendPart("DETAIL:", detail);
   appendPart("HINT:", hint);
   return text;
}

bool RuntimeException::operator==(const RuntimeException& other) const {
   auto same = [](const LocalizedString& a, const LocalizedString& b) { return !std::strcmp(a.original(), b.original()); };
   return state == other.state && same(message, other.message) && same(detail, other.detail) && same(hint, other.hint);
}

RuntimeException RuntimeException::fromSystemError(const std::system_error& error, Sqlstate fallback) {
   return RuntimeException(internal::toSqlstate(error.code(), fallback), LocalizedString::fromText(error.what()));
}

void RuntimeException::throwFromSystemError(Sqlstate state, LocalizedString&& message, const std::system_error& error) {
   // The system error's own text reaches only the log, never the client.
   logEx(state, message, &error);
   throw RuntimeException(state, std::move(message));
}

void RuntimeException::throwIfStackOverflowImminent(uint64_t extraBytes) {
   if (Thread::isStackOverflowImminent(extraBytes))
      throw RuntimeException(makeSqlstate("54001"),
                             LocalizedString(modulePath, "statement too complex, stack depth limit exceeded"));
}

}
