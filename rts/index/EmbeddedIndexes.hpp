// What both partition kinds do with the index structures embedded in them, by kind: set them up, empty
// them and release them. The kinds are the catalog's physical index types; any other kind has no structure.
#pragma once

#include <cstdint>

namespace norda::EmbeddedIndexes {

// A radix tree needs the key-folding callable (a lambda holder) and the key length of its entry of the
// partition's index information; the other kinds ignore them.
void init(uint32_t kind, void* structure, void* partition, uint64_t memoryNode, const void* foldKey, uint64_t keyLength) noexcept;
void clear(uint32_t kind, void* structure) noexcept;
void destroy(uint32_t kind, void* structure) noexcept;
// Raises the database's physical corruption when a structure read from the database holds a tuple id that
// the partition's tupleCount tuples do not reach.
void checkPayloads(uint32_t kind, const void* structure, uint64_t tupleCount);

}
