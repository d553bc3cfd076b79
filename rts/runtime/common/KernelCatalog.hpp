// The catalog of typed comparison, cast and function kernels that compile-time folding and generated code share.
#pragma once

#include "rts/types/Type.hpp"

#include <atomic>
#include <cstdint>
#include <memory>

namespace norda {

class QueryResources;

namespace ErrorHandling {
// Trap: invalid or out-of-range input raises. Mask: it gives NULL. KnownSafe: the caller knows it is valid.
enum Type : uint8_t { Trap = 0, Mask = 1, KnownSafe = 2 };
}

// 0 "=", 1 "<>", 2 "is", 3 "is not", 4 "<", 5 "<=".
enum class ComparisonKind : uint8_t { Equal = 0, NotEqual = 1, Is = 2, IsNot = 3, Less = 4, LessOrEqual = 5 };

// Kernel shapes. Values travel by address: dynamic strings as RuntimeStrings, others as their data bytes. The last
// argument is the handle's context(): the types the kernel was looked up for.
using UnaryKernel = void (*)(QueryResources* resources, const void* input, const bool* inputNull, void* output, bool* outputNull, void* context);
using CastForEqualityKernel = void (*)(QueryResources* resources, const void* input, const bool* inputNull, bool* lossy, void* output, bool* outputNull,
                                       void* context);
using BinaryKernel = void (*)(QueryResources* resources, const void* left, const bool* leftNull, const void* right, const bool* rightNull, void* output,
                              bool* outputNull, void* context);

// What a kernel reads besides its values: the types of its lookup and the operation (a mode or a function id).
struct KernelContext {
   Type from;
   Type to;
   uint8_t mode;
};

// An entry point with its context, held inline: a handle of a precompiled kernel allocates nothing and may be moved
// and copied. A kernel generated at run time is entered through the function item of its compiled code (entry is
// the item's entry), which it receives as its last argument; owner keeps that code alive for every copy.
struct KernelHandle {
   void* entry = nullptr;
   KernelContext types{};
   bool needsQueryResources = false;
   const void* function = nullptr;
   std::shared_ptr<const void> owner;

   // The kernel's last argument; valid while the handle lives.
   void* context() const { return function ? const_cast<void*>(function) : const_cast<KernelContext*>(&types); }
};

// What a lookup asks a kernel generator for: the operation, its types (for one type, both hold it) and its code (the
// comparison kind, the error-handling mode or the function number).
enum class KernelOperation : uint8_t { Comparison, Cast, CastForEquality, UnaryFunction, BinaryFunction };
struct KernelRequest {
   KernelOperation operation;
   Type first;
   Type second;
   uint32_t code;
};
// Builds the kernel of a request from the code generator's type logic; a handle without entry where the type logic has
// no such operation.
using KernelGenerator = KernelHandle (*)(const KernelRequest& request);

// On (the default): lookups answer with the precompiled kernels. Off: every lookup generates its kernel anew through
// the installed generator, which the code generator installs when it is linked in.
extern std::atomic<bool> precompiledKernelsEnabled;

// Flags of a catalog entry.
namespace KernelFlags {
// The kernel takes its memory or the session from the query's resources.
constexpr uint8_t NeedsQueryResources = 1;
// Only two types of one identity (an enumeration, a record type) have the kernel.
constexpr uint8_t SameFirstModifier = 2;
// The pair's kernel depends on the difference of the scales: the entry's slot numbers a scale list of the catalog.
constexpr uint8_t ScaleList = 4;
// The pair's kernel depends on the modifiers of both types: the entry's slot numbers a modifier list of the catalog.
constexpr uint8_t ModifierList = 8;
}

// One kernel of a catalog: for two types the key is tag(second) + 256 * tag(first), for one type its tag; the
// slot numbers the catalog's kernel array.
struct KernelEntry {
   uint16_t key;
   uint16_t slot;
   uint8_t flags;
};

constexpr KernelEntry kernelEntry(TypeTag first, TypeTag second, uint16_t slot, uint8_t flags = 0) {
   return KernelEntry{static_cast<uint16_t>(static_cast<unsigned>(second) + 256 * static_cast<unsigned>(first)), slot, flags};
}
constexpr KernelEntry kernelEntry(TypeTag argument, uint16_t slot, uint8_t flags = 0) { return KernelEntry{static_cast<uint16_t>(argument), slot, flags}; }

// The kernels of one pair of tags by the scale of the first type minus that of the second (the entries' keys, as
// 16-bit two's complement), and the kernel of the differences the list does not hold.
struct ScaleList {
   const KernelEntry* entries;
   uint32_t count;
   KernelEntry otherwise;
};

// The packed modifier word of a type in a modifier list: the first modifier (for character varying 0, for character(n)
// 1 when n is 1 and 0 otherwise) with the scale shifted left by 8; numeric(p,s) gives p + 256 * s.
constexpr uint32_t packedModifiers(Type type) {
   uint32_t first = type.getFirstModifier();
   if (type.getTag() == TypeTag::Varchar) first = 0;
   if (type.getTag() == TypeTag::Char) first = first == 1 ? 1 : 0;
   return first | (static_cast<uint32_t>(type.getSecondModifier()) << 8);
}

// The kernels of one pair of tags by the packed modifier words of both types, sorted by the first word, then the
// second, and the kernel of the pairs the list does not hold.
struct ModifierEntry {
   uint32_t first;
   uint32_t second;
   KernelEntry kernel;
};
struct ModifierList {
   const ModifierEntry* entries;
   uint32_t count;
   KernelEntry otherwise;
};

// A kernel array's element; element 0 is unused, so that slot 0 never names a kernel.
union KernelSlot {
   void* none;
   UnaryKernel unary;
   BinaryKernel binary;
   CastForEqualityKernel castForEquality;
};

// A static, read-only catalog of one operation: kernels by slot and the index of entries.
class KernelCatalog {
   public:
   const KernelSlot* kernels;
   const KernelEntry* entries;
   uint32_t count;
   const ScaleList* scaleLists = nullptr;
   const ModifierList* modifierLists = nullptr;

