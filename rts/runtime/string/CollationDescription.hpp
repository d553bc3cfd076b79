// A collation name taken apart: the base locale, case and accent insensitivity, JIS ordering and the
// collation data version, and the canonical name that parses back to the same description.
#pragma once

#include "rts/runtime/string/StringRuntime.hpp"

#include <string>
#include <string_view>

namespace norda {

struct StringRuntime::CollationDescription {
   // The version a name without a version suffix names.
   static constexpr std::string_view defaultVersion = "icu44";

   CollationDescription() = default;
   // The name a resolved collator answers to: its locale, case-insensitive below strength 2, accent-insensitive at
   // strengths 0 and 2, JIS order as the collator has it. The compiled tables serve the default version.
   explicit CollationDescription(const Collator& collator);

   std::string_view version = defaultVersion;
   // The base name with every recognised suffix removed.
   std::string name;
   bool caseInsensitive = false;
   bool accentInsensitive = false;
   bool jis = false;

   // The base, then "_CI" (or "_CS" when the base itself ends like a case suffix), "_AI" (or "_AS" likewise),
   // "_JIS" when ordering by JIS without insensitivity, and, unless omitVersion, "_" and the version.
   std::string toString(bool omitVersion) const;
};

}
