// The lookups of the kernel catalog: the selection of the catalog by mode, handles without kernel, the two-entry
// per-thread cache and handles that allocate nothing.
#include "rts/runtime/common/KernelCatalog.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <thread>
#include <vector>

namespace {
std::atomic<long> allocations{0};
}

// Counts the allocations of the program, so that a test can show that a lookup makes none.
void* operator new(std::size_t size) {
   allocations.fetch_add(1, std::memory_order_relaxed);
   if (void* p = std::malloc(size ? size : 1)) return p;
   throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace norda {
namespace {

const Type integer(TypeTag::Integer, true);
const Type bigint(TypeTag::BigInt, true);
const Type smallint(TypeTag::SmallInt, true);
const Type text(TypeTag::Varchar, true);

bool sameWord(Type a, Type b) { return a == b; }

// Runs the body on a thread of its own, whose cache starts empty.
template <class Body>
void onFreshThread(Body body) {
   std::thread thread(body);
   thread.join();
}

TEST(KernelLookupTest, FirstHitGoesToEntryOneAndTheOlderEntryGivesWay) {
   onFreshThread([] {
      auto& cache = KernelCatalog::lookupCache;
      EXPECT_EQ(cache.entries[0].catalog, nullptr);
      EXPECT_EQ(cache.entries[1].catalog, nullptr);
      KernelHandle a = KernelCatalog::lookupComparison(ComparisonKind::Equal, integer, bigint);
      ASSERT_NE(a.entry, nullptr);
      EXPECT_TRUE(sameWord(cache.entries[1].first, integer) && sameWord(cache.entries[1].second, bigint));
      EXPECT_EQ(cache.entries[0].catalog, nullptr);
      // A repeated lookup hits and writes nothing.
      KernelCatalog::lookupComparison(ComparisonKind::Equal, integer, bigint);
      EXPECT_EQ(cache.entries[0].catalog, nullptr);
      KernelCatalog::lookupComparison(ComparisonKind::Equal, bigint, integer);
      EXPECT_TRUE(sameWord(cache.entries[0].first, bigint));
      KernelCatalog::lookupComparison(ComparisonKind::Equal, smallint, integer);
      EXPECT_TRUE(sameWord(cache.entries[1].first, smallint));
      // The first pair was replaced; looking it up again replaces the second.
      KernelCatalog::lookupComparison(ComparisonKind::Equal, integer, bigint);
      EXPECT_TRUE(sameWord(cache.entries[0].first, integer) && sameWord(cache.entries[0].second, bigint));
      EXPECT_TRUE(sameWord(cache.entries[1].first, smallint));
   });
}

TEST(KernelLookupTest, NullabilityTellsEntriesApartAndMissesWriteNothing) {
   onFreshThread([] {
      auto& cache = KernelCatalog::lookupCache;
      KernelHandle nullable = KernelCatalog::lookupComparison(ComparisonKind::Less, integer, integer);
      KernelHandle notNull = KernelCatalog::lookupComparison(ComparisonKind::Less, integer.withNullable(false), integer);
      EXPECT_EQ(nullable.entry, notNull.entry);
      EXPECT_TRUE(sameWord(cache.entries[1].first, integer));
      EXPECT_TRUE(sameWord(cache.entries[0].first, integer.withNullable(false)));
      KernelHandle none = KernelCatalog::lookupCast(Type(TypeTag::Interval, true), integer, ErrorHandling::Trap);
      EXPECT_EQ(none.entry, nullptr);
      EXPECT_FALSE(none.needsQueryResources);
      EXPECT_TRUE(sameWord(cache.entries[1].first, integer));
      EXPECT_TRUE(sameWord(cache.entries[0].first, integer.withNullable(false)));
   });
}

// The kind and mode select the catalog; values outside the known ones compare for equality and trap.
TEST(KernelLookupTest, ModesSelectTheCatalog) {
   KernelHandle equal = KernelCatalog::lookupComparison(ComparisonKind::Equal, integer, integer);
   for (unsigned kind : {6u, 255u}) {
      KernelHandle other = KernelCatalog::lookupComparison(static_cast<ComparisonKind>(kind), integer, integer);
      EXPECT_EQ(other.entry, equal.entry) << kind;
      EXPECT_EQ(other.types.mode, 0) << kind;
   }
   for (unsigned kind = 1; kind <= 5; ++kind) EXPECT_NE(KernelCatalog::lookupComparison(static_cast<ComparisonKind>(kind), integer, integer).entry, equal.entry);
   KernelHandle trap = KernelCatalog::lookupCast(integer, bigint, ErrorHandling::Trap);
   for (unsigned mode : {3u, 7u}) EXPECT_EQ(KernelCatalog::lookupCast(integer, bigint, static_cast<ErrorHandling::Type>(mode)).entry, trap.entry) << mode;
   EXPECT_NE(KernelCatalog::lookupCast(integer, bigint, ErrorHandling::Mask).entry, trap.entry);
   EXPECT_NE(KernelCatalog::lookupCast(integer, bigint, ErrorHandling::KnownSafe).entry, trap.entry);
}

// Comparisons never need the query's resources; a cast that makes a string does.
TEST(KernelLookupTest, HandlesSayWhetherTheKernelNeedsResources) {
   struct Case {
      Type from, to;
      bool needs;
   } cases[] = {{integer, text, true}, {text, integer, false}, {integer, bigint, false}, {Type(TypeTag::Date, true), text, true}};
   for (const Case& c : cases) EXPECT_EQ(KernelCatalog::lookupCast(c.from, c.to, ErrorHandling::Trap).needsQueryResources, c.needs);
   EXPECT_FALSE(KernelCatalog::lookupComparison(ComparisonKind::Less, text, text).needsQueryResources);
}

TEST(KernelLookupTest, EnumerationsCompareOnlyWithTheirOwnType) {
   Type first(TypeTag::Enum, true, 7), second(TypeTag::Enum, true, 8);
   EXPECT_NE(KernelCatalog::lookupComparison(ComparisonKind::Equal, first, first).entry, nullptr);
   EXPECT_EQ(KernelCatalog::lookupComparison(ComparisonKind::Equal, first, second).entry, nullptr);
   EXPECT_NE(KernelCatalog::lookupCast(first, second, ErrorHandling::Trap).entry, nullptr);
}

TEST(KernelLookupTest, LookupsAllocateNothing) {
   Type numeric(TypeTag::Numeric, true, 10, 2);
   long before = allocations.load();
   for (int i = 0; i < 100; ++i) {
      KernelHandle a = KernelCatalog::lookupComparison(ComparisonKind::Less, numeric, integer);
      KernelHandle b = KernelCatalog::lookupCast(text, numeric, ErrorHandling::Mask);
      KernelHandle c = KernelCatalog::lookupCastForEquality(integer, bigint);
      KernelHandle moved = std::move(a);
      ASSERT_NE(moved.entry, nullptr);
      ASSERT_NE(b.entry, nullptr);
      ASSERT_NE(c.entry, nullptr);
   }
   EXPECT_EQ(allocations.load(), before);
}

// A handle's context holds its types inline, so that a copy calls the kernel with the same types.
TEST(KernelLookupTest, CopiedHandlesRunTheirKernel) {
   KernelHandle original = KernelCatalog::lookupComparison(ComparisonKind::Less, integer, bigint);
   KernelHandle copy = original;
   int32_t left = 3;
   int64_t right = 4;
   bool leftNull = false, rightNull = false, resultNull = true;
   uint8_t result = 0;
   reinterpret_cast<BinaryKernel>(copy.entry)(nullptr, &left, &leftNull, &right, &rightNull, &result, &resultNull, copy.context());
   EXPECT_EQ(result, 1);
   EXPECT_FALSE(resultNull);
   EXPECT_NE(copy.context(), original.context());
}

}
}

namespace norda {
namespace {

void negateKernel(QueryResources*, const void* input, const bool* inputNull, void* output, bool* outputNull, void*) {
   *outputNull = *inputNull;
   if (!*inputNull) *static_cast<int32_t*>(output) = -*static_cast<const int32_t*>(input);
}
void addKernel(QueryResources*, const void* left, const bool*, const void* right, const bool*, void* output, bool* outputNull, void*) {
   *outputNull = false;
   *static_cast<int64_t*>(output) = *static_cast<const int32_t*>(left) + *static_cast<const int64_t*>(right);
}

// A function's catalog: one line per kernel, found by the argument tags through the same cache.
constexpr KernelSlot negateKernels[] = {{}, {.unary = &negateKernel}};
constexpr KernelEntry negateEntries[] = {kernelEntry(TypeTag::Integer, 1)};
constexpr KernelCatalog negateCatalog{negateKernels, negateEntries, 1};
constexpr KernelSlot addKernels[] = {{}, {.binary = &addKernel}};
constexpr KernelEntry addEntries[] = {kernelEntry(TypeTag::Integer, TypeTag::BigInt, 1, KernelFlags::NeedsQueryResources)};
constexpr KernelCatalog addCatalog{addKernels, addEntries, 1};

TEST(KernelLookupTest, FunctionCatalogsOfOneLineEntries) {
   onFreshThread([] {
      KernelHandle negate = KernelCatalog::makeHandle(negateCatalog, KernelCatalog::findSingle(negateCatalog, integer), integer, integer, 0);
      ASSERT_EQ(negate.entry, reinterpret_cast<void*>(&negateKernel));
      EXPECT_FALSE(negate.needsQueryResources);
      EXPECT_EQ(KernelCatalog::lookupCache.entries[1].catalog, &negateCatalog);
      EXPECT_EQ(KernelCatalog::findSingle(negateCatalog, bigint), nullptr);
      KernelHandle add = KernelCatalog::makeHandle(addCatalog, KernelCatalog::findPair(addCatalog, integer, bigint), integer, bigint, 0);
      ASSERT_EQ(add.entry, reinterpret_cast<void*>(&addKernel));
      EXPECT_TRUE(add.needsQueryResources);
      EXPECT_EQ(KernelCatalog::findPair(addCatalog, bigint, integer), nullptr);
      int32_t left = 2;
      int64_t right = 40, sum = 0;
      bool no = false, sumNull = true;
      reinterpret_cast<BinaryKernel>(add.entry)(nullptr, &left, &no, &right, &no, &sum, &sumNull, add.context());
      EXPECT_EQ(sum, 42);
   });
}

// This program links no code generator: with precompiled kernels switched off, every lookup refuses with 0A000 and
// none answers with a precompiled kernel instead.
TEST(KernelLookupTest, WithoutAGeneratorTheSwitchRefusesEveryLookup) {
   struct SwitchOff {
      SwitchOff() { precompiledKernelsEnabled = false; }
      ~SwitchOff() { precompiledKernelsEnabled = true; }
   };
   const std::function<KernelHandle()> lookups[] = {
      [] { return KernelCatalog::lookupComparison(ComparisonKind::Less, integer, bigint); },
      [] { return KernelCatalog::lookupCast(integer, text, ErrorHandling::Mask); },
      [] { return KernelCatalog::lookupCastForEquality(integer, bigint); },
      [] { return KernelCatalog::lookupUnaryFunction(functionnumbers::Abs, integer); },
      [] { return KernelCatalog::lookupBinaryFunction(functionnumbers::Add, integer, integer); },
   };
   SwitchOff off;
   for (const auto& lookup : lookups) {
      try {
         lookup();
         ADD_FAILURE() << "a lookup answered";
      } catch (const RuntimeException& error) {
         EXPECT_EQ(toString(error.state), "0A000");
      }
   }
}

// Two numerics find the kernel of the difference of their scales through the catalog's scale list, whatever their
// precisions, and such a kernel is never cached; a numeric against another number keeps the generic kernel.
TEST(KernelLookupTest, NumericPairsFindTheKernelOfTheirScaleDifference) {
   onFreshThread([] {
      auto numeric = [](uint32_t precision, uint16_t scale) { return Type(TypeTag::Numeric, true, precision, scale); };
      auto& cache = KernelCatalog::lookupCache;
      void* minusTwo = KernelCatalog::lookupComparison(ComparisonKind::Less, numeric(10, 2), numeric(12, 4)).entry;
      EXPECT_EQ(cache.entries[0].catalog, nullptr);
      EXPECT_EQ(cache.entries[1].catalog, nullptr);
      EXPECT_EQ(KernelCatalog::lookupComparison(ComparisonKind::Less, numeric(5, 3), numeric(18, 5)).entry, minusTwo);
      void* generic = KernelCatalog::lookupComparison(ComparisonKind::Less, integer, bigint).entry;
      EXPECT_EQ(KernelCatalog::lookupComparison(ComparisonKind::Less, numeric(10, 2), integer).entry, generic);
      std::vector<void*> seen;
      for (uint16_t scale = 0; scale <= 18; ++scale) {
         void* down = KernelCatalog::lookupComparison(ComparisonKind::Less, numeric(18, scale), numeric(18, 0)).entry;
         void* up = KernelCatalog::lookupComparison(ComparisonKind::Less, numeric(18, 0), numeric(18, scale)).entry;
         ASSERT_NE(down, nullptr);
         ASSERT_NE(down, generic);
         for (void* kernel : seen) EXPECT_NE(kernel, down) << scale;
         seen.push_back(down);
         if (scale != 0) {
            for (void* kernel : seen) EXPECT_NE(kernel, up) << scale;
            seen.push_back(up);
         }
      }
      EXPECT_TRUE(KernelCatalog::hasComparison(numeric(3, 0), numeric(18, 18)));
   });
}

// A numeric cast into a numeric finds the kernel of both types' modifiers through the cast catalogs' modifier list,
// never cached; pairs the list does not hold (a numeric without precision) keep the generic kernel.
TEST(KernelLookupTest, NumericCastsFindTheKernelOfBothModifiers) {
   onFreshThread([] {
      auto numeric = [](uint32_t precision, uint16_t scale) { return Type(TypeTag::Numeric, true, precision, scale); };
      auto& cache = KernelCatalog::lookupCache;
      auto kernel = [](Type from, Type to, ErrorHandling::Type mode) { return KernelCatalog::lookupCast(from, to, mode).entry; };
      void* rescaled = kernel(numeric(10, 2), numeric(12, 4), ErrorHandling::Trap);
      EXPECT_EQ(cache.entries[0].catalog, nullptr);
      EXPECT_EQ(cache.entries[1].catalog, nullptr);
      ASSERT_NE(rescaled, nullptr);
      void* generic = kernel(integer, numeric(12, 4), ErrorHandling::Trap);
      EXPECT_NE(rescaled, generic);
      EXPECT_EQ(kernel(Type(TypeTag::Numeric, true, 0, 5), numeric(12, 4), ErrorHandling::Trap), generic);
      // The scale difference and the target's bound select the kernel; the modes have kernels of their own.
      EXPECT_NE(kernel(numeric(10, 2), numeric(12, 3), ErrorHandling::Trap), rescaled);
      EXPECT_NE(kernel(numeric(10, 2), numeric(11, 4), ErrorHandling::Trap), rescaled);
      EXPECT_NE(kernel(numeric(10, 2), numeric(12, 4), ErrorHandling::Mask), rescaled);
      EXPECT_NE(kernel(numeric(10, 2), numeric(12, 4), ErrorHandling::KnownSafe), rescaled);
      EXPECT_NE(kernel(numeric(10, 2), numeric(12, 4), ErrorHandling::Mask), kernel(numeric(10, 2), numeric(12, 4), ErrorHandling::KnownSafe));
      EXPECT_TRUE(KernelCatalog::hasCast(numeric(18, 18), numeric(1, 0)));
      // The cast for equality finds its kernel through the same list, which is never cached either.
      void* forEquality = KernelCatalog::lookupCastForEquality(numeric(10, 2), numeric(12, 4)).entry;
      ASSERT_NE(forEquality, nullptr);
      for (const auto& cached : cache.entries) EXPECT_NE(cached.catalog, &KernelCatalog::castForEqualityCatalog());
      EXPECT_NE(KernelCatalog::lookupCastForEquality(numeric(10, 2), numeric(12, 3)).entry, forEquality);
      EXPECT_NE(KernelCatalog::lookupCastForEquality(integer, numeric(12, 4)).entry, forEquality);
   });
}

}
}
