// NFC for the string run-time: the quick check that tells text certainly in NFC, and the
// normalisation itself. The character data is ICU's.
#pragma once

#include <cstdint>

namespace norda {

// True when the UTF-8 text [begin, end) is certainly in NFC: no code point has the quick-check
// value No or Maybe, and the combining classes of marks never decrease. ASCII is stepped over eight
// bytes at a time. A sequence cut off by the end ends the check with true.
bool isNormalizedNfcQuick(const char* begin, const char* end);

// Writes the NFC form of the UTF-8 text [begin, end) at output and returns its length in bytes;
// with a null output only the length is computed, so that callers can size the buffer first. A
// sequence cut off by the end reads as U+0020.
uint64_t normalizeNfc(const char* begin, const char* end, char* output);

}
