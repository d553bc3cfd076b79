// The catalogs of the comparison and cast kernels, built at compile time from the rules of KernelFamilies.hpp, and
// the lookups with their per-thread cache.
#include "rts/runtime/common/KernelCatalog.hpp"

#include "rts/runtime/kernel/CatalogKernels.hpp"
#include "rts/runtime/kernel/KernelFamilies.hpp"
#include "rts/runtime/kernel/NumericRescaleKernels.hpp"
#include "rts/runtime/kernel/ScaledComparisonKernels.hpp"
#include "infra/util/RuntimeException.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace norda {

// Finds the kernel that compares or casts values of two types, and returns it as a handle with
// those types and the comparison kind or error mode. A lookup reduces its kind or mode to a
// catalog, findPair looks for the types in the thread's two cached entries and then in the
// catalog's index by tag pair, and for split pairs goes on to a list by scale difference or
// modifier words. makeHandle then turns the entry's slot into the kernel's address. The tables are
// constants, so threads share them without locks. With precompiled kernels switched off, the three
// handle lookups ask the installed generator instead.
thread_local KernelCatalog::LookupCache KernelCatalog::lookupCache;
// Read anew at each handle lookup. hasComparison, hasCast and compare do not look at it and answer
// from the compiled-in code either way.
std::atomic<bool> precompiledKernelsEnabled{true};

