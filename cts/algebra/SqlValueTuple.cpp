// The compact row image and the tuple hash of tuples of constants.
#include "cts/algebra/SqlValue.hpp"

#include "cts/algebra/DoubleHashWord.hpp"
#include "cts/codegen/types/ArrayFunctionRules.hpp"
#include "rts/types/CompactLayout.hpp"
#include "infra/util/DateTimeRuntime.hpp"
#include "rts/runtime/value/ArrayRuntime.hpp"
#include "rts/runtime/locale/Collator.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/runtime/value/StructRuntime.hpp"
#include "rts/runtime/kernel/TupleHash.hpp"

#include <boost/container/small_vector.hpp>

#include <algorithm>

namespace norda {

namespace {

// The field's bytes in the row: the data, or the 32-bit length of a variable-size value.
char* storeField(char* destination, const SqlValue& value) {
   // The length is written as 4 bytes but the position moves on by this width, so the two have to
   // agree for variable-size types.
   unsigned width = getCompactWidth(value.getType());
   if (value.getType().getBasicType() == BasicType::Varlen) {
      auto length = static_cast<uint32_t>(value.getPayload().size());
      std::memcpy(destination, &length, 4);
   } else {
      data128_t data = value.getData();
      std::memcpy(destination, &data, width);
   }
   return destination + width;
}

// Counts by type and not by value: a nullable column owns a bitmap bit whether or not it is NULL
// here.
uint64_t nullableCount(const SqlValue* values, uint64_t count) {
   return std::count_if(values, values + count, [](const SqlValue& v) { return v.getType().isNullable(); });
}

}

SqlValue::CompactOrder SqlValue::getCompactOrder(const SqlValue* values, uint64_t count) {
   CompactOrder order;
   for (uint32_t i = 0; i < count; ++i) order.fields.push_back(i);
   std::sort(order.fields.begin(), order.fields.end(),
             [&](uint32_t a, uint32_t b) {
                Type typeA = values[a].getType(), typeB = values[b].getType();
                // The indexes go into the comparison as the last tie-break. std::sort is not
                // stable, so without them equal fields could change places and the layout would
                // not be fixed.
                return precedesInCompactRow(typeA, getCompactWidth(typeA), a, typeB, getCompactWidth(typeB), b);
             });
   // Sums only the widths of the non-nullable fields, which are present in every row. They come
   // first in the order, so nonNullableCount also marks where the nullable fields begin.
   for (uint32_t i = 0; i < count; ++i)
      if (!values[i].getType().isNullable()) {
         ++order.nonNullableCount;
         order.fixedSize += getCompactWidth(values[i].getType());
      }
   return order;
}

uint64_t SqlValue::getCompactSize(const SqlValue* values, uint64_t count) {
   // One bit per nullable column, rounded up to whole bytes: 8 columns take 1 byte, 9 take 2.
   uint64_t size = getCompactOrder(values, count).fixedSize + (nullableCount(values, count) + 7) / 8;
   for (uint64_t i = 0; i < count; ++i) {
      const SqlValue& value = values[i];
      if (value.isNull()) continue;
      // A nullable field takes its width only when it is not NULL. A single nullable string 'abc'
      // needs 1 bitmap byte, 4 for the length and 3 for the text, 8 in all; as NULL it needs just
      // the bitmap byte.
      if (value.getType().isNullable()) size += getCompactWidth(value.getType());
      if (value.getType().getBasicType() == BasicType::Varlen) size += value.getPayload().size();
   }
   return size;
}

// Must write exactly the parts that getCompactSize counts, since the buffer has that size:
// non-nullable fields, bitmap, present nullable fields, then the string bytes.
char* SqlValue::storeCompact(char* destination, const SqlValue* values, uint64_t count) {
   CompactOrder order = getCompactOrder(values, count);
   char* position = destination;
   for (uint32_t i = 0; i < order.nonNullableCount; ++i) position = storeField(position, values[order.fields[i]]);
   // The bitmap follows index order.
   uint64_t bitmapBytes = (nullableCount(values, count) + 7) / 8;
   // A row without columns may have no storage at all.
   if (bitmapBytes) std::memset(position, 0, bitmapBytes);
   // Counts nullable columns only, so it differs from the column index once a non-nullable column
   // has been passed. The tenth nullable column has bit 9, which is bit 1 of byte 1.
   uint64_t bit = 0;
   for (uint64_t i = 0; i < count; ++i) {
      if (!values[i].getType().isNullable()) continue;
      if (values[i].isNull()) position[bit / 8] = static_cast<char>(position[bit / 8] | (1 << (bit % 8)));
      ++bit;
   }
   position += bitmapBytes;
   // A NULL field leaves no gap, so the place of each later field depends on the bitmap.
   for (uint32_t i = order.nonNullableCount; i < order.fields.size(); ++i)
      if (!values[order.fields[i]].isNull()) position = storeField(position, values[order.fields[i]]);
   // The string bytes follow in the order of the fields, the same in which their lengths were
   // stored, and not in index order. A reader can then find each string by adding up the lengths
   // before it.
   for (uint32_t field : order.fields) {
      const SqlValue& value = values[field];
      if (value.isNull() || value.getType().getBasicType() != BasicType::Varlen) continue;
      std::memcpy(position, value.getPayload().data(), value.getPayload().size());
      position += value.getPayload().size();
   }
   return position;
}

namespace {

// The tuple with every string replaced by an integer holding its byte length.
boost::container::small_vector<SqlValue, 4> withStringLengths(const std::vector<SqlValue>& values) {
   boost::container::small_vector<SqlValue, 4> replaced;
   for (const SqlValue& value : values) {
      if (value.getType().getBasicType() != BasicType::Varlen) {
         replaced.push_back(value);
         continue;
      }
      Type lengthType(TypeTag::Integer, value.getType().isNullable());
      // A NULL string turns into a NULL integer, so the null bitmap stays the same as for the
      // original tuple.
      replaced.push_back(value.isNull() ? SqlValue::makeDefault(lengthType) : SqlValue::fromInteger(static_cast<int64_t>(value.getPayload().size()), lengthType));
   }
   return replaced;
}

}

uint64_t SqlValue::getCompactSizeSeparateStrings(const std::vector<SqlValue>& values) {
   auto replaced = withStringLengths(values);
   // The replaced tuple holds no strings, so this size covers only the lengths and the bitmap. The
   // text bytes are added from the original values.
   uint64_t size = getCompactSize(replaced.data(), replaced.size());
   for (const SqlValue& value : values)
      if (!value.isNull() && value.getType().getBasicType() == BasicType::Varlen) size += value.getPayload().size();
   return size;
}

char* SqlValue::storeCompactSeparateStrings(char* destination, const std::vector<SqlValue>& values) {
   auto replaced = withStringLengths(values);
   char* position = storeCompact(destination, replaced.data(), replaced.size());
   // The bytes are taken from the original values in index order, while storeCompact appends them
   // in field order. The two images of one tuple can therefore differ.
   for (const SqlValue& value : values) {
      if (value.isNull() || value.getType().getBasicType() != BasicType::Varlen) continue;
      std::memcpy(position, value.getPayload().data(), value.getPayload().size());
      position += value.getPayload().size();
   }
   return position;
}

// The values are sorted into groups by width, the narrow groups are packed into 64-bit words, and
// those words are hashed first. Strings are then chained onto that hash. Any change to the
// grouping or packing order changes the hash, which has to equal the one generated code computes.
uint64_t SqlValue::hashValues(const std::vector<SqlValue>& values, const std::vector<const Collator*>& collators) {
   boost::container::small_vector<uint8_t, 8> nullFlags, bytes;
   boost::container::small_vector<uint16_t, 4> halves;
   boost::container::small_vector<uint32_t, 4> words;
   boost::container::small_vector<uint64_t, 4> longWords;
   boost::container::small_vector<const SqlValue*, 4> plainStrings;
   boost::container::small_vector<std::pair<const SqlValue*, const Collator*>, 4> collatedStrings;
   for (size_t i = 0; i < values.size(); ++i) {
      const SqlValue& value = values[i];
      // The type decides whether there is a flag, so a value hashes differently as nullable and
      // non-nullable when the flag changes the packed words. The flag is also what tells a NULL
      // from a real zero.
      if (value.getType().isNullable()) nullFlags.push_back(value.isNull());
      // A NULL enters as its type's zero: the empty string for strings.
      data128_t data = value.isNull() ? data128_t{} : value.getData();
      // An interval by its length, as generated code hashes it.
      if (value.getType().getTag() == TypeTag::Interval) data = DateTimeRuntime::intervalLength(data);
      switch (value.getType().getBasicType()) {
         case BasicType::Void: longWords.push_back(0); break;
         case BasicType::Bool: bytes.push_back(static_cast<uint8_t>(data.low)); break;
         case BasicType::Int16: halves.push_back(static_cast<uint16_t>(data.low)); break;
         case BasicType::UInt32:
         case BasicType::Int32: words.push_back(static_cast<uint32_t>(data.low)); break;
         case BasicType::Double: longWords.push_back(value.isNull() ? 0 : hashWordOfDouble(value.getDoubleValue())); break;
         case BasicType::UInt64:
         case BasicType::Int64: longWords.push_back(data.low); break;
         case BasicType::Fixed128:
            longWords.push_back(data.low);
            longWords.push_back(data.high);
            break;
         case BasicType::Varlen: {
            // The list of collators may be shorter than the values; a value without an entry is
            // compared byte-wise.
            const Collator* collator = i < collators.size() ? collators[i] : nullptr;
            // Arrays and structs that compare by value enter as a single hash word, since equal
            // values need not have equal payload bytes.
            if (codegen::arrayrules::comparesByValue(value.getType())) {
               const RuntimeString payload = RuntimeString::view(value.getPayload().data(), static_cast<uint32_t>(value.getPayload().size()));
               longWords.push_back(value.isNull()                                  ? 0
                                      : value.getType().getTag() == TypeTag::Struct ? StructRuntime::hashWordOfStruct(payload, value.getType())
                                                                                    : ArrayRuntime::hashWordOfArray(payload, value.getType()));
            }
            else if (!collator || collator->strength == Collator::byteWiseStrength)
               plainStrings.push_back(&value);
            else
               collatedStrings.emplace_back(&value, collator);
            break;
         }
      }
   }
   // The first flag goes into the lowest bit, so the flags 1, 0, 1 give the byte 5. These bytes
   // join the group after all boolean values.
   for (size_t i = 0; i < nullFlags.size(); i += 8) {
      uint8_t packed = 0;
      for (size_t j = i; j < std::min(i + 8, nullFlags.size()); ++j) packed |= static_cast<uint8_t>(nullFlags[j] << (j - i));
      bytes.push_back(packed);
   }
   // Four bytes make a word, the first one lowest; a last, partly filled word has zeros on top.
   // The words land behind the 32-bit values, and the 16-bit pairs behind them.
   for (size_t i = 0; i < bytes.size(); i += 4) {
      uint32_t packed = 0;
      for (size_t j = i; j < std::min(i + 4, bytes.size()); ++j) packed |= uint32_t{bytes[j]} << (8 * (j - i));
      words.push_back(packed);
   }
   for (size_t i = 0; i < halves.size(); i += 2) words.push_back(halves[i] | (i + 1 < halves.size() ? uint32_t{halves[i + 1]} << 16 : 0));
   // A lone nullable integer 7 gives the words 7 and 0 (its flag byte) and so the long word 7. As
   // NULL it gives 0 and 1, which is 4294967296, and as a plain zero it gives 0.
   for (size_t i = 0; i < words.size(); i += 2) longWords.push_back(words[i] | (i + 1 < words.size() ? uint64_t{words[i + 1]} << 32 : 0));
   uint64_t h = TupleHash::ofWords(longWords.data(), longWords.size());
   // Byte-wise strings come before the collated ones, whatever their column order. A NULL here
   // leaves h unchanged, while a NULL collated string is hashed as the empty string; in both cases
   // the null flag is already part of h.
   for (const SqlValue* value : plainStrings)
      if (!value->isNull()) h = RuntimeFunctions::hash64crc(value->getPayload().data(), value->getPayload().size(), h);
   for (auto [value, collator] : collatedStrings)
      h = StringRuntime::hashStringWithCollation(value->isNull() ? RuntimeString() : value->getRuntimeString(), h, collator);
   return TupleHash::finish(h);
}

}
