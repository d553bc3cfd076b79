/*
 * Turns column values into the byte layouts of a data file and builds the heaps that tokens point
 * into. The paged encoders (frame of reference, delta, dictionary) first scan the whole column to
 * settle a reference or code table and one bit width, then write a 24-byte header and pages of
 * packed fields. Affine uses the same header without pages, and run length has a shorter one.
 * Differences are taken in uint64_t and cut to the value width by mask(), so they wrap and
 * negative numbers need no path of their own; signedValue() serves where the sign matters.
 */
#include "tools/rvxwrite/ColumnEncoders.hpp"

#include "rts/rvx/data/BitPacking.hpp"
#include "rts/rvx/data/EncodedHeader.hpp"
#include "rts/rvx/data/ValueHeap.hpp"

#include <algorithm>
#include <bit>
#include <map>
#include <stdexcept>

namespace norda::rvxwrite {

namespace {

// Width 8 is a case of its own because shifting a 64-bit one by 64 is undefined. Width 2 gives
// 0xFFFF.
uint64_t mask(uint32_t width) { return width == 8 ? ~0ull : (1ull << (8 * width)) - 1; }

// Sign-extends the low width bytes: the left shift drops whatever stands above them, the
// arithmetic right shift copies the sign down. With width 1, 0xFF goes 56 bits up and back and
// becomes -1.
int64_t signedValue(uint64_t value, uint32_t width) {
   uint32_t shift = 64 - 8 * width;
   return static_cast<int64_t>(value << shift) >> shift;
}

void append(std::vector<uint8_t>& out, uint32_t width, uint64_t value) {
   size_t at = out.size();
   out.resize(at + width);
   rvx::storeLittleEndian(out.data() + at, width, value);
}

void checkWidth(uint32_t width) {
   if (width != 1 && width != 2 && width != 4 && width != 8) throw std::invalid_argument("value width must be 1, 2, 4 or 8");
}

void checkPage(uint32_t valuesPerPage) {
   if (valuesPerPage == 0 || valuesPerPage % 32 || valuesPerPage >= 65536)
      throw std::invalid_argument("values per page must be a positive multiple of 32 below 65536");
}

// Bits for fields from 0 to largest: 5 needs 3. A largest of 0 still gets 1 bit, so that no page
// is packed with zero-width fields.
uint32_t bitsFor(uint64_t largest) {
   uint32_t bits = std::max<uint32_t>(1, static_cast<uint32_t>(std::bit_width(largest)));
   if (bits > 24) throw std::invalid_argument("the values span more than 24 bits");
   return bits;
}

// The 24 bytes 8 + 8 + 4 + 2 + 1 + 1; callers count on this sum when they compute dataOffset, so a
// new field here changes their constants too. size is the unencoded byte count, and size / width
// is the number of values, which separates the last page's values from its padding.
std::vector<uint8_t> encodedHeader(uint64_t size, uint64_t dataOffset, uint32_t valuesPerPage, uint32_t bits, uint32_t width) {
   std::vector<uint8_t> out;
   append(out, 8, size);
   append(out, 8, dataOffset);
   append(out, 4, valuesPerPage);
   append(out, 2, 0);
   append(out, 1, bits);
   append(out, 1, width);
   return out;
}

// Grows out before packing, as packFields() writes through a bare pointer.
void appendPacked(std::vector<uint8_t>& out, uint32_t bits, const std::vector<uint32_t>& fields) {
   size_t at = out.size();
   out.resize(at + rvx::packedBytes(bits, fields.size()));
   rvx::packFields(bits, fields.size(), fields.data(), out.data() + at);
}

}

uint64_t nullMarker(uint32_t width) { return 1ull << (8 * width - 1); }

std::vector<uint8_t> encodePlain(const std::vector<uint64_t>& values, uint32_t width) {
   checkWidth(width);
   std::vector<uint8_t> out;
   for (uint64_t value : values) append(out, width, value);
   return out;
}

// Stores each value as its distance from the signed minimum. With width 1, the values -3 and 5 are
// 0xFD and 0x05: the reference is 0xFD, the distances are 0 and 8, and the fields take 4 bits.
std::vector<uint8_t> encodeFrameOfReference(const std::vector<uint64_t>& values, uint32_t width, uint32_t valuesPerPage) {
   checkWidth(width);
   checkPage(valuesPerPage);
   uint64_t reference = values.empty() ? 0 : values[0] & mask(width);
   for (uint64_t value : values)
      if (signedValue(value, width) < signedValue(reference, width)) reference = value & mask(width);
   uint64_t largest = 0;
   for (uint64_t value : values) largest = std::max(largest, (value - reference) & mask(width));
   uint32_t bits = bitsFor(largest);
   std::vector<uint8_t> out = encodedHeader(values.size() * width, 24 + width, valuesPerPage, bits, width);
   append(out, width, reference);
   for (size_t page = 0; page < values.size(); page += valuesPerPage) {
      // A page is always packed at full length, so a short last page ends in zero fields.
      std::vector<uint32_t> fields(valuesPerPage, 0);
      for (size_t k = 0; k < valuesPerPage && page + k < values.size(); ++k)
         fields[k] = static_cast<uint32_t>((values[page + k] - reference) & mask(width));
      appendPacked(out, bits, fields);
   }
   return out;
}

// Stores each page's first value whole and then, for each later one, its step from the value
// before, less the smallest step. For 10, 13, 14, 20 the steps are 3, 1 and 6, the reference is 1
// and the excesses are 2, 0 and 5, in 3 bits.
std::vector<uint8_t> encodeDelta(const std::vector<uint64_t>& values, uint32_t width, uint32_t valuesPerPage) {
   checkWidth(width);
   checkPage(valuesPerPage);
   // The reference is the smallest step inside a page, so that every stored excess is not negative.
   bool any = false;
   int64_t reference = 0;
   for (size_t i = 1; i < values.size(); ++i) {
      // The step into a page's first value is never stored, so it must neither lower the reference
      // nor, in the loop further down, widen the fields.
      if (i % valuesPerPage == 0) continue;
      int64_t step = signedValue(values[i] - values[i - 1], width);
      if (!any || step < reference) reference = step;
      any = true;
   }
   // Only for i that do not start a page: the reference is no lower bound for the steps between
   // pages, and i = 0 has no value before it.
   auto excess = [&](size_t i) { return (values[i] - values[i - 1] - static_cast<uint64_t>(reference)) & mask(width); };
   uint64_t largest = 0;
   for (size_t i = 1; i < values.size(); ++i)
      if (i % valuesPerPage) largest = std::max(largest, excess(i));
   uint32_t bits = bitsFor(largest);
   std::vector<uint8_t> out = encodedHeader(values.size() * width, 24 + width, valuesPerPage, bits, width);
   append(out, width, static_cast<uint64_t>(reference));
   for (size_t page = 0; page < values.size(); page += valuesPerPage) {
      append(out, width, values[page]);
      std::vector<uint32_t> fields(valuesPerPage, 0);
      // The first field carries nothing: the page's first value is stored whole.
      fields[0] = 0xDEADBEEF;
      for (size_t k = 1; k < valuesPerPage && page + k < values.size(); ++k) fields[k] = static_cast<uint32_t>(excess(page + k));
      appendPacked(out, bits, fields);
   }
   return out;
}

// Keeps just a base and a step, taken from the first two values; value i is base + i * step, cut
// to the width. One value gives step 0, and an empty column gives 0 for both.
std::vector<uint8_t> encodeAffine(const std::vector<uint64_t>& values, uint32_t width) {
   checkWidth(width);
   uint64_t base = values.empty() ? 0 : values[0];
   uint64_t step = values.size() > 1 ? values[1] - values[0] : 0;
   for (size_t i = 0; i < values.size(); ++i)
      if (((base + i * step) & mask(width)) != (values[i] & mask(width))) throw std::invalid_argument("the values are not affine");
   // The data offset 40 is the 24-byte header plus the two 8-byte numbers; there are no pages and
   // no packed fields, hence the zeros.
   std::vector<uint8_t> out = encodedHeader(values.size() * width, 40, 0, 0, width);
   append(out, 8, base & mask(width));
   append(out, 8, step & mask(width));
   return out;
}

std::vector<uint8_t> encodeRunLength(const std::vector<uint64_t>& values, uint32_t width, uint32_t runWidth) {
   checkWidth(width);
   checkWidth(runWidth);
   std::vector<uint8_t> out;
   append(out, 8, values.size() * width);
   append(out, 1, runWidth);
   append(out, 1, width);
   // The count is stored less one, so a one-byte count covers runs of up to 256 values. The loop's
   // end - i <= longest allows just that: 300 equal values become two records with the counts 255
   // and 43.
   uint64_t longest = mask(runWidth);
   for (size_t i = 0; i < values.size();) {
      size_t end = i + 1;
      while (end < values.size() && (values[end] & mask(width)) == (values[i] & mask(width)) && end - i <= longest) ++end;
      append(out, runWidth, end - i - 1);
      append(out, width, values[i]);
      i = end;
   }
   return out;
}

std::vector<uint8_t> encodeDictionary(const std::vector<uint64_t>& values, uint32_t width, uint32_t valuesPerPage) {
   checkWidth(width);
   checkPage(valuesPerPage);
   // Codes are given in order of first appearance, so a value's code is its index in entries. The
   // map compares masked values, and the lookup further down must mask in the same way to find
   // them.
   std::map<uint64_t, uint32_t> codes;
   std::vector<uint64_t> entries;
   for (uint64_t value : values)
      if (codes.emplace(value & mask(width), static_cast<uint32_t>(entries.size())).second) entries.push_back(value & mask(width));
   uint32_t bits = bitsFor(entries.empty() ? 0 : entries.size() - 1);
   // The table has a slot for every number the fields can hold, not just for the codes in use.
   // Five distinct values have 4 as their largest code, so 3 bits and 8 slots, the last three
   // zero. The data offset counts these slots after the header and the 8-byte entry count.
   uint64_t slots = 1ull << bits;
   std::vector<uint8_t> out = encodedHeader(values.size() * width, 32 + slots * width, valuesPerPage, bits, width);
   append(out, 8, entries.size());
   for (uint64_t slot = 0; slot < slots; ++slot) append(out, width, slot < entries.size() ? entries[slot] : 0);
   for (size_t page = 0; page < values.size(); page += valuesPerPage) {
      std::vector<uint32_t> fields(valuesPerPage, 0);
      for (size_t k = 0; k < valuesPerPage && page + k < values.size(); ++k) fields[k] = codes.at(values[page + k] & mask(width));
      appendPacked(out, bits, fields);
   }
   return out;
}

std::vector<uint8_t> encodeColumn(const std::vector<uint64_t>& values, uint32_t width, const std::string& encoding) {
   if (encoding == "none") return encodePlain(values, width);
   if (encoding == "for") return encodeFrameOfReference(values, width, 1024);
   if (encoding == "delta") return encodeDelta(values, width, 1024);
   if (encoding == "affine") return encodeAffine(values, width);
   if (encoding == "rle") return encodeRunLength(values, width, 1);
   if (encoding == "dict") return encodeDictionary(values, width, 1024);
   throw std::invalid_argument("unknown encoding " + encoding);
}

// Equal values share one entry. A token counts entries behind the reserved one: with size 4,
// "aaaa", "bbbb", "aaaa" give 12 bytes and the tokens 0, 1, 0, and token t starts at byte (t + 1)
// * size.
Heap fixedHeap(const std::vector<std::string>& values, uint64_t size) {
   if (size == 0) throw std::invalid_argument("a fixed-width heap needs a size");
   Heap heap;
   heap.bytes.assign(size, 0);
   std::map<std::string, uint64_t> tokens;
   for (const std::string& value : values) {
      if (value.size() != size) throw std::invalid_argument("a value of a fixed-width heap has another size");
      auto [entry, added] = tokens.emplace(value, tokens.size());
      if (added) heap.bytes.insert(heap.bytes.end(), value.begin(), value.end());
      heap.tokens.push_back(entry->second);
   }
   return heap;
}

// A token is the byte offset of its entry's length prefix. With a one-byte prefix, "ab", "c", "ab"
// give the tokens 0, 3, 0 in a heap of 5 bytes.
Heap variableHeap(const std::vector<std::string>& values, uint64_t size) {
   Heap heap;
   uint32_t prefix = rvx::ValueHeap::prefixWidthFor(size);
   std::map<std::string, uint64_t> tokens;
   for (const std::string& value : values) {
      if (value.size() > size || (prefix < 8 && value.size() > mask(prefix)))
         throw std::invalid_argument("a value is longer than its heap allows");
      auto [entry, added] = tokens.emplace(value, heap.bytes.size());
      if (added) {
         append(heap.bytes, prefix, value.size());
         heap.bytes.insert(heap.bytes.end(), value.begin(), value.end());
      }
      heap.tokens.push_back(entry->second);
   }
   return heap;
}

}