namespace {

using namespace kernelfamilies;

using Rule = int (*)(uint8_t, uint8_t);

// An array's size must be known before it can be filled, so the rule runs over all tag pairs
// twice: here to count, then in buildEntries to fill. A negative result means that the pair has no
// kernel; zero is a valid result, a pair without flags.
constexpr size_t countEntries(Rule rule) {
   size_t count = 0;
   for (unsigned first = 0; first < tagCount; ++first)
      for (unsigned second = 0; second < tagCount; ++second) count += rule(first, second) >= 0;
   return count;
}

// Every tag pair the rule accepts, in ascending key order, all with the catalog's one kernel.
template <size_t count>
constexpr std::array<KernelEntry, count> buildEntries(Rule rule) {
   // count must come from countEntries of the same rule. With a smaller count the writes would
   // leave the array, which constant evaluation rejects; with a larger one, empty entries would
   // remain at the end.
   std::array<KernelEntry, count> entries{};
   size_t next = 0;
   for (unsigned first = 0; first < tagCount; ++first)
      for (unsigned second = 0; second < tagCount; ++second)
         if (int flags = rule(first, second); flags >= 0)
            // A split pair names its scale or modifier list, the catalog's only one; the others the generic kernel.
            entries[next++] = kernelEntry(static_cast<TypeTag>(first), static_cast<TypeTag>(second),
                                          flags & (KernelFlags::ScaleList | KernelFlags::ModifierList) ? 0 : 1, static_cast<uint8_t>(flags));
   return entries;
}

// Shared by the six comparison catalogs, so a pair has the same slot and flags in each of them.
// Their kernel arrays must therefore all keep the same slot layout.
constexpr auto comparisonEntries = buildEntries<countEntries(comparisonRule)>(comparisonRule);
constexpr auto castEntries = buildEntries<countEntries(castRule)>(castRule);
// Built from a rule of its own, so a pair found here need not be in castEntries, nor the reverse.
constexpr auto castForEqualityEntries = buildEntries<countEntries(castForEqualityRule)>(castForEqualityRule);

using catalogkernels::maxScaleDifference;
// 2 * 18 + 1 = 37: the negative differences, the positive ones and zero.
constexpr size_t scaleDifferences = 2 * maxScaleDifference + 1;

// The overloads pick the slot's member by the kernel's signature, which lets kernelsOf be one
// template for all three kinds of kernel.
constexpr KernelSlot slotOf(BinaryKernel kernel) { return {.binary = kernel}; }
constexpr KernelSlot slotOf(UnaryKernel kernel) { return {.unary = kernel}; }
constexpr KernelSlot slotOf(CastForEqualityKernel kernel) { return {.castForEquality = kernel}; }

// A catalog's kernels: the generic one in slot 1, then the typed ones of its list.
template <class Kernel, size_t count>
constexpr std::array<KernelSlot, 2 + count> kernelsOf(Kernel generic, const std::array<Kernel, count>& typed) {
   // Slot 0 stays empty. An entry with a list flag also carries 0, but there it is the index of
   // the list, which findPair resolves before a slot is read.
   std::array<KernelSlot, 2 + count> kernels{};
   kernels[1] = slotOf(generic);
   for (size_t i = 0; i < count; ++i) kernels[2 + i] = slotOf(typed[i]);
   return kernels;
}

// Then those of two numerics by the difference of their scales, -18 to 18.
constexpr auto equalKernels = kernelsOf(&catalogkernels::equal, catalogkernels::scaledComparisons<ComparisonKind::Equal>);
constexpr auto notEqualKernels = kernelsOf(&catalogkernels::notEqual, catalogkernels::scaledComparisons<ComparisonKind::NotEqual>);
constexpr auto sameKernels = kernelsOf(&catalogkernels::same, catalogkernels::scaledComparisons<ComparisonKind::Is>);
constexpr auto notSameKernels = kernelsOf(&catalogkernels::notSame, catalogkernels::scaledComparisons<ComparisonKind::IsNot>);
constexpr auto lessKernels = kernelsOf(&catalogkernels::less, catalogkernels::scaledComparisons<ComparisonKind::Less>);
constexpr auto lessOrEqualKernels = kernelsOf(&catalogkernels::lessOrEqual, catalogkernels::scaledComparisons<ComparisonKind::LessOrEqual>);

// The one scale list of every comparison catalog: two numerics, by the difference of their scales.
constexpr std::array<KernelEntry, scaleDifferences> numericScaleEntries = [] {
   // Slots follow the order of kernelsOf: difference -18 is slot 2, 0 is slot 20 and 18 is slot
   // 38. The keys are the differences wrapped to 16 bits, so they run from 65518 to 65535 and then
   // from 0 to 18: not ascending, and unfit for a binary search.
   std::array<KernelEntry, scaleDifferences> entries{};
   for (int d = -maxScaleDifference; d <= maxScaleDifference; ++d)
      entries[d + maxScaleDifference] = KernelEntry{static_cast<uint16_t>(d), static_cast<uint8_t>(2 + d + maxScaleDifference), 0};
   return entries;
}();
// The last member serves differences outside the list, such as 20: slot 1, the generic kernel.
constexpr ScaleList comparisonScaleLists[] = {{numericScaleEntries.data(), scaleDifferences, KernelEntry{0, 1, 0}}};
// Then those of a numeric into a numeric by scale difference and bound.
constexpr auto castTrapKernels = kernelsOf(&catalogkernels::castTrap, catalogkernels::numericRescales<ErrorHandling::Trap>);
constexpr auto castMaskKernels = kernelsOf(&catalogkernels::castMask, catalogkernels::numericRescales<ErrorHandling::Mask>);
constexpr auto castKnownSafeKernels = kernelsOf(&catalogkernels::castKnownSafe, catalogkernels::numericRescales<ErrorHandling::KnownSafe>);

// The packed modifier words of numeric(p,s) for 0 <= s <= p <= 18, ascending: p + 256 * s.
constexpr size_t numericModifierWords = 190;
// The count is 19 + 18 + ... + 1 = 190, as scale s leaves the precisions s to 18.
constexpr std::array<uint32_t, numericModifierWords> numericWords = [] {
   std::array<uint32_t, numericModifierWords> words{};
   size_t next = 0;
   // The scale must be the outer loop: it is the high byte, so only this order makes the words
   // ascend. numeric(10,2) becomes 10 + 512 = 522.
   for (uint32_t scale = 0; scale <= 18; ++scale)
      for (uint32_t precision = scale; precision <= 18; ++precision) words[next++] = precision | (scale << 8);
   return words;
}();

// 190 * 190 = 36100 pairs. As numericWords ascends, they are sorted by source word and then by
// target word, which the binary search of searchModifierList relies on.
constexpr std::array<ModifierEntry, numericModifierWords * numericModifierWords> numericRescaleEntries = [] {
   std::array<ModifierEntry, numericModifierWords * numericModifierWords> entries{};
   size_t next = 0;
   for (uint32_t from : numericWords)
      for (uint32_t to : numericWords) {
         unsigned fromPrecision = from & 0xFF, fromScale = from >> 8, toPrecision = to & 0xFF, toScale = to >> 8;
         // Converted to signed before subtracting, since a target with the larger scale gives a
         // negative difference.
         int difference = static_cast<int>(fromScale) - static_cast<int>(toScale);
         unsigned bound = catalogkernels::rescaleBoundOf(fromPrecision, fromScale, toPrecision, toScale);
         // Each difference owns a run of rescaleBounds slots. From numeric(10,2) to numeric(12,4)
         // the difference is -2, so the slot is 2 + 16 * rescaleBounds + bound. The typed kernel
         // lists must be laid out in this same order.
         auto slot = static_cast<uint16_t>(2 + (difference + maxScaleDifference) * catalogkernels::rescaleBounds + bound);
         // The inner key stays 0 because this list is searched by the two words. The flags are 0
         // too, so a handle made from such an entry does not ask for query resources.
         entries[next++] = ModifierEntry{from, to, KernelEntry{0, slot, 0}};
      }
   return entries;
}();
// The one modifier list of every cast catalog and of the cast-for-equality: a numeric into a numeric, for every pair
// of modifier words.
constexpr ModifierList castModifierLists[] = {{numericRescaleEntries.data(), numericRescaleEntries.size(), KernelEntry{0, 1, 0}}};
constexpr auto castForEqualityKernels = kernelsOf(&catalogkernels::castForEquality, catalogkernels::numericRescalesForEquality);

// The catalog keeps pointers to the arrays and copies nothing, so whatever is passed must have
// static storage, as the constants here do.
template <size_t count>
constexpr KernelCatalog catalogOf(const KernelSlot* kernels, const std::array<KernelEntry, count>& entries, const ScaleList* scaleLists = nullptr,
                                  const ModifierList* modifierLists = nullptr) {
   return KernelCatalog{kernels, entries.data(), static_cast<uint32_t>(count), scaleLists, modifierLists};
}

// Indexed by the comparison kind.
constexpr KernelCatalog comparisonCatalogs[] = {catalogOf(equalKernels.data(), comparisonEntries, comparisonScaleLists),
                                                catalogOf(notEqualKernels.data(), comparisonEntries, comparisonScaleLists),
                                                catalogOf(sameKernels.data(), comparisonEntries, comparisonScaleLists),
                                                catalogOf(notSameKernels.data(), comparisonEntries, comparisonScaleLists),
                                                catalogOf(lessKernels.data(), comparisonEntries, comparisonScaleLists),
                                                catalogOf(lessOrEqualKernels.data(), comparisonEntries, comparisonScaleLists)};
constexpr KernelCatalog castTrapCatalog = catalogOf(castTrapKernels.data(), castEntries, nullptr, castModifierLists);
constexpr KernelCatalog castMaskCatalog = catalogOf(castMaskKernels.data(), castEntries, nullptr, castModifierLists);
constexpr KernelCatalog castKnownSafeCatalog = catalogOf(castKnownSafeKernels.data(), castEntries, nullptr, castModifierLists);
constexpr KernelCatalog castForEqualityTable = catalogOf(castForEqualityKernels.data(), castForEqualityEntries, nullptr, castModifierLists);

// A linear scan that does not depend on the entries' order; the lookup cache spares repeated
// direct hits from it. The result points into a constant table and stays valid.
const KernelEntry* searchIndex(const KernelCatalog& catalog, uint32_t key) {
   for (uint32_t i = 0; i < catalog.count; ++i)
      if (catalog.entries[i].key == key) return &catalog.entries[i];
   return nullptr;
}

// Set once by a static initialiser, read by lookups afterwards.
std::atomic<KernelGenerator> installedGenerator{nullptr};

// Relaxed order is enough, as no other data is published through the flag.
bool generating() { return !precompiledKernelsEnabled.load(std::memory_order_relaxed); }

// Modes other than Mask and KnownSafe trap.
ErrorHandling::Type effectiveMode(ErrorHandling::Type mode) {
   return mode == ErrorHandling::Mask || mode == ErrorHandling::KnownSafe ? mode : ErrorHandling::Trap;
}

// Keeps the index within the six comparison catalogs: a code above 5 becomes 0, the catalog of the
// equal kernels.
uint8_t effectiveKind(ComparisonKind kind) {
   auto code = static_cast<uint8_t>(kind);
   return code <= 5 ? code : 0;
}

// The entry of the pair's scale difference, a signed difference of the two unsigned 16-bit scales.
const KernelEntry* searchScaleList(const ScaleList& list, Type first, Type second) {
   // Wrapped just as the keys of numericScaleEntries are: scales 2 and 5 give -3, stored as 65533.
   auto key = static_cast<uint16_t>(static_cast<int32_t>(first.getSecondModifier()) - static_cast<int32_t>(second.getSecondModifier()));
   for (uint32_t i = 0; i < list.count; ++i)
      if (list.entries[i].key == key) return &list.entries[i];
   return &list.otherwise;
}

// The entry of the pair's packed modifier words, by binary search of the sorted list.
const KernelEntry* searchModifierList(const ModifierList& list, Type first, Type second) {
   // The words must be packed as in numericWords, precision in the low byte and scale above it, or
   // nothing would match.
   const uint32_t key1 = packedModifiers(first), key2 = packedModifiers(second);
   const ModifierEntry* end = list.entries + list.count;
   const ModifierEntry* found = std::lower_bound(list.entries, end, std::pair{key1, key2}, [](const ModifierEntry& entry, std::pair<uint32_t, uint32_t> key) {
      return entry.first < key.first || (entry.first == key.first && entry.second < key.second);
   });
   // lower_bound gives the first pair not below the key, which may be another pair or the end. For
   // a source numeric(20,0), word 20, it stops at word 257, numeric(1,1), and the generic kernel
   // is taken.
   if (found != end && found->first == key1 && found->second == key2) return &found->kernel;
   return &list.otherwise;
}

// All of both words: tag, modifiers and the nullable flag.
bool sameType(Type a, Type b) { return a == b; }

// The modifier conditions of an entry.
const KernelEntry* admitted(const KernelEntry* entry, Type first, Type second) {
   // A refused entry looks to callers like a pair without a kernel. This runs before a list is
   // followed, so it covers split pairs too.
   if (entry && (entry->flags & KernelFlags::SameFirstModifier) && first.getFirstModifier() != second.getFirstModifier()) return nullptr;
   return entry;
}

}