   // Two catalog hits per thread, the older replaced: folding many constants of one type repeats one lookup.
   struct LookupCache {
      struct Entry {
         const KernelCatalog* catalog;
         Type first;
         Type second;
         const KernelEntry* entry;
      };
      Entry entries[2];
      uint32_t toggle;
   };
   static thread_local LookupCache lookupCache;

   // The catalog's entry for the pair (for one type, pass it twice), or null. An entry found through a scale or a
   // modifier list is never cached.
   static const KernelEntry* findPair(const KernelCatalog& catalog, Type first, Type second);
   static const KernelEntry* findSingle(const KernelCatalog& catalog, Type argument);
   // The handle of an entry found in the catalog; empty for null.
   static KernelHandle makeHandle(const KernelCatalog& catalog, const KernelEntry* entry, Type first, Type second, uint8_t mode);

   // The comparison of the two types; a handle without entry for a pair without kernel. Kinds above 5 compare for equality.
   static KernelHandle lookupComparison(ComparisonKind kind, Type left, Type right);
   // Whether lookupComparison has a kernel for the pair.
   static bool hasComparison(Type left, Type right);
   // Whether lookupCast has a kernel for the pair.
   static bool hasCast(Type from, Type to);
   // -1, 0 or 1: the order of two non-NULL values whose types have a comparison, as the comparison kernels see it.
   static int compare(const void* left, Type leftType, const void* right, Type rightType);
   // The cast; a handle without entry for a pair without kernel. Modes other than 1 and 2 trap.
   static KernelHandle lookupCast(Type from, Type to, ErrorHandling::Type mode);
   // The cast that also reports whether the result converts back to the input.
   static KernelHandle lookupCastForEquality(Type from, Type to);
   // The kernel of a unary or binary built-in function (by its function number) for its
   // parameter types; a handle without entry when the catalog has none.
   static KernelHandle lookupUnaryFunction(uint32_t functionId, Type argument);
   static KernelHandle lookupBinaryFunction(uint32_t functionId, Type left, Type right);

   // The catalog of a comparison kind (kinds above 5 compare for equality), of a cast mode (modes other than 1 and 2
   // trap) and of the cast-for-equality, whose entries name every pair with a kernel.
   static const KernelCatalog& comparisonCatalog(ComparisonKind kind);
   static const KernelCatalog& castCatalog(ErrorHandling::Type mode);
   static const KernelCatalog& castForEqualityCatalog();

   // Makes generator the one that lookups use while precompiledKernelsEnabled is off; for a static initialiser.
   static void installGenerator(KernelGenerator generator);
   // The generated kernel of the request; 0A000 where the program has no generator.
   static KernelHandle generate(const KernelRequest& request);
};

}
