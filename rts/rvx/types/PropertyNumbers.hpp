// Numbers in the property texts of the string and spatial types.
#pragma once

#include "rts/rvx/data/PropertyMap.hpp"

#include <cstdint>
#include <optional>

namespace norda::rvx {

// Leading code units up to 0x20 skipped, then only decimal digits of an unsigned 64-bit number; an
// empty or all-blank text is 0; anything else is no number.
std::optional<uint64_t> readPropertyNumber(const std::u16string& text);
// The number of key, or nothing when the map lacks it or it is no number.
std::optional<uint64_t> propertyNumber(const PropertyMap& properties, const char16_t* key);
// The precision a declared size allows: unchanged when the size is the precision's size in bytes or
// at least 2^32, else at most the storage limit of the size (255, 65535 or 2^32 - 1) over the bytes
// a unit takes; never above 1073741823.
uint64_t precisionForSize(uint64_t precision, std::optional<uint64_t> size, uint64_t bytesPerUnit);

}