// Null means no kernel. The cache compares the catalog as well, because all catalogs share its two
// entries, and the full types, because a match by tag alone would skip the modifier condition of
// admitted.
const KernelEntry* KernelCatalog::findPair(const KernelCatalog& catalog, Type first, Type second) {
   for (const LookupCache::Entry& cached : lookupCache.entries)
      if (cached.catalog == &catalog && sameType(cached.first, first) && sameType(cached.second, second)) return cached.entry;
   // Tags beyond one byte's keys name no type of the catalogs.
   if (first.getTagCode() >= tagCount || second.getTagCode() >= tagCount) return nullptr;
   // The first tag is the high byte: tags 3 and 5 give 5 + 256 * 3 = 773. The range check above
   // keeps the second tag from spilling into the first one's byte.
   const KernelEntry* entry = admitted(searchIndex(catalog, second.getTagCode() + 256u * first.getTagCode()), first, second);
   // Misses are not cached, so an unsupported pair scans the whole index at every call.
   if (!entry) return nullptr;
   // Kernels of a scale list are searched every time: caching them would crowd out the direct hits.
   if (entry->flags & KernelFlags::ScaleList) return searchScaleList(catalog.scaleLists[entry->slot], first, second);
   if (entry->flags & KernelFlags::ModifierList) return searchModifierList(catalog.modifierLists[entry->slot], first, second);
   // The older of the two entries gives way.
   lookupCache.toggle = ~lookupCache.toggle & 1;
   // toggle names the entry written last and flips between 0 and 1. A hit leaves it alone, so age
   // counts from the writing and not from the last use.
   lookupCache.entries[lookupCache.toggle] = {&catalog, first, second, entry};
   return entry;
}

