// Builders of array values from data the engine already holds. An array value is the number of
// dimensions, per dimension its lower bound and length, one slot per element, a null bitmap
// and, for texts, the element bytes; slots of texts hold the end offset of their element from
// the value's first byte. The builders make no NULL elements.
#pragma once

#include "rts/types/Type.hpp"
#include "rts/runtime/common/OutputCallback.hpp"
#include "rts/types/RuntimeString.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norda {

class StringAllocator;
struct Collator;
struct RegexArguments;

// The type of an array whose elements are sorted and the collator its string elements follow (null: their
// bytes); generated code keeps one among its constants.
struct ArrayElementOrder {
   Type arrayType;
   const Collator* collator = nullptr;
};

// The target of a rescaling cast of numeric arrays and the places of the source's elements, a constant of the
// generated code.
struct NumericArrayRescale {
   Type targetType;
   int32_t fromScale = 0;
};

class ArrayRuntime {
   public:
   // One dimension with lower bound 1; no values give the empty array. 54000 when the value
   // would pass 4 GiB (its offsets have 32 bits).
   static std::string constructStringArray(const std::vector<std::string>& values);
   // As many dimensions as lengths, dimension k with lowerBounds[k] and lengths[k]; the values
   // in row-major order. XX000 when the lower bounds are fewer than the lengths or the lengths
   // do not multiply to the number of values.
   static std::vector<uint8_t> constructArray(const std::vector<int16_t>& values, const std::vector<int32_t>& lowerBounds,
      const std::vector<uint32_t>& lengths);

   // Writes the brace form through the sink, reserving its whole length once; the elements by the
   // text output of the element type (the tag before the array type's), in double quotes where
   // their text would not read back as itself.
   static void outputArray(StringAllocator& allocator, OutputCallback sink, void* state, const Type& arrayType, RuntimeString array);
   // The brace form as a string of the query's lifetime, for casts into the string types.
   static RuntimeString castToText(StringAllocator& allocator, const Type& arrayType, RuntimeString array);

   // Read the brace form of an array of smallint, integer, bigint, boolean, numeric, double precision,
   // date, time, timestamp, timestamptz, interval or text: 22P02 "invalid
   // array format" for text out of that form, the element input's own error for an element; the
   // length-0 text gives the length-0 value. Mask sets invalid and gives the length-0 value instead
   // of raising; KnownSafe is for texts known to be valid. A string element longer than the element
   // type's length is cut to it, as a cast cuts.
   static RuntimeString inputArray(StringAllocator& allocator, const Type& arrayType, RuntimeString text);
   static RuntimeString inputArrayMask(StringAllocator& allocator, const Type& arrayType, RuntimeString text, bool& invalid);
   static RuntimeString inputArrayKnownSafe(StringAllocator& allocator, const Type& arrayType, RuntimeString text);
   static RuntimeString inputArrayRaw(StringAllocator& allocator, const Type& arrayType, const char* bytes, uint32_t length);
   // The cast of a text to the array type: as inputArray, but the length-0 text is no array literal
   // (22P02 "malformed array literal"); '{}' is the empty array.
   static RuntimeString castTextToArray(StringAllocator& allocator, const Type& arrayType, RuntimeString text);
   // As inputArray, for a text stored in a column of the array type: a string element longer than the
   // element type's length is refused (22001) unless only blanks lie beyond, which are cut.
   static RuntimeString inputStoredArray(StringAllocator& allocator, const Type& arrayType, RuntimeString text);

   // The PostgreSQL binary array: big-endian dimension count, flags, element type OID, length and
   // lower bound per dimension, then every element as its byte count (-1 for NULL) and its own
   // binary form. Read into query memory: 22P03 for malformed bytes, 54000 beyond 10 dimensions,
   // 42804 for another element type, 22003 for a dimension ending past 2^31 - 1, 0A000 for an element
   // type without binary input. Written with flags 0 in one reservation.
   static RuntimeString inputPGBinaryArray(StringAllocator& allocator, const Type& arrayType, RuntimeString bytes);
   static RuntimeString inputPGBinaryArrayRaw(StringAllocator& allocator, const Type& arrayType, const char* bytes, uint32_t length);
   static void outputPGBinaryArray(StringAllocator& allocator, OutputCallback sink, void* state, const Type& arrayType, RuntimeString array);
   // The engine's binary form is the value's bytes: input checks their layout (22P03) and shares
   // them, the Raw form as bytes that live only as long as the caller's buffer.
   static RuntimeString inputBinaryArray(StringAllocator& allocator, const Type& arrayType, RuntimeString bytes);
   static RuntimeString inputBinaryArrayRaw(StringAllocator& allocator, const Type& arrayType, const char* bytes, uint32_t length);
   static void outputBinaryArray(StringAllocator& allocator, OutputCallback sink, void* state, const Type& arrayType, RuntimeString array);
   // Arrays have no lazy-binary columnar form: 42883 always.
   [[noreturn]] static RuntimeString inputHiveBinaryArray(StringAllocator& allocator, const Type& arrayType, RuntimeString bytes);
   [[noreturn]] static RuntimeString inputHiveBinaryArrayRaw(StringAllocator& allocator, const Type& arrayType, const char* bytes,
      uint32_t length);
   [[noreturn]] static void outputHiveBinaryArray(StringAllocator& allocator, OutputCallback sink, void* state, const Type& arrayType,
      RuntimeString array);
   // True for one dimension with lower bound 0 and no NULL element; first and end then bound its
   // slots. The length is not read.
   static bool qualifiesAsVector(const char* bytes, uint32_t length, uint32_t slotSize, const char*& first, const char*& end);

