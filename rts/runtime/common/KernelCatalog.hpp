// The catalog of typed comparison and cast kernels that compile-time folding and generated code share.
#pragma once

#include "rts/types/Type.hpp"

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

// Kernel shapes. Values travel by address: dynamic strings as RuntimeStrings, others as their data bytes.
using UnaryKernel = void (*)(QueryResources* resources, const void* input, const bool* inputNull, void* output, bool* outputNull, void* context);
using CastForEqualityKernel = void (*)(QueryResources* resources, const void* input, const bool* inputNull, bool* lossy, void* output, bool* outputNull,
                                       void* context);
using BinaryKernel = void (*)(QueryResources* resources, const void* left, const bool* leftNull, const void* right, const bool* rightNull, void* output,
                              bool* outputNull, void* context);

struct KernelContext {
   Type from;
   Type to;
   uint8_t mode;
};

// An entry point with its context. The handle owns the context of a kernel made for its types.
struct KernelHandle {
   void* entry = nullptr;
   void* context = nullptr;
   bool needsQueryResources = false;
   std::unique_ptr<KernelContext> owner;
};

class KernelCatalog {
   public:
   // The comparison of the two types; 0A000 for a pair without kernel.
   static KernelHandle lookupComparison(ComparisonKind kind, Type left, Type right);
   // Whether lookupComparison has a kernel for the pair.
   static bool hasComparison(Type left, Type right);
   // Whether lookupCast has a kernel for the pair.
   static bool hasCast(Type from, Type to);
   // -1, 0 or 1: the order of two non-NULL values whose types have a comparison, as the comparison kernels see it.
   static int compare(const void* left, Type leftType, const void* right, Type rightType);
   // The cast; 0A000 for a pair without kernel. Modes other than 1 and 2 trap.
   static KernelHandle lookupCast(Type from, Type to, ErrorHandling::Type mode);
   // The cast that also reports whether the result converts back to the input.
   static KernelHandle lookupCastForEquality(Type from, Type to);
   // The kernel of a unary or binary built-in function (by its function number) for its
   // parameter types; a handle without entry when the catalog has none.
   static KernelHandle lookupUnaryFunction(uint32_t functionId, Type argument);
   static KernelHandle lookupBinaryFunction(uint32_t functionId, Type left, Type right);
};

}
