// The three fixed-width slots in which data-block columns and string dictionaries store strings:
// short strings inline, longer ones as an offset into the column's string area.
#pragma once

#include "rts/datablock/Compressor.hpp"
#include "rts/types/RuntimeString.hpp"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace norda {

namespace datablock {
// Raises the physical-corruption error with the tag.
void reportCorruptStringSlot(const char* tag);

// The check of every reader of a slot whose bytes lie outside it, before it follows the offset: whether the length
// bytes from offset lie inside the string data (no sum that could wrap). A slot reaching past it raises XX001 with
// its form's tag while validate is set; without, the reader takes the value as empty and stays inside the block.
inline bool slotInsideStringData(uint64_t offset, uint64_t length, uint64_t stringDataSize, const char* tag, bool validate) {
   if (offset <= stringDataSize && length <= stringDataSize - offset) [[likely]]
      return true;
   if (validate) reportCorruptStringSlot(tag);
   return false;
}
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
   // The bytes of a slot that is not the null slot; empty for one reaching past the string area when validate is off.
   static std::string_view decode(const uint8_t* slot, const uint8_t* stringArea, uint64_t stringAreaSize, bool validate = true) {
      Slot value;
      std::memcpy(&value, slot, sizeof(Slot));
      constexpr Slot lengthMask = static_cast<Slot>((Slot{1} << (8 * LengthBytes)) - 1);
      auto length = static_cast<uint32_t>(value & lengthMask);
      if (length <= inlineCapacity) return {reinterpret_cast<const char*>(slot) + LengthBytes, length};
      uint64_t offset = static_cast<uint64_t>(value >> (8 * LengthBytes));
      if (!datablock::slotInsideStringData(offset, length, stringAreaSize, corruptionTag, validate)) return {};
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
   // The length and the offset all ones; the four bytes between them are not looked at.
   static bool isNull(const uint8_t* slot) {
      uint32_t length;
      uint64_t offset;
      std::memcpy(&length, slot, 4);
      std::memcpy(&offset, slot + 8, 8);
      return length == ~uint32_t{0} && offset == ~uint64_t{0};
   }
   static std::string_view decode(const uint8_t* slot, const uint8_t* stringArea, uint64_t stringAreaSize, bool validate = true) {
      uint32_t length;
      std::memcpy(&length, slot, 4);
      if (length <= inlineCapacity) return {reinterpret_cast<const char*>(slot) + 4, length};
      uint64_t offset;
      std::memcpy(&offset, slot + 8, 8);
      if (!datablock::slotInsideStringData(offset, length, stringAreaSize, corruptionTag, validate)) return {};
      return {reinterpret_cast<const char*>(stringArea + offset), length};
   }
};

// Whether a stored type is one of the three string formats.
template <class V>
constexpr bool isInternalStringFormat = std::is_same_v<V, TypeInfo<RuntimeString>::SmallFormat> ||
                                        std::is_same_v<V, TypeInfo<RuntimeString>::StandardFormat> ||
                                        std::is_same_v<V, InternalFormatHuge>;

}