   // The element texts in storage order, unquoted, separated by the delimiter; NULL elements give
   // the NULL text, or are left out when it is empty.
   static RuntimeString arrayToString(StringAllocator& allocator, RuntimeString array, RuntimeString delimiter, RuntimeString nullText,
      const Type& arrayType);

   // The word an array of doubles, intervals or records enters a hash as, equal for arrays that compare equal: its
   // bytes hashed with every zero as 0.0, every NaN as one NaN, every interval as its length and every record as
   // StructRuntime::hashWordOfStruct reads it (-0.0 = 0.0, NaN = NaN and 1 day = 24 hours hold element by element);
   // 0 for the empty text, a NULL's. normaliseForHash rewrites the bytes so in place.
   static uint64_t hashWordOfArray(RuntimeString array, const Type& arrayType);
   static void normaliseForHash(char* bytes, uint32_t length, const Type& arrayType);

   // Negative, zero or positive as the first array sorts before, with or after the second: element by
   // element, a NULL element after every value, then by element count, dimension count and bounds.
   static int32_t compareArrays(RuntimeString left, RuntimeString right, const Type& arrayType);
   // compareArrays of two arrays of numerics, the left one's elements with leftScale places and the right one's
   // with rightScale: they compare by their values, as 1.5 and 1.50 are one.
   static int32_t compareNumericArrays(RuntimeString left, RuntimeString right, int32_t leftScale, int32_t rightScale, const Type& arrayType);
   // An array of numerics with fromScale places as the target numeric array type: each element brought to the
   // target's scale (rounded half away from zero where places are dropped), the rest of the value as it is; 22003
   // "numeric field overflow" for an element beyond the target's precision, or the Mask form's failed flag set.
   // The rescale is a NumericArrayRescale, by an untyped address as generated code holds its constants.
   static RuntimeString rescaleNumericArray(StringAllocator& allocator, const void* rescale, RuntimeString array);
   static RuntimeString rescaleNumericArrayMask(StringAllocator& allocator, const void* rescale, RuntimeString array, bool& failed);
   static RuntimeString rescaleNumericArrayKnownSafe(StringAllocator& allocator, const void* rescale, RuntimeString array);
   // The elements of a one-dimensional array in the order of compareArrays, stable; flags bit 0 sorts
   // descending, bit 1 puts NULL elements first. Other arrays are returned as they are.
   static RuntimeString sortArray(StringAllocator& allocator, RuntimeString array, const ArrayElementOrder& order, uint32_t flags);

   // The one-dimensional array (lower bound 1) of the texts, NULL where nulls says; the empty array for none.
   static RuntimeString buildTextArray(StringAllocator& allocator, const std::vector<std::string_view>& texts, const std::vector<bool>& nulls);
   // string_to_array: the text split at each occurrence of the delimiter, every character an element for
   // the NULL marker as delimiter, the whole text one for the empty delimiter; elements equal to the NULL
   // text (never for the NULL marker) are NULL. The empty text gives the empty array. The array type
   // is that of the result (an array of text).
   static RuntimeString stringToArray(StringAllocator& allocator, RuntimeString text, RuntimeString delimiter, RuntimeString nullText,
      const Type& arrayType);

   // regexp_match: the groups of the first match of the pattern (the whole match when it has none), NULL
   // for a group that took no part, the NULL marker when nothing matches. regexp_split_to_array: the pieces
   // between the matches, empty matches at either end or right after a match splitting nothing. Both read
   // the pattern and the flags of the block (22023 for "g").
   static RuntimeString regexpMatch(StringAllocator& allocator, RuntimeString value, const RegexArguments* arguments);
   static RuntimeString regexpSplitToArray(StringAllocator& allocator, RuntimeString value, const RegexArguments* arguments);

