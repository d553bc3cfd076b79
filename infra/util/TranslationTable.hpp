// Compile-time construction of message catalogue tables from lists of translated messages.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace norda::i18n {

// MurmurHash64A over bytes, 8-byte blocks read little-endian.
constexpr uint64_t murmurHash64A(std::string_view bytes, uint64_t seed) {
   constexpr uint64_t m = 0xc6a4a7935bd1e995ull;
   constexpr unsigned r = 47;
   uint64_t h = seed ^ (bytes.size() * m);
   size_t blocks = bytes.size() / 8;
   auto byte = [&](size_t i) { return static_cast<uint64_t>(static_cast<unsigned char>(bytes[i])); };
   for (size_t b = 0; b < blocks; ++b) {
      uint64_t k = 0;
      for (unsigned i = 0; i < 8; ++i) k |= byte(b * 8 + i) << (8 * i);
      k *= m;
      k ^= k >> r;
      k *= m;
      h ^= k;
      h *= m;
   }
   size_t tail = bytes.size() & 7;
   if (tail) {
      for (size_t i = tail; i-- > 0;) h ^= byte(blocks * 8 + i) << (8 * i);
      h *= m;
   }
   h ^= h >> r;
   h *= m;
   h ^= h >> r;
   return h;
}

// The catalogue hash of a message: its template hashed with the hash of its module path as seed.
constexpr uint64_t messageHash(std::string_view modulePath, std::string_view messageTemplate) {
   return murmurHash64A(messageTemplate, murmurHash64A(modulePath, 0));
}

// One translated message of a catalogue source.
struct TranslationEntry {
   const char* modulePath;
   const char* messageTemplate;
   const char* translation;
};

namespace detail {

template <const auto& entries>
consteval unsigned bucketBits() {
   unsigned bits = 1;
   while ((size_t{1} << bits) < 2 * entries.size()) ++bits;
   return bits;
}

template <const auto& entries>
consteval size_t poolSize() {
   size_t size = 0;
   for (const TranslationEntry& e : entries)
      size += std::string_view(e.modulePath).size() + std::string_view(e.messageTemplate).size() +
              std::string_view(e.translation).size() + 3;
   return size ? size : 1;
}

template <const auto& entries>
consteval std::array<char, poolSize<entries>()> buildPool() {
   std::array<char, poolSize<entries>()> pool{};
   size_t at = 0;
   for (const TranslationEntry& e : entries)
      for (std::string_view text :
           {std::string_view(e.modulePath), std::string_view(e.messageTemplate), std::string_view(e.translation)}) {
         for (char c : text) pool[at++] = c;
         pool[at++] = '\0';
      }
   return pool;
}

template <const auto& entries>
consteval std::array<uint32_t, 1 + (size_t{1} << bucketBits<entries>()) + 3 * entries.size()> buildWords() {
   constexpr unsigned bits = bucketBits<entries>();
   constexpr size_t bucketCount = size_t{1} << bits;
   for (size_t i = 0; i < entries.size(); ++i)
      for (size_t j = 0; j < i; ++j)
         if (std::string_view(entries[i].modulePath) == entries[j].modulePath &&
             std::string_view(entries[i].messageTemplate) == entries[j].messageTemplate)
            throw "a catalogue holds a message twice";
   std::array<uint32_t, 1 + bucketCount + 3 * entries.size()> words{};
   words[0] = 64 - bits;
   uint32_t offset = 0;
   for (size_t i = 0; i < entries.size(); ++i) {
      const TranslationEntry& e = entries[i];
      std::string_view modulePath(e.modulePath), messageTemplate(e.messageTemplate);
      auto entry = static_cast<uint32_t>(1 + bucketCount + 3 * i);
      uint64_t bucket = messageHash(modulePath, messageTemplate) >> (64 - bits);
      words[entry] = offset;
      words[entry + 1] = offset + static_cast<uint32_t>(modulePath.size() + 1);
      words[entry + 2] = words[bucket + 1];
      words[bucket + 1] = entry;
      offset += static_cast<uint32_t>(modulePath.size() + messageTemplate.size() +
                                      std::string_view(e.translation).size() + 3);
   }
   return words;
}

}

// The table words and string pool of a catalogue, built at compile time from
// a std::array of entries. The table has at least twice as many buckets as
// entries (two at least); a duplicate key does not compile.
template <const auto& entries>
inline constexpr auto translationWords = detail::buildWords<entries>();
template <const auto& entries>
inline constexpr auto translationPool = detail::buildPool<entries>();

}
