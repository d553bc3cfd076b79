// The kernels of the value classes with an order key: every comparing kind is one interval of keys, made once per
// call from the restriction's constants, and a row passes when (key - low) mod 2^N <= span, one unsigned comparison.
// Internal to the kernels' sources.
#pragma once

#include "rts/runtime/kernel/PartitionScanLoops.hpp"
#include "rts/runtime/kernel/ValueOrderKeys.hpp"

#include <limits>
#include <optional>

namespace norda::scankernels {

// The keys a comparing kind (1 to 10) admits given the keys of its constants; none when it admits no key.
template <class Key>
std::optional<KeyInterval<Key>> intervalOf(uint8_t kind, Key first, Key second) {
   constexpr Key top = std::numeric_limits<Key>::max();
   Key low, high;
   switch (kind) {
      case ScanRestriction::Equal:
      case ScanRestriction::EqualOrIsNull: low = high = first; break;
      case ScanRestriction::Less:
         if (first == 0) return std::nullopt;
         low = 0, high = first - 1;
         break;
      case ScanRestriction::LessEqual: low = 0, high = first; break;
      case ScanRestriction::Greater:
         if (first == top) return std::nullopt;
         low = first + 1, high = top;
         break;
      case ScanRestriction::GreaterEqual: low = first, high = top; break;
      case ScanRestriction::BetweenClosed:
         if (second < first) return std::nullopt;
         low = first, high = second;
         break;
      case ScanRestriction::BetweenLeftOpen:
         if (first >= second) return std::nullopt;
         low = first + 1, high = second;
         break;
      case ScanRestriction::BetweenRightOpen:
         if (first >= second) return std::nullopt;
         low = first, high = second - 1;
         break;
      default:
         if (first >= second || second - first < 2) return std::nullopt;
         low = first + 1, high = second - 1;
         break;
   }
   return KeyInterval<Key>{low, static_cast<Key>(high - low)};
}

// The kernel of a comparing kind over values of class C: an empty interval examines nothing.
template <ValueClass C>
uint32_t* runKeyed(const KernelCall& c) {
   using Stored = typename ValueKey<C>::Stored;
   using Key = typename ValueKey<C>::Key;
   const ScanRestriction& r = *c.restriction;
   const auto interval = intervalOf<Key>(r.kind, ValueKey<C>::key(loadValue<Stored>(r.value1)), ValueKey<C>::key(loadValue<Stored>(r.value2)));
   if (!interval) return runNever(c, false);
   const Key low = interval->low, span = interval->span;
   return runRows<true>(c, [low, span](const uint8_t* at) -> uint32_t {
      return static_cast<Key>(ValueKey<C>::key(loadValue<Stored>(at)) - low) <= span;
   }, nullFails);
}

}