   // The dimension functions treat the empty array as having no dimensions (SQL NULL, reported
   // through isNull) and the length-0 value as having zero dimensions.
   // True only for the exact bytes of the empty array.
   static bool isEmpty(RuntimeString array);
   // The empty array: one dimension, lower bound 1, length 0 (12 bytes, inline).
   static RuntimeString getEmptyArrayRepresentation();
   // The same 12 bytes as a standard string, for the places that build array values outside a query.
   static std::string getEmptyArrayString();
   // The product of the dimension lengths: 0 for the empty array, 1 for the length-0 value.
   static uint64_t elementCount(RuntimeString array);
   static uint32_t ndims(RuntimeString array, bool& isNull);
   // "[lower bound:upper bound]" for every dimension, in query memory.
   static RuntimeString dims(StringAllocator& allocator, RuntimeString array, bool& isNull);
   // Of dimension 1 to ndims; NULL for any other dimension.
   static uint32_t length(RuntimeString array, uint32_t dimension, bool& isNull);
   static uint32_t lowerBound(RuntimeString array, uint32_t dimension, bool& isNull);
   static uint32_t upperBound(RuntimeString array, uint32_t dimension, bool& isNull);
   // One-dimensional arrays with one element added at the end or the front (the lower bound stays);
   // the element by address: slotSize bytes, or a RuntimeString for variable-size elements (slot
   // size 4). 42804 for an array of another number of dimensions.
   static RuntimeString appendElement(StringAllocator& allocator, RuntimeString array, bool isNull, bool isVariableSize,
      uint32_t slotSize, const void* element);
   static RuntimeString prependElement(StringAllocator& allocator, RuntimeString array, bool isNull, bool isVariableSize,
      uint32_t slotSize, const void* element);
   // The first array's elements, then the second's, under the first's lower bound; an empty
   // operand gives the other unchanged. Slot size 0 for variable-size elements. 42804 unless both
   // are one-dimensional, 54S01 when the lengths add up past 32 bits.
   static RuntimeString concat(StringAllocator& allocator, RuntimeString first, RuntimeString second, uint32_t slotSize);
   // The address of the element at one subscript per dimension, or null for a subscript out of
   // range, a wrong subscript count or a NULL element. For variable-size elements (slot size 4)
   // elementLength receives the element's byte count and the address is that of its bytes.
   static const void* accessArray(RuntimeString array, uint32_t slotSize, uint32_t subscriptCount, const int* subscripts,
      uint32_t* elementLength);

   // a[l1:u1][l2:u2]..., the bounds as (lower, upper) pairs in dimension order (boundCount counts
   // the values); dimensions beyond the pairs are taken whole, bounds past the array's are
   // clamped to them, and the result has lower bounds 1. A slice without elements gives the empty
   // array, one of every element of an array with lower bounds 1 the array itself; other slices
   // are new arrays in query memory. The slot size of fixed-size elements follows from the value's
   // length. XX000 for an odd bound count.
   static RuntimeString sliceArray(StringAllocator& allocator, RuntimeString array, uint32_t boundCount, const int* bounds, bool variableSize);
   // As inputArray, the array type being that of the PostgreSQL type OID and modifier, which may
   // name the element type or the array type.
   static RuntimeString arrayIn(StringAllocator& allocator, RuntimeString text, uint32_t typeOid, uint32_t typeModifier);

   // ARRAY_AGG. A group's state starts as the empty array (no row seen: the finish functions report
   // NULL), takes the values of its rows, or the elements of array values, in order, merges with
   // the partial state of another worker, and finishes into the one-dimensional array of them, in
   // its own buffer. States are changed in place while they have room and belong to one group of one
   // thread. The fixed-size family takes values by address (null for NULL) with their slot size,
   // the String family RuntimeStrings (the NULL marker for NULL). 54S01 "array overflow" for a state
   // of 4 GiB or more.
   static RuntimeString arrayAggBase(StringAllocator& allocator, const unsigned char* value, uint32_t slotSize);
   static RuntimeString arrayAggMergeValue(StringAllocator& allocator, RuntimeString state, const unsigned char* value,
      uint32_t slotSize);
   static RuntimeString arrayAggBaseArray(StringAllocator& allocator, RuntimeString array, uint32_t slotSize);
   static RuntimeString arrayAggMergeValueArray(StringAllocator& allocator, RuntimeString state, RuntimeString array,
      uint32_t slotSize);
   static RuntimeString arrayAggMerge(StringAllocator& allocator, RuntimeString first, RuntimeString second, uint32_t slotSize);
   static RuntimeString arrayAggFinish(RuntimeString state, uint32_t slotSize, bool& isNull);
   static RuntimeString arrayAggBaseString(StringAllocator& allocator, RuntimeString value);
   static RuntimeString arrayAggMergeValueString(StringAllocator& allocator, RuntimeString state, RuntimeString value);
   static RuntimeString arrayAggBaseStringArray(StringAllocator& allocator, RuntimeString array);
   static RuntimeString arrayAggMergeValueStringArray(StringAllocator& allocator, RuntimeString state, RuntimeString array);
   static RuntimeString arrayAggMergeString(StringAllocator& allocator, RuntimeString first, RuntimeString second);
   static RuntimeString arrayAggFinishString(RuntimeString state, bool& isNull);
   // A full state of either family holding the elements of a window frame's result, which stays as
   // it is; NULL for the empty array.
   static RuntimeString arrayAggReusePrevWindowFrame(StringAllocator& allocator, RuntimeString previous, bool& isNull);
};

}