// For catalogs keyed by one tag; the argument fills both type fields of the shared cache. Neither
// lists nor modifier conditions are followed here, so such a catalog must hold direct entries
// only.
const KernelEntry* KernelCatalog::findSingle(const KernelCatalog& catalog, Type argument) {
   for (const LookupCache::Entry& cached : lookupCache.entries)
      if (cached.catalog == &catalog && sameType(cached.first, argument) && sameType(cached.second, argument)) return cached.entry;
   const KernelEntry* entry = searchIndex(catalog, argument.getTagCode());
   if (!entry) return nullptr;
   lookupCache.toggle = ~lookupCache.toggle & 1;
   lookupCache.entries[lookupCache.toggle] = {&catalog, argument, argument, entry};
   return entry;
}

// A null entry gives an empty handle, which is how the lookups report an unsupported pair. One
// kernel may serve many pairs, so the context carries the types and the mode, a comparison kind's
// code or an error mode.
KernelHandle KernelCatalog::makeHandle(const KernelCatalog& catalog, const KernelEntry* entry, Type first, Type second, uint8_t mode) {
   if (!entry) return {};
   return KernelHandle{catalog.kernels[entry->slot].none, KernelContext{first, second, mode}, (entry->flags & KernelFlags::NeedsQueryResources) != 0, nullptr, {}};
}

