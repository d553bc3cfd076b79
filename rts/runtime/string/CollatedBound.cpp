// Where two texts begin with characters that are one primary element each (those of the locale's ASCII weight
// table), their primary streams begin with those characters' ranks, in order. The first position whose ranks
// differ therefore decides the primary level, which comes first at every strength that has one: the two cases of
// a letter share a rank and only make the texts differ at a later level, so they are passed over rather than
// ending the walk; where one text ends with the ranks alike and the other goes on with a primary, the one that goes
// on is the greater. Anything else (another byte, the same ranks throughout) leaves the order to the full comparison.
#include "rts/runtime/string/CollatedBound.hpp"

#include "rts/runtime/locale/CollationVersion.hpp"
#include "rts/runtime/locale/Collator.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include <algorithm>

namespace norda {

namespace {

constexpr uint32_t primaryMask = 0xFFFF0000;

}

CollatedBound::CollatedBound(const RuntimeString& bound, const Collator* collator) : bound(bound), collator(collator) {
   if (comparesBytes(collator) || !(collator->mask & primaryMask)) return;
   weights = asciiWeightsOf(*collator);
   const auto* text = reinterpret_cast<const unsigned char*>(bound.data());
   const uint32_t length = std::min(bound.length(), keptBytes);
   while (ranked < length && (ranks[ranked] = rankAt(text, bound.length(), ranked))) ++ranked;
}

int CollatedBound::compareFully(std::string_view value) const {
   return StringRuntime::cmpStringWithCollation(RuntimeString::view(value.data(), static_cast<uint32_t>(value.size())), bound, collator);
}

}
