// CRC-32C (Castagnoli) of database structures: a register updated from a seed, with no inversions at either end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace norda {

// The register after feeding length bytes into it, starting from seed. Uses the processor's
// CRC-32C instruction where it has one, a table otherwise; both give the same result.
uint32_t crc32c(uint32_t seed, const void* data, size_t length) noexcept;

namespace detail {
// The two ways of computing it, for tests that must check both on any machine.
uint32_t crc32cByTable(uint32_t seed, const void* data, size_t length) noexcept;
// Only valid when hasCrc32cInstruction() is true.
uint32_t crc32cByInstruction(uint32_t seed, const void* data, size_t length) noexcept;
bool hasCrc32cInstruction() noexcept;
}

}
