// The stored forms of column values: plain, frame of reference, delta, affine, run length and
// dictionary. Values are given as 64-bit numbers of which the low width bytes count. An encoding
// that cannot hold the values (a range wider than 24 bits, values that are not affine) is refused
// with std::invalid_argument.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace norda::rvxwrite {

// The in-band NULL marker of plain integer columns: the smallest signed value of the width.
uint64_t nullMarker(uint32_t width);

std::vector<uint8_t> encodePlain(const std::vector<uint64_t>& values, uint32_t width);
// valuesPerPage must be a positive multiple of 32 below 65536.
std::vector<uint8_t> encodeFrameOfReference(const std::vector<uint64_t>& values, uint32_t width, uint32_t valuesPerPage);
std::vector<uint8_t> encodeDelta(const std::vector<uint64_t>& values, uint32_t width, uint32_t valuesPerPage);
std::vector<uint8_t> encodeAffine(const std::vector<uint64_t>& values, uint32_t width);
// runWidth: the bytes of a record's count, 1, 2, 4 or 8.
std::vector<uint8_t> encodeRunLength(const std::vector<uint64_t>& values, uint32_t width, uint32_t runWidth);
std::vector<uint8_t> encodeDictionary(const std::vector<uint64_t>& values, uint32_t width, uint32_t valuesPerPage);
// By encoding name ("none", "for", "delta", "affine", "rle", "dict") with the writer's default
// page sizes and run width.
std::vector<uint8_t> encodeColumn(const std::vector<uint64_t>& values, uint32_t width, const std::string& encoding);

// A heap and the tokens of the values put in it, in their order.
struct Heap {
   std::vector<uint8_t> bytes;
   std::vector<uint64_t> tokens;
};
// Entries of exactly size bytes after a reserved entry 0; every value must have that size.
Heap fixedHeap(const std::vector<std::string>& values, uint64_t size);
// Length-prefixed entries, the prefix width chosen by size, the longest value allowed; each value once.
Heap variableHeap(const std::vector<std::string>& values, uint64_t size);

}
