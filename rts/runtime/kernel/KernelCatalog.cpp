// The catalogs of the comparison and cast kernels, built at compile time from the rules of KernelFamilies.hpp, and
// the lookups with their per-thread cache.
#include "rts/runtime/common/KernelCatalog.hpp"

#include "rts/runtime/kernel/CatalogKernels.hpp"
#include "rts/runtime/kernel/KernelFamilies.hpp"
#include "infra/util/RuntimeException.hpp"

#include <array>
#include <cstddef>

namespace norda {

thread_local KernelCatalog::LookupCache KernelCatalog::lookupCache;
std::atomic<bool> precompiledKernelsEnabled{true};

namespace {

using namespace kernelfamilies;

using Rule = int (*)(uint8_t, uint8_t);

constexpr size_t countEntries(Rule rule) {
   size_t count = 0;
   for (unsigned first = 0; first < tagCount; ++first)
      for (unsigned second = 0; second < tagCount; ++second) count += rule(first, second) >= 0;
   return count;
}

// Every tag pair the rule accepts, in ascending key order, all with the catalog's one kernel.
template <size_t count>
constexpr std::array<KernelEntry, count> buildEntries(Rule rule) {
   std::array<KernelEntry, count> entries{};
   size_t next = 0;
   for (unsigned first = 0; first < tagCount; ++first)
      for (unsigned second = 0; second < tagCount; ++second)
         if (int flags = rule(first, second); flags >= 0)
            entries[next++] = kernelEntry(static_cast<TypeTag>(first), static_cast<TypeTag>(second), 1, static_cast<uint8_t>(flags));
   return entries;
}

constexpr auto comparisonEntries = buildEntries<countEntries(comparisonRule)>(comparisonRule);
constexpr auto castEntries = buildEntries<countEntries(castRule)>(castRule);
constexpr auto castForEqualityEntries = buildEntries<countEntries(castForEqualityRule)>(castForEqualityRule);

constexpr KernelSlot equalKernels[] = {{}, {.binary = &catalogkernels::equal}};
constexpr KernelSlot notEqualKernels[] = {{}, {.binary = &catalogkernels::notEqual}};
constexpr KernelSlot sameKernels[] = {{}, {.binary = &catalogkernels::same}};
constexpr KernelSlot notSameKernels[] = {{}, {.binary = &catalogkernels::notSame}};
constexpr KernelSlot lessKernels[] = {{}, {.binary = &catalogkernels::less}};
constexpr KernelSlot lessOrEqualKernels[] = {{}, {.binary = &catalogkernels::lessOrEqual}};
constexpr KernelSlot castTrapKernels[] = {{}, {.unary = &catalogkernels::castTrap}};
constexpr KernelSlot castMaskKernels[] = {{}, {.unary = &catalogkernels::castMask}};
constexpr KernelSlot castKnownSafeKernels[] = {{}, {.unary = &catalogkernels::castKnownSafe}};
constexpr KernelSlot castForEqualityKernels[] = {{}, {.castForEquality = &catalogkernels::castForEquality}};

template <size_t count>
constexpr KernelCatalog catalogOf(const KernelSlot* kernels, const std::array<KernelEntry, count>& entries) {
   return KernelCatalog{kernels, entries.data(), static_cast<uint32_t>(count)};
}

// Indexed by the comparison kind.
constexpr KernelCatalog comparisonCatalogs[] = {catalogOf(equalKernels, comparisonEntries),       catalogOf(notEqualKernels, comparisonEntries),
                                                catalogOf(sameKernels, comparisonEntries),        catalogOf(notSameKernels, comparisonEntries),
                                                catalogOf(lessKernels, comparisonEntries),        catalogOf(lessOrEqualKernels, comparisonEntries)};
constexpr KernelCatalog castTrapCatalog = catalogOf(castTrapKernels, castEntries);
constexpr KernelCatalog castMaskCatalog = catalogOf(castMaskKernels, castEntries);
constexpr KernelCatalog castKnownSafeCatalog = catalogOf(castKnownSafeKernels, castEntries);
constexpr KernelCatalog castForEqualityTable = catalogOf(castForEqualityKernels, castForEqualityEntries);

const KernelEntry* searchIndex(const KernelCatalog& catalog, uint32_t key) {
   for (uint32_t i = 0; i < catalog.count; ++i)
      if (catalog.entries[i].key == key) return &catalog.entries[i];
   return nullptr;
}

// Set once by a static initialiser, read by lookups afterwards.
std::atomic<KernelGenerator> installedGenerator{nullptr};

bool generating() { return !precompiledKernelsEnabled.load(std::memory_order_relaxed); }

// Modes other than Mask and KnownSafe trap.
ErrorHandling::Type effectiveMode(ErrorHandling::Type mode) {
   return mode == ErrorHandling::Mask || mode == ErrorHandling::KnownSafe ? mode : ErrorHandling::Trap;
}

uint8_t effectiveKind(ComparisonKind kind) {
   auto code = static_cast<uint8_t>(kind);
   return code <= 5 ? code : 0;
}

// All of both words: tag, modifiers and the nullable flag.
bool sameType(Type a, Type b) { return a == b; }

// The modifier conditions of an entry.
const KernelEntry* admitted(const KernelEntry* entry, Type first, Type second) {
   if (entry && (entry->flags & KernelFlags::SameFirstModifier) && first.getFirstModifier() != second.getFirstModifier()) return nullptr;
   return entry;
}

}

const KernelEntry* KernelCatalog::findPair(const KernelCatalog& catalog, Type first, Type second) {
   for (const LookupCache::Entry& cached : lookupCache.entries)
      if (cached.catalog == &catalog && sameType(cached.first, first) && sameType(cached.second, second)) return cached.entry;
   // Tags beyond one byte's keys name no type of the catalogs.
   if (first.getTagCode() >= tagCount || second.getTagCode() >= tagCount) return nullptr;
   const KernelEntry* entry = admitted(searchIndex(catalog, second.getTagCode() + 256u * first.getTagCode()), first, second);
   if (!entry) return nullptr;
   // The older of the two entries gives way.
   lookupCache.toggle = ~lookupCache.toggle & 1;
   lookupCache.entries[lookupCache.toggle] = {&catalog, first, second, entry};
   return entry;
}

const KernelEntry* KernelCatalog::findSingle(const KernelCatalog& catalog, Type argument) {
   for (const LookupCache::Entry& cached : lookupCache.entries)
      if (cached.catalog == &catalog && sameType(cached.first, argument) && sameType(cached.second, argument)) return cached.entry;
   const KernelEntry* entry = searchIndex(catalog, argument.getTagCode());
   if (!entry) return nullptr;
   lookupCache.toggle = ~lookupCache.toggle & 1;
   lookupCache.entries[lookupCache.toggle] = {&catalog, argument, argument, entry};
   return entry;
}

KernelHandle KernelCatalog::makeHandle(const KernelCatalog& catalog, const KernelEntry* entry, Type first, Type second, uint8_t mode) {
   if (!entry) return {};
   return KernelHandle{catalog.kernels[entry->slot].none, KernelContext{first, second, mode}, (entry->flags & KernelFlags::NeedsQueryResources) != 0, nullptr, {}};
}

bool KernelCatalog::hasComparison(Type left, Type right) { return findPair(comparisonCatalogs[0], left, right) != nullptr; }

const KernelCatalog& KernelCatalog::comparisonCatalog(ComparisonKind kind) { return comparisonCatalogs[effectiveKind(kind)]; }

const KernelCatalog& KernelCatalog::castCatalog(ErrorHandling::Type mode) {
   switch (effectiveMode(mode)) {
      case ErrorHandling::Mask: return castMaskCatalog;
      case ErrorHandling::KnownSafe: return castKnownSafeCatalog;
      default: return castTrapCatalog;
   }
}

const KernelCatalog& KernelCatalog::castForEqualityCatalog() { return castForEqualityTable; }

KernelHandle KernelCatalog::lookupComparison(ComparisonKind kind, Type left, Type right) {
   uint8_t code = effectiveKind(kind);
   if (generating()) return generate({KernelOperation::Comparison, left, right, code});
   const KernelCatalog& catalog = comparisonCatalogs[code];
   return makeHandle(catalog, findPair(catalog, left, right), left, right, code);
}

bool KernelCatalog::hasCast(Type from, Type to) { return findPair(castTrapCatalog, from, to) != nullptr; }

int KernelCatalog::compare(const void* left, Type leftType, const void* right, Type rightType) {
   return catalogkernels::compareValues(left, leftType, right, rightType);
}

KernelHandle KernelCatalog::lookupCast(Type from, Type to, ErrorHandling::Type mode) {
   ErrorHandling::Type effective = effectiveMode(mode);
   if (generating()) return generate({KernelOperation::Cast, from, to, effective});
   const KernelCatalog& catalog = castCatalog(effective);
   return makeHandle(catalog, findPair(catalog, from, to), from, to, effective);
}

KernelHandle KernelCatalog::lookupCastForEquality(Type from, Type to) {
   if (generating()) return generate({KernelOperation::CastForEquality, from, to, ErrorHandling::Mask});
   return makeHandle(castForEqualityTable, findPair(castForEqualityTable, from, to), from, to, ErrorHandling::Mask);
}

void KernelCatalog::installGenerator(KernelGenerator generator) { installedGenerator.store(generator); }

KernelHandle KernelCatalog::generate(const KernelRequest& request) {
   KernelGenerator generator = installedGenerator.load();
   if (!generator)
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString("norda/rts/runtime/kernel/KernelCatalog", "this program cannot generate kernels at run time"));
   return generator(request);
}

}
