// The operations of the fixed-width types, written once over the member's number and form, and the
// table of members they are instantiated for.
#include "rts/rvx/types/ScalarType.hpp"

#include "rts/rvx/data/TypedValue.hpp"
#include "rts/rvx/data/ValueHeap.hpp"
#include "rts/rvx/data/IntegerHash.hpp"
#include "rts/rvx/types/TextFields.hpp"

#include <cmath>
#include <cstring>
#include <istream>
#include <ostream>
#include <sstream>

namespace norda::rvx {

namespace {

// Copies the bytes because column data need not be aligned for T. The caller guarantees sizeof(T)
// readable bytes.
template <typename T>
T load(const uint8_t* bytes) {
   T number;
   std::memcpy(&number, bytes, sizeof(T));
   return number;
}

// Nulls are recognized and numbers hashed by their bits. A NaN is unequal even to itself as a
// number, so a real null could not be found with ==.
template <typename T>
auto bitsOf(T number) {
   if constexpr (sizeof(T) == 1) return std::bit_cast<uint8_t>(number);
   else if constexpr (sizeof(T) == 2) return std::bit_cast<uint16_t>(number);
   else if constexpr (sizeof(T) == 4) return std::bit_cast<uint32_t>(number);
   else return std::bit_cast<uint64_t>(number);
}

// A column whose elements are tokens into a heap with entries, rather than numbers.
bool isTokenColumn(const ValueHeap* heap) {
   // A heap without a stream does not count, and its column is read as plain numbers.
   return heap && heap->GetStream();
}

// The processor's truncating conversions: NaN and values outside the range give the most negative number.
int32_t truncateTo32(double x) {
   // Both bounds are exclusive because the fraction is cut off: -2147483648.5 still truncates to
   // -2147483648, which fits. A NaN fails both comparisons and so takes the same return.
   if (!(x > -2147483649.0 && x < 2147483648.0)) return std::numeric_limits<int32_t>::min();
   return static_cast<int32_t>(x);
}

int64_t truncateTo64(double x) {
   // Here the lower bound is inclusive, since no double lies between -2^63 - 1 and -2^63. The
   // upper bound 2^63 is itself the first double that does not fit.
   if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return std::numeric_limits<int64_t>::min();
   return static_cast<int64_t>(x);
}

}

// Returns true on failure, not on success, and then leaves a null in out, so out holds a value of
// this type either way. Form picks the field parser at compile time.
template <typename T, ScalarForm Form>
bool scalartype<T, Form>::parse(typed_value& out, uint32_t begin, uint32_t end, const char* text) const {
   TextFieldOptions options;
   T number{};
   bool failed;
   if constexpr (Form == ScalarForm::bit) {
      uint8_t flag;
      failed = parseBoolField(flag, begin, end, text, options);
      number = static_cast<T>(flag);
   } else if constexpr (Form == ScalarForm::tiny || Form == ScalarForm::uchr || Form == ScalarForm::integer) {
      failed = parseIntegerField<T>(number, begin, end, text, options);
   } else if constexpr (Form == ScalarForm::real) {
      failed = parseRealField(number, begin, end, text, options);
   } else if constexpr (Form == ScalarForm::date) {
      failed = parseDateField(number, begin, end, text, options);
   } else if constexpr (Form == ScalarForm::datetime) {
      failed = parseDateTimeField(number, begin, end, text, options);
   } else {
      // A duration field is one that both the time of day and the duration parser accept.
      int64_t timeOfDay;
      // The time of day is only a test and its result is dropped. The duration parser runs second,
      // and only if the first accepted the field, so number comes from it alone.
      failed = parseTimeField(timeOfDay, begin, end, text, options) || parseDurationField(number, begin, end, text, options);
   }
   if (failed) {
      null_value(out);
      return true;
   }
   out.assign(this, &number, W, false);
   return false;
}

// Reads one value in the form write produces. A failure shows in the stream's state, not in out,
// which is assigned even then, so callers must look at the stream.
template <typename T, ScalarForm Form>
std::istream& scalartype<T, Form>::read(std::istream& in, typed_value& out) const {
   if (read_null(in)) {
      null_value(out);
      return in;
   }
   T number{};
   if constexpr (Form == ScalarForm::tiny) {
      // Extracting straight into an 8-bit integer would take a single character, so "7" would
      // become 55. The wider number is then cut to its low byte: 200 becomes -56 and 300 becomes
      // 44.
      int32_t wide = 0;
      in >> wide;
      number = static_cast<T>(wide & 0xFF);
   } else if constexpr (Form == ScalarForm::uchr) {
      uint16_t wide = 0;
      in >> wide;
      number = static_cast<T>(wide & 0xFF);
   } else if constexpr (Form == ScalarForm::bit) {
      // get does not skip blanks, so the letter has to be the very next character.
      int c = in.get();
      if (c == 't' || c == 'T') {
         number = 1;
      } else if (c == 'f' || c == 'F') {
         number = 0;
      } else {
         // The foreign character goes back for whoever reads next; at the end of the stream there
         // is none to return. The value becomes null and the stream is marked as failed.
         if (c != std::char_traits<char>::eof()) in.unget();
         number = sentinel;
         in.setstate(std::ios::failbit);
      }
   } else if constexpr (Form == ScalarForm::integer || Form == ScalarForm::real) {
      in >> number;
   } else if constexpr (Form == ScalarForm::date) {
      readDate(in, number);
   } else if constexpr (Form == ScalarForm::datetime) {
      readDateTime(in, number);
   } else {
      readDuration(in, number);
   }
   out.assign(this, &number, W, false);
   return in;
}

template <typename T, ScalarForm Form>
std::ostream& scalartype<T, Form>::write(std::ostream& os, const typed_value& value) const {
   // A null comes in two shapes, no data at all or the sentinel number, and both are written
   // alike.
   if (!value.data || bitsOf(load<T>(value.data)) == sentinelBits()) return write_null(os);
   T number = load<T>(value.data);
   if constexpr (Form == ScalarForm::bit) {
      if (number == 0) return os << 'f';
      if (number == 1) return os << 't';
      // A stored byte other than 0 and 1 is shown as its number, a form that read does not take
      // back for this type.
      return os << static_cast<int>(number);
   } else if constexpr (Form == ScalarForm::tiny) {
      // Without the cast the stream would print a character: 65 would appear as A.
      return os << static_cast<int>(number);
   } else if constexpr (Form == ScalarForm::uchr) {
      return os << static_cast<unsigned>(number);
   } else if constexpr (Form == ScalarForm::integer || Form == ScalarForm::real) {
      return os << number;
   } else if constexpr (Form == ScalarForm::date) {
      return writeDate(os, number);
   } else if constexpr (Form == ScalarForm::datetime) {
      return writeDateTime(os, number);
   } else {
      return writeDuration(os, number);
   }
}

template <typename T, ScalarForm Form>
bool scalartype<T, Form>::accepts(const typed_value& value) const {
   // Identity of the type object decides, not equality of the properties.
   return value.type == this;
}

// Converts by way of text: the source type writes its value and this type reads it back. Nulls and
// values of this very type skip the detour. Text that is not used up gives null, except that
// integer members then try again through double.
template <typename T, ScalarForm Form>
typed_value& scalartype<T, Form>::convert(typed_value& out, const typed_value& value) const {
   if (value.isNull()) return null_value(out);
   if (value.type == this) return out.assign(value);
   std::ostringstream written;
   value.type->write(written, value);
   std::istringstream in(written.str());
   // A source type may write its text in quotes. The opening quote is taken off here, and the
   // closing one must follow the number, so '12' reads as 12.
   int first = in.get();
   bool quoted = first == '\'';
   if (!quoted && first != std::char_traits<char>::eof()) in.unget();
   read(in, out);
   // The extraction skips blanks and leaves next at 0 when nothing follows, so next holds the
   // first character the number did not use.
   char next = 0;
   in >> next;
   bool converted;
   if (quoted && !(next == '\'' && !in.eof())) {
      converted = false;
   } else {
      if (quoted) in >> next;
      // Only blanks (and the closing quote) followed the number.
      converted = in.eof();
   }
   if (!converted) null_value(out);
   constexpr bool isInteger = Form == ScalarForm::tiny || Form == ScalarForm::uchr || Form == ScalarForm::integer;
   if constexpr (isInteger) {
      // This lets 12.5 become an integer: reading stops at the point, the text counts as
      // unconverted, and the double 12.5 is truncated to 12. Integer and index sources keep their
      // null instead.
      auto numeric = [](const std::u16string& datatype) { return datatype == u"integer" || datatype == u"index"; };
      if (!converted && !numeric(value.type->datatype)) {
         auto [done, number] = convert_through_double(value);
         if (done) out.assign(this, &number, W, false);
      }
   }
   return out;
}

// The flag is false when the value has no double either, and the caller's null then stands. The
// double type never takes this path in its own convert, so the two cannot call each other
// endlessly.
template <typename T, ScalarForm Form>
std::pair<bool, T> scalartype<T, Form>::convert_through_double(const typed_value& v) const {
   typed_value d;
   builtin::instance(u"double")->convert(d, v);
   if (d.isNull()) return {false, T{}};
   double x = load<double>(d.data);
   // The 64-bit route keeps the upper half of the unsigned range: 4294967295.0 survives, where
   // truncateTo32 would give the most negative number. Only the low 32 bits are kept, so -1.0
   // becomes 4294967295.
   if constexpr (std::is_same_v<T, uint32_t>) {
      return {true, static_cast<T>(truncateTo64(x))};
   } else if constexpr (std::is_same_v<T, int64_t>) {
      return {true, truncateTo64(x)};
   } else if constexpr (std::is_same_v<T, uint64_t>) {
      constexpr double top = 9223372036854775808.0;
      // The signed conversion stops below 2^63, so that much is taken off first and put back as
      // the top bit. For 2^63 + 2048 the middle step yields 2048.
      if (x >= top) return {true, static_cast<uint64_t>(truncateTo64(x - top)) ^ (uint64_t(1) << 63)};
      return {true, static_cast<uint64_t>(truncateTo64(x))};
   } else {
      // Narrower members keep the low bits of the 32-bit result: 70000.0 becomes 4464 in a 16-bit
      // type.
      return {true, static_cast<T>(truncateTo32(x))};
   }
}

// The value must have data, which is read without a test. A null in sentinel form is hashed by its
// bits like a number.
template <typename T, ScalarForm Form>
uint32_t scalartype<T, Form>::hash(const typed_value& value) const {
   auto bits = bitsOf(load<T>(value.data));
   if constexpr (W <= 4) return wangHash32(bits);
   else return wangHash64To32(bits);
}

template <typename T, ScalarForm Form>
void scalartype<T, Form>::hash_column(uint32_t count, output_column out, input_column in, const uint32_t* selection) const {
   // Token columns are settled before the width check, because their elements are tokens and need
   // not be W bytes wide.
   if (isTokenColumn(in.heap)) {
      typed_value scratch(this);
      forEachRow(count, selection, [&](uint32_t row) {
         usrtype::fetch(in, row, scratch);
         uint32_t h = hash(scratch);
         std::memcpy(out.data + uint64_t(row) * 4, &h, 4);
      });
      return;
   }
   if (in.width != W) brokenContract("scalartype::hash_column");
   forEachRow(count, selection, [&](uint32_t row) {
      // Repeats the computation of hash on the raw column without building a typed_value. Both
      // must change together, or the same number would hash differently in a column and alone.
      auto bits = bitsOf(load<T>(in.data + uint64_t(row) * W));
      uint32_t h;
      if constexpr (W <= 4) h = wangHash32(bits);
      else h = wangHash64To32(bits);
      std::memcpy(out.data + uint64_t(row) * 4, &h, 4);
   });
}

namespace {

// The order of two numbers of a member that are present: nulls first, then by number.
template <typename Scalar>
int32_t compareNumbers(typename Scalar::Number a, typename Scalar::Number b) {
   // The null test comes before the number comparison, because a sentinel is an ordinary number or
   // a NaN to < and > and would land in the wrong place.
   bool aNull = bitsOf(a) == Scalar::sentinelBits(), bNull = bitsOf(b) == Scalar::sentinelBits();
   if (aNull) return bNull ? 0 : -1;
   if (bNull) return 1;
   if (a < b) return -1;
   // Reals: a NaN other than the null equals every number.
   if (a > b) return 1;
   return 0;
}

}

template <typename T, ScalarForm Form>
int32_t scalartype<T, Form>::compare(const typed_value& a, const typed_value& b) const {
   // Equal addresses mean equal values without a read, which also covers two values that both lack
   // data. After the next two tests both addresses can be loaded.
   if (a.data == b.data) return 0;
   if (!a.data) return -1;
   if (!b.data) return 1;
   return compareNumbers<scalartype>(load<T>(a.data), load<T>(b.data));
}

template <typename T, ScalarForm Form>
void scalartype<T, Form>::compare_column(uint32_t count, output_column out, input_column a, input_column b,
   const uint32_t* selection) const {
   bool aTokens = isTokenColumn(a.heap), bTokens = isTokenColumn(b.heap);
   // Only number columns must have width W, since their rows are addressed by it.
   if ((!aTokens && a.width != W) || (!bTokens && b.width != W)) brokenContract("scalartype::compare_column");
   if (!aTokens && !bTokens) {
      // A column compared with itself gives 0 in every row, without loading its numbers.
      bool same = a.data == b.data;
      forEachRow(count, selection, [&](uint32_t row) {
         uint64_t at = uint64_t(row) * W;
         int32_t c = same ? 0 : compareNumbers<scalartype>(load<T>(a.data + at), load<T>(b.data + at));
         // The result is a signed byte in an unsigned array: -1 is stored as 255, so readers must
         // take it back as int8_t.
         out.data[row] = static_cast<uint8_t>(static_cast<int8_t>(c));
      });
      return;
   }
   typed_value left(this), right(this);
   // One side may hold tokens and the other numbers, so each element is fetched according to its
   // own column and then compared as a typed_value.
   auto element = [this](const input_column& column, bool tokens, uint32_t row, typed_value& value) {
      if (tokens) usrtype::fetch(column, row, value);
      else value.assign(this, column.data + uint64_t(row) * W, W, true);
   };
   forEachRow(count, selection, [&](uint32_t row) {
      element(a, aTokens, row, left);
      element(b, bTokens, row, right);
      out.data[row] = static_cast<uint8_t>(static_cast<int8_t>(compare(left, right)));
   });
}

template <typename T, ScalarForm Form>
void scalartype<T, Form>::store(output_column out, uint64_t row, const typed_value& value) const {
   if (isTokenColumn(out.heap)) {
      usrtype::store(out, row, value);
      return;
   }
   // A number column has no other mark for a missing value, so absent data is stored as the
   // sentinel.
   if (!value.data) {
      std::memcpy(out.data + row * W, &sentinel, W);
      return;
   }
   // A shorter value would be read past its end.
   if (value.length < W) brokenContract("scalartype::store");
   // A longer value is cut to its first W bytes.
   std::memcpy(out.data + row * W, value.data, W);
}

template <typename T, ScalarForm Form>
void scalartype<T, Form>::fetch(input_column in, uint64_t row, typed_value& out) const {
   if (isTokenColumn(in.heap)) {
      usrtype::fetch(in, row, out);
      return;
   }
   // Rows are found by multiplying with W, so another width would pick up bytes of neighbouring
   // elements.
   if (in.width != W) brokenContract("scalartype::fetch");
   out.assign(this, in.data + row * W, W, false);
}

// The null made here has data, namely the sentinel with length W, so load and hash can read it
// like any number.
template <typename T, ScalarForm Form>
typed_value& scalartype<T, Form>::null_value(typed_value& out) const {
   return out.assign(this, &sentinel, W, true);
}

// Uses the double type's convert, so a double passes directly and any other type goes through its
// written text.
double as_double(const typed_value& value) {
   typed_value converted;
   builtin::instance(u"double")->convert(converted, value);
   if (!converted.data) brokenContract("as_double");
   return load<double>(converted.data);
}

// The members.
template class scalartype<int8_t, ScalarForm::bit>;
// The member definitions live in this source file, so other sources can link only the combinations
// listed here, and a new member needs its own line. Form keeps types with one number apart, as
// with the two over int8_t.
template class scalartype<int8_t, ScalarForm::tiny>;
template class scalartype<int16_t, ScalarForm::integer>;
template class scalartype<int32_t, ScalarForm::integer>;
template class scalartype<int64_t, ScalarForm::integer>;
template class scalartype<uint8_t, ScalarForm::uchr>;
template class scalartype<uint16_t, ScalarForm::integer>;
template class scalartype<uint32_t, ScalarForm::integer>;
template class scalartype<uint64_t, ScalarForm::integer>;
template class scalartype<float, ScalarForm::real>;
template class scalartype<double, ScalarForm::real>;
// Shares its number with the 32-bit index but reads and writes dates; datetime and duration differ
// from the 64-bit members in the same way.
template class scalartype<uint32_t, ScalarForm::date>;
template class scalartype<uint64_t, ScalarForm::datetime>;
template class scalartype<int64_t, ScalarForm::duration>;

}
