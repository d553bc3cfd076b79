// The hashed table of SQL keywords that decides which words the lexer returns as keyword tokens.
#pragma once

#include <cstddef>
#include <cstdint>

namespace norda {

struct SQLKeyword {
   // Lower case UTF-8, NUL-terminated.
   const char* text;
   uint32_t length;
   // The lexer's code for the keyword.
   uint32_t code;
};

constexpr uint32_t sqlKeywordBucketCount = 881;

// The bucket of a word: h = h * 11 + b over its bytes, ASCII capitals lowered and every byte read as a
// signed 8-bit value, reduced modulo the bucket count after each step.
constexpr uint32_t sqlKeywordBucket(const char* bytes, size_t length) {
   uint32_t h = 0;
   for (size_t i = 0; i < length; ++i) {
      char c = bytes[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      h = (h * 11u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)))) % sqlKeywordBucketCount;
   }
   return h;
}

// The keyword the word spells, ASCII letters compared without case; null for any other word.
const SQLKeyword* findSQLKeyword(const char* bytes, size_t length);

}