// The first catalog answers for every kind, since all six share their entries.
bool KernelCatalog::hasComparison(Type left, Type right) { return findPair(comparisonCatalogs[0], left, right) != nullptr; }

const KernelCatalog& KernelCatalog::comparisonCatalog(ComparisonKind kind) { return comparisonCatalogs[effectiveKind(kind)]; }

const KernelCatalog& KernelCatalog::castCatalog(ErrorHandling::Type mode) {
   switch (effectiveMode(mode)) {
      case ErrorHandling::Mask: return castMaskCatalog;
      case ErrorHandling::KnownSafe: return castKnownSafeCatalog;
      // Only Trap is left here, as effectiveMode has reduced the mode to three.
      default: return castTrapCatalog;
   }
}

const KernelCatalog& KernelCatalog::castForEqualityCatalog() { return castForEqualityTable; }

// The kind is reduced before the paths part, so the generator also receives a code from 0 to 5. On
// that path the pair is not checked against the catalog first.
KernelHandle KernelCatalog::lookupComparison(ComparisonKind kind, Type left, Type right) {
   uint8_t code = effectiveKind(kind);
   if (generating()) return generate({KernelOperation::Comparison, left, right, code});
   const KernelCatalog& catalog = comparisonCatalogs[code];
   return makeHandle(catalog, findPair(catalog, left, right), left, right, code);
}

// The trapping catalog speaks for all three error modes, which share castEntries, but not for
// lookupCastForEquality, whose entries follow another rule.
bool KernelCatalog::hasCast(Type from, Type to) { return findPair(castTrapCatalog, from, to) != nullptr; }

// Calls the comparison directly, without a lookup, a handle or the cache.
int KernelCatalog::compare(const void* left, Type leftType, const void* right, Type rightType) {
   return catalogkernels::compareValues(left, leftType, right, rightType);
}

KernelHandle KernelCatalog::lookupCast(Type from, Type to, ErrorHandling::Type mode) {
   ErrorHandling::Type effective = effectiveMode(mode);
   if (generating()) return generate({KernelOperation::Cast, from, to, effective});
   const KernelCatalog& catalog = castCatalog(effective);
   return makeHandle(catalog, findPair(catalog, from, to), from, to, effective);
}

// The mode is always Mask, in the generator's request as in the handle's context.
KernelHandle KernelCatalog::lookupCastForEquality(Type from, Type to) {
   if (generating()) return generate({KernelOperation::CastForEquality, from, to, ErrorHandling::Mask});
   return makeHandle(castForEqualityTable, findPair(castForEqualityTable, from, to), from, to, ErrorHandling::Mask);
}

// A later call replaces the generator; null leaves generate without one, so that it throws.
void KernelCatalog::installGenerator(KernelGenerator generator) { installedGenerator.store(generator); }

// Results are not kept here, so each lookup calls the generator again. Without a generator it
// throws SQLSTATE 0A000, feature not supported, rather than returning an empty handle.
KernelHandle KernelCatalog::generate(const KernelRequest& request) {
   KernelGenerator generator = installedGenerator.load();
   if (!generator)
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString("norda/rts/runtime/kernel/KernelCatalog", "this program cannot generate kernels at run time"));
   return generator(request);
}

}
