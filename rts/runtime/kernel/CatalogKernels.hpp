// The comparison and cast kernels of the catalog. Each is generic over its types, which it reads from its context
// (a KernelContext); the catalog's tables say for which type pairs each one exists.
#pragma once

#include "rts/runtime/common/KernelCatalog.hpp"

namespace norda::catalogkernels {

void equal(QueryResources*, const void* left, const bool* leftNull, const void* right, const bool* rightNull, void* output, bool* outputNull, void* context);
void notEqual(QueryResources*, const void* left, const bool* leftNull, const void* right, const bool* rightNull, void* output, bool* outputNull, void* context);
void same(QueryResources*, const void* left, const bool* leftNull, const void* right, const bool* rightNull, void* output, bool* outputNull, void* context);
void notSame(QueryResources*, const void* left, const bool* leftNull, const void* right, const bool* rightNull, void* output, bool* outputNull, void* context);
void less(QueryResources*, const void* left, const bool* leftNull, const void* right, const bool* rightNull, void* output, bool* outputNull, void* context);
void lessOrEqual(QueryResources*, const void* left, const bool* leftNull, const void* right, const bool* rightNull, void* output, bool* outputNull,
                 void* context);
// -1, 0 or 1: the order of two non-NULL values of types that have a comparison.
int compareValues(const void* left, Type leftType, const void* right, Type rightType);

void castTrap(QueryResources* resources, const void* input, const bool* inputNull, void* output, bool* outputNull, void* context);
void castMask(QueryResources* resources, const void* input, const bool* inputNull, void* output, bool* outputNull, void* context);
void castKnownSafe(QueryResources* resources, const void* input, const bool* inputNull, void* output, bool* outputNull, void* context);
void castForEquality(QueryResources* resources, const void* input, const bool* inputNull, bool* lossy, void* output, bool* outputNull, void* context);

}
