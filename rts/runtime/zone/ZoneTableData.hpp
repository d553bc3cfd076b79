// The embedded zone data: the zone count, the entry offsets and the entries (generated).
#pragma once

#include <cstdint>

namespace norda::zonedata {

extern const uint32_t zoneCount;
// The offset of every entry in the blob, then 0xFFFFFFFF.
extern const uint32_t zoneIndex[];
// Entries back to back: name length (32-bit little-endian), name, data length, TZif data.
extern const unsigned char zoneBlob[];
extern const uint64_t zoneBlobSize;

}
