// Unicode case mapping for the string and date/time functions: simple and full mappings with the
// context conditions and language entries of special casing, the Alphabetic property, and the
// lookup of a collator by name. The character data is ICU's.
#pragma once

#include <cstdint>
#include <string_view>

namespace norda {

struct Collator;

// The languages with entries of their own in special casing.
enum class CasingLanguage : uint8_t { Any = 0, Lithuanian = 1, Turkish = 2, Azeri = 3 };

// Room a full mapping may need at its output position.
inline constexpr uint32_t fullCaseMappingCapacity = 32;

// Simple one-to-one mappings: a code point without a mapping maps to itself.
uint32_t mapUpper(uint32_t codePoint);
uint32_t mapLower(uint32_t codePoint);

// Full mapping of the code point at position in the UTF-8 text [begin, end), written as UTF-8 at
// output (which has room for fullCaseMappingCapacity bytes); returns the number of bytes written.
// The collator's language selects the language-specific entries; null means none. The first
// entry of special casing that applies wins; conditions (Final_Sigma, After_Soft_Dotted,
// More_Above, After_I, Not_Before_Dot) look at the text around the code point. A sequence cut
// off by the end of the text reads as U+0020.
uint32_t mapUpperFull(const Collator* collator, const char* begin, const char* end, const char* position, char* output);
uint32_t mapLowerFull(const Collator* collator, const char* begin, const char* end, const char* position, char* output);

bool isAlphabetic(uint32_t codePoint);

// The locale record of the compiled collation tables whose name equals name ignoring ASCII case ("root" or a
// locale name such as "tr_TR"), or null. Records are static data.
const Collator* findCollator(std::string_view name);
// The special-casing language of a collator's name: every "lt", "tr" and "az" locale.
CasingLanguage casingLanguageOf(std::string_view collatorName);

}
