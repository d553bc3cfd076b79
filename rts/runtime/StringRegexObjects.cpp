// The regular-expression functions over an expression object that generated code holds: compiled once before the
// rows when the pattern is known, or kept in the object and compiled again when the pattern changes.
#include "rts/runtime/QueryResources.hpp"
#include "rts/runtime/RuntimeRegEx.hpp"
#include "rts/runtime/StringRuntime.hpp"

namespace norda {

namespace {

StringLifetime lifetimeOf(bool temporary) { return temporary ? StringLifetime::Temporary : StringLifetime::Query; }

}

RuntimeString StringRuntime::regexpExtractNth(RuntimeString subject, RuntimeString pattern, RuntimeRegEx& regex, int32_t group, bool temporary) {
   if (group < 0 || pattern.length() == 0 || subject.length() == 0) return RuntimeString::nullMarker();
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
   if (!regex.match(subject.data(), subject.length())) return subject;
   return regex.replace(subject.data(), subject.length(), replacement.data(), replacement.length(), global, temporary);
}

}
