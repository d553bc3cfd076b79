// The three fixed-width slots in which data-block columns and string dictionaries store strings:
// short strings inline, longer ones as an offset into the column's string area.
#pragma once

#include "rts/datablock/Compressor.hpp"
#include "rts/runtime/RuntimeString.hpp"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace norda {

namespace datablock {
// Raises the physical-corruption error with the tag while validate_physical_database_integrity is on.
void reportCorruptStringSlot(const char* tag);
}

// A slot of sizeof(Slot) bytes: the length in its first LengthBytes bytes, then either the bytes
// inline or the offset of the bytes in the string area. The null slot has every bit set.
template <class Slot, unsigned LengthBytes>
struct VariableSizeInternalFormat {
   using SlotType = Slot;
   static constexpr unsigned slotBytes = sizeof(Slot);
   static constexpr uint32_t inlineCapacity = sizeof(Slot) - LengthBytes;
   static constexpr Slot nullSlot = static_cast<Slot>(~Slot{0});
   static constexpr const char* corruptionTag = "ObjectStore.BlockPartition.DataBlock.StringData.VariableSizeInternalFormat";

   static Slot encode(const RuntimeString& text, StringAreaWriter& strings) {
      uint32_t length = text.length();
      Slot rest = 0;
      if (length <= inlineCapacity)
         std::memcpy(&rest, text.data(), length);
      else
         rest = static_cast<Slot>(strings.append(text.data(), length));
      return static_cast<Slot>(length) | static_cast<Slot>(rest << (8 * LengthBytes));
   }
   static void encode(const RuntimeString& text, uint8_t* slot, StringAreaWriter& strings) {
      Slot value = encode(text, strings);
      std::memcpy(slot, &value, sizeof(Slot));
   }
   static void writeNull(uint8_t* slot) { std::memcpy(slot, &nullSlot, sizeof(Slot)); }
   static bool isNull(const uint8_t* slot) {
      Slot value;
      std::memcpy(&value, slot, sizeof(Slot));
      return value == nullSlot;
   }
   // The bytes of a slot that is not the null slot.
   static std::string_view decode(const uint8_t* slot, const uint8_t* stringArea, uint64_t stringAreaSize) {
      Slot value;
      std::memcpy(&value, slot, sizeof(Slot));
      constexpr Slot lengthMask = static_cast<Slot>((Slot{1} << (8 * LengthBytes)) - 1);
      auto length = static_cast<uint32_t>(value & lengthMask);
      if (length <= inlineCapacity) return {reinterpret_cast<const char*>(slot) + LengthBytes, length};
      uint64_t offset = static_cast<uint64_t>(value >> (8 * LengthBytes));
      if (offset + length > stringAreaSize) datablock::reportCorruptStringSlot(corruptionTag);
      return {reinterpret_cast<const char*>(stringArea + offset), length};
   }
};

// The 16-byte slot: the length, then up to 12 bytes inline, or 4 zero bytes and a 64-bit offset.
// Also the layout of a string column's minimum and maximum records.
struct InternalFormatHuge {
   static constexpr unsigned slotBytes = 16;
   static constexpr uint32_t inlineCapacity = 12;
   static constexpr const char* corruptionTag = "ObjectStore.BlockPartition.DataBlock.StringData.InternalFormatHuge";

   // A slot whose long bytes lie at the given offset of the string area.
   static void write(const RuntimeString& text, uint8_t* slot, uint64_t offset) {
      uint32_t length = text.length();
      std::memset(slot, 0, slotBytes);
      std::memcpy(slot, &length, 4);
      if (length <= inlineCapacity)
         std::memcpy(slot + 4, text.data(), length);
      else
         std::memcpy(slot + 8, &offset, 8);
   }
   static void encode(const RuntimeString& text, uint8_t* slot, StringAreaWriter& strings) {
      uint64_t offset = text.length() > inlineCapacity ? strings.append(text.data(), text.length()) : 0;
      write(text, slot, offset);
   }
   static void writeNull(uint8_t* slot) {
      std::memset(slot, 0, slotBytes);
      std::memset(slot, 0xFF, 4);
      std::memset(slot + 8, 0xFF, 8);
   }
   static bool isNull(const uint8_t* slot) {
      uint8_t null[slotBytes];
      writeNull(null);
      return std::memcmp(slot, null, slotBytes) == 0;
   }
   static std::string_view decode(const uint8_t* slot, const uint8_t* stringArea, uint64_t stringAreaSize) {
      uint32_t length;
      std::memcpy(&length, slot, 4);
      if (length <= inlineCapacity) return {reinterpret_cast<const char*>(slot) + 4, length};
      uint64_t offset;
      std::memcpy(&offset, slot + 8, 8);
      if (offset + length < offset || offset + length > stringAreaSize) datablock::reportCorruptStringSlot(corruptionTag);
      return {reinterpret_cast<const char*>(stringArea + offset), length};
   }
};

// Whether a stored type is one of the three string formats.
template <class V>
constexpr bool isInternalStringFormat = std::is_same_v<V, TypeInfo<RuntimeString>::SmallFormat> ||
                                        std::is_same_v<V, TypeInfo<RuntimeString>::StandardFormat> ||
                                        std::is_same_v<V, InternalFormatHuge>;

}
