// The parts of a radix tree key that generated code does not fold inline: variable-size values, 16-byte
// values and the image of doubles, and the blocks of keys longer than the index's key buffer. Folded keys
// compare byte-wise; every component is prefix-free, so keys of several columns are too.
#pragma once

#include "infra/util/Data128.hpp"
#include "rts/types/RuntimeString.hpp"

#include <cstdint>

#define NORDA_EXPORT [[gnu::visibility("default")]]

namespace norda {

struct RadixKeyFolding {
   // The bits of the form argument of foldedLength.
   static constexpr uint64_t textForm = 1, nullableForm = 2, nullForm = 4;

   // A character string: its bytes and a 0 byte; the empty string is 00 01, NULL 00 00. Gives the length.
   NORDA_EXPORT static uint32_t foldText(uint8_t* out, RuntimeString value, bool isNull);
   // Any other variable-size value: the byte length big-endian in 4 bytes, then the bytes; NULL writes
   // nothing, as the flag byte in front of a nullable one tells it apart.
   NORDA_EXPORT static uint32_t foldBytes(uint8_t* out, RuntimeString value, bool isNull);
   // A 16-byte value in memory order; NULL writes nothing, as for foldBytes.
   NORDA_EXPORT static uint32_t foldFixed128(uint8_t* out, data128_t value, bool isNull);
   // The bytes a value folds to, its flag byte included; form holds the bits above.
   NORDA_EXPORT static uint64_t foldedLength(RuntimeString value, uint64_t form);
   // The order-preserving image of a double: NaN above +infinity, -0 equal to +0.
   NORDA_EXPORT static uint64_t doubleImage(double value);
   // A block for a key of length bytes; longer than 2^32 - 1 bytes raises "tuple too large".
   NORDA_EXPORT static uint8_t* allocateKey(uint64_t length);
   NORDA_EXPORT static void releaseKey(uint8_t* key) noexcept;
};

}
