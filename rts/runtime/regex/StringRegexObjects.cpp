// The regular-expression functions over an expression object that generated code holds: compiled once before the
// rows when the pattern is known, or kept in the object and compiled again when the pattern changes.
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/regex/RuntimeRegEx.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include <re2/re2.h>

#include <string>

namespace norda {

namespace {

// Runs SIMILAR TO, search, extraction and replacement on a RuntimeRegEx that the caller owns. The
// functions that take a pattern first bring the object up to date with updateIfNecessary and then
// do the matching; the Compiled ones take the object as it is and never alter its pattern. Those
// that go through getRe2 need an object compiled by RE2, while the others work with either engine.
StringLifetime lifetimeOf(bool temporary) { return temporary ? StringLifetime::Temporary : StringLifetime::Query; }

}

bool StringRuntime::similarTo(RuntimeString value, RuntimeString pattern, RuntimeString escape, RuntimeRegEx& regex) {
   const std::string translated = RuntimeRegEx::translateSimilarTo2RegEx(pattern.data(), pattern.length(), escape.data(), escape.length());
   // The translation is made on each call, but compiling is skipped while its text stays the same.
   // A view of the local string suffices, because the object keeps its own copy as the key.
   regex.updateIfNecessary(RuntimeString::view(translated.data(), static_cast<uint32_t>(translated.size())), false, false);
   return similarToCompiled(value, regex);
}

bool StringRuntime::similarToCompiled(RuntimeString value, const RuntimeRegEx& regex) {
   const re2::RE2* expression = regex.getRe2();
   if (!expression) return false;
   // The translated pattern carries no anchors, so the whole value is demanded here: "a%" matches
   // "abc" but not "xabc".
   return expression->Match(re2::StringPiece(value.data(), value.length()), 0, value.length(), RE2::ANCHOR_BOTH, nullptr, 0);
}

bool StringRuntime::regExFind(RuntimeString value, RuntimeString pattern, RuntimeRegEx& regex, bool caseInsensitive, bool icuAllowed) {
   // Returns before the object is touched, so an expression compiled for an earlier row stays in
   // place.
   if (icuAllowed && pattern.length() == 0) return false;
   regex.updateIfNecessary(pattern, caseInsensitive, icuAllowed);
   return regExFindCompiled(value, regex);
}

bool StringRuntime::regExFindCompiled(RuntimeString value, const RuntimeRegEx& regex) {
   return !regex.isEmpty() && regex.match(value.data(), value.length());
}

RuntimeString StringRuntime::substringRegexpCompiled(RuntimeString value, const RuntimeRegEx& regex) {
   const re2::RE2* expression = regex.getRe2();
   if (!expression) return RuntimeString();
   const int groups = expression->NumberOfCapturingGroups();
   re2::StringPiece matches[2];
   // Two slots are enough, as no group beyond the first is read.
   if (!expression->Match(re2::StringPiece(value.data(), value.length()), 0, value.length(), RE2::UNANCHORED, matches, groups > 0 ? 2 : 1))
      return RuntimeString();
   // The first parenthesised part when there is one (empty when it took no part), else the whole match.
   const re2::StringPiece& piece = matches[groups > 0 ? 1 : 0];
   // RE2 leaves the data pointer null for a group that took no part. Otherwise the piece points
   // into the bytes of the value, as substr needs.
   if (!piece.data()) return RuntimeString();
   return substr(value, piece.data(), static_cast<uint32_t>(piece.size()));
}

RuntimeString StringRuntime::regexpExtractNth(RuntimeString subject, RuntimeString pattern, RuntimeRegEx& regex, int32_t group, bool temporary) {
   if (group < 0 || pattern.length() == 0 || subject.length() == 0) return RuntimeString::nullMarker();
   // Always case-sensitive and with ICU allowed, so the same object is reused from row to row
   // while the pattern stays the same.
   regex.updateIfNecessary(pattern, false, true);
   if (regex.isEmpty()) return RuntimeString::nullMarker();
   return regex.extractNth(subject, group, lifetimeOf(temporary));
}

RuntimeString StringRuntime::regexpExtractNthCompiled(RuntimeString subject, const RuntimeRegEx& regex, int32_t group, bool temporary) {
   if (group < 0 || subject.length() == 0 || regex.isEmpty()) return RuntimeString::nullMarker();
   return regex.extractNth(subject, group, lifetimeOf(temporary));
}

RuntimeString StringRuntime::regexpReplaceCompiled(RuntimeString subject, const RuntimeRegEx& regex, RuntimeString replacement, bool global,
                                                   bool icuAllowed, bool temporary) {
   if (icuAllowed && subject.length() == 0) return subject;
   // A subject without a match is returned as it is, with no new string; one with a match is
   // searched again by replace.
   if (!regex.match(subject.data(), subject.length())) return subject;
   return regex.replace(subject.data(), subject.length(), replacement.data(), replacement.length(), global, temporary);
}

}
