// The byte-string behaviour of the extract engine's type objects, the datatype classes, the "usr"
// family of raw byte strings and the process-wide cache that interns every type object by name.
#include "rts/rvx/data/UsrType.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Spinlock.hpp"
#include "rts/rvx/data/Collation.hpp"
#include "rts/rvx/data/EncodedHeader.hpp"
#include "rts/rvx/data/TypeFactory.hpp"
#include "rts/rvx/data/TypedValue.hpp"
#include "rts/rvx/data/ValueHeap.hpp"

#include <cctype>
#include <cstring>
#include <istream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <typeinfo>
#include <unordered_map>

namespace norda::rvx {

namespace {

// A decimal number after leading blanks, or nothing when the text holds none or it does not fit.
template <typename T>
std::optional<T> readNumber(const PropertyMap& properties, const char16_t* name) {
   const std::u16string* text = findProperty(properties, name);
   if (!text) return std::nullopt;
   // Every unit up to the space counts as blank, control characters included.
   size_t i = 0;
   while (i < text->size() && (*text)[i] <= u' ') ++i;
   bool negative = false;
   // A sign is accepted for signed types only; for an unsigned one "-5" stops at the next check
   // and yields nothing.
   if (std::numeric_limits<T>::is_signed && i < text->size() && ((*text)[i] == u'-' || (*text)[i] == u'+'))
      negative = (*text)[i++] == u'-';
   if (i == text->size() || (*text)[i] < u'0' || (*text)[i] > u'9') return std::nullopt;
   using Wide = std::conditional_t<std::numeric_limits<T>::is_signed, int64_t, uint64_t>;
   // Digits gather in 64 bits whatever T is, and the limit of T is enforced digit by digit.
   Wide value = 0;
   for (; i < text->size() && (*text)[i] >= u'0' && (*text)[i] <= u'9'; ++i) {
      Wide digit = (*text)[i] - u'0';
      // Tests before multiplying, so value itself cannot overflow. For int32_t and value
      // 214748364, the digit 7 passes because (2147483647 - 7) / 10 is 214748364, while 8 gives
      // 214748363 and is refused.
      if (value > (std::numeric_limits<T>::max() - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
   }
   return static_cast<T>(negative ? -value : value);
}

// The fallback stands in for an absent property only; one that is present but empty is returned
// empty.
std::u16string propertyOr(const PropertyMap& properties, const char16_t* name, const char16_t* otherwise) {
   const std::u16string* value = findProperty(properties, name);
   return value ? *value : std::u16string(otherwise);
}

// Null stands for a type without a collation property.
const collation* collationOf(const PropertyMap& properties) {
   const std::u16string* name = findProperty(properties, u"collation");
   return name ? collation::resolve(*name) : nullptr;
}

bool isTrue(const PropertyMap& properties) {
   const std::u16string* value = findProperty(properties, u"fixed");
   // The match is exact, so "TRUE" or "1" leaves the type of variable length.
   return value && *value == u"true";
}

// The widths in which a column can hold heap tokens. For others store writes nothing and fetch
// gives the null value.
bool isTokenWidth(uint64_t width) {
   return width == 1 || width == 2 || width == 4 || width == 8;
}

// The type cache: every type object of the process, by name. Names come from files, so the map is
// ordered (no hash a file could flood) and bounded.
struct TypeCache {
   static constexpr size_t limit = 65536;
   // Guards types; instance holds it from the lookup to the insertion.
   Spinlock lock;
   // The map owns the type objects through pointers, so an address handed out stays good while the
   // map grows.
   std::map<std::u16string, std::unique_ptr<usrtype>> types;
};

TypeCache& typeCache() {
   static TypeCache cache;
   return cache;
}

}

// The largest length that the smallest fitting length field of 1, 2 or 4 bytes can express; beyond
// that, the size itself. Size 10 gives 255 and size 256 gives 65535.
uint64_t storageLimit(uint64_t size) {
   if (size < 256) return 255;
   if (size < 65536) return 65535;
   if (size < 4294967296ull) return 4294967295ull;
   return size;
}

usrtype::usrtype(const PropertyMap& map) : usrtype(map, 1) {}

// A number that is absent and one that cannot be read end the same way: size 0, precision and
// scale -1.
usrtype::usrtype(const PropertyMap& map, int32_t width)
   : properties(map), type(propertyOr(map, u"type", u"blob")), datatype(propertyOr(map, u"datatype", u"usr")),
     size(readNumber<uint64_t>(map, u"size").value_or(0)), fixed(isTrue(map)),
     precision(readNumber<int64_t>(map, u"precision").value_or(-1)), scale(readNumber<int32_t>(map, u"scale").value_or(-1)),
     collation(collationOf(map)), width(width) {}

usrtype::usrtype(int32_t width)
   : type(u"blob"), datatype(u"usr"), size(0), fixed(false), precision(-1), scale(-1), collation(nullptr), width(width) {}

usrtype::~usrtype() = default;

bool usrtype::read_null(std::istream& in) {
   int c;
   do {
      c = in.get();
      // End of input counts as null, but the failed get leaves failbit set, so parse still reports
      // blank text as an error.
      if (!in) return true;
   } while (std::isspace(c));
   if (c == 'n' || c == 'N') {
      // The three characters after the n are consumed without being compared.
      for (int i = 0; i < 3 && in.get() != std::char_traits<char>::eof(); ++i) {
      }
      // Only the end of the word may have been reached, not a failure to report.
      if (in.eof()) in.clear(std::ios::eofbit);
      return true;
   }
   // Puts the first character that is not blank back, so read can look for its opening quote.
   in.unget();
   return false;
}

std::ostream& usrtype::write_null(std::ostream& os) {
   return os << "NULL";
}

// Returns true on failure. The range runs from begin up to but not including end, and text after
// the closing quote is not looked at.
bool usrtype::parse(typed_value& out, uint32_t begin, uint32_t end, const char* text) const {
   std::istringstream in(std::string(text + begin, end - begin));
   read(in, out);
   return in.fail() || in.bad();
}

std::istream& usrtype::read(std::istream& in, typed_value& out) const {
   if (read_null(in)) {
      null_value(out);
      return in;
   }
   // Text without an opening quote becomes the null value with the character put back; the stream
   // is not marked as failed.
   if (in.get() != '\'') {
      in.unget();
      null_value(out);
      return in;
   }
   std::string bytes;
   bool escape = false;
   for (;;) {
      int c = in.get();
      // When the input ends before the closing quote, the failed get leaves failbit set. The bytes
      // read so far are still assigned, so a caller has to check the stream and not the value.
      if (!in) break;
      // Undoes the escapes of write. Any other character after a backslash stands for itself,
      // which covers the quote and the backslash.
      if (escape) {
         switch (c) {
            case '0': c = 0x00; break;
            case 'n': c = 0x0A; break;
            case 'r': c = 0x0D; break;
            case 't': c = 0x09; break;
            default: break;
         }
         bytes += static_cast<char>(c);
         escape = false;
      } else if (c == '\\') {
         escape = true;
      } else if (c == '\'') {
         break;
      } else {
         bytes += static_cast<char>(c);
      }
   }
   // Must copy, since bytes dies with this call. Two quotes with nothing between them give an
   // empty string, not the null value.
   out.assign(this, bytes.data(), bytes.size(), false);
   return in;
}

std::ostream& usrtype::write(std::ostream& os, const typed_value& value) const {
   if (value.isNull()) return write_null(os);
   os << '\'';
   for (uint64_t i = 0; i < value.length; ++i) {
      char c = static_cast<char>(value.data[i]);
      // Escaping the quote and the backslash is what lets read find the true end of the text; the
      // other escapes keep control bytes visible. The bytes 61 00 27 come out as 'a\0\''.
      switch (c) {
         case 0x00: os << "\\0"; break;
         case 0x09: os << "\\t"; break;
         case 0x0A: os << "\\n"; break;
         case 0x0D: os << "\\r"; break;
         case '\'': os << "\\'"; break;
         case '\\': os << "\\\\"; break;
         default: os << c; break;
      }
   }
   return os << '\'';
}

bool usrtype::accepts(const typed_value& value) const {
   // The dynamic classes must be identical; a value of a derived type is refused and goes through
   // text in convert.
   if (!value.type || typeid(*value.type) != typeid(*this)) return false;
   if (value.isNull()) return true;
   if (fixed) return value.length == size;
   // A variable-length type is checked against its storage limit, not its declared size: with size
   // 10, 200 bytes pass and 256 do not.
   return value.length <= storageLimit(size);
}

typed_value& usrtype::convert(typed_value& out, const typed_value& value) const {
   // The short way keeps the value's own type object in out, and borrows where value borrows.
   if (accepts(value)) return out.assign(value);
   std::ostringstream text;
   if (value.type) value.type->write(text, value);
   std::string written = text.str();
   // read takes unquoted text for null, so a number written as 42 becomes '42' first. A null value
   // stays unquoted so that its NULL is recognised.
   if (!value.isNull() && !written.empty() && written[0] != '\'') written = "'" + written + "'";
   std::istringstream in(written);
   read(in, out);
   return out;
}

void usrtype::hash_column(uint32_t count, output_column out, input_column in, const uint32_t* selection) const {
   // One scratch value serves all rows, which saves building a value for each.
   typed_value scratch(this);
   forEachRow(count, selection, [&](uint32_t row) {
      fetch(in, row, scratch);
      uint32_t h = hash(scratch);
      // The row is widened before the multiplication: row 1073741824 times 4 would wrap to 0 in 32
      // bits. The copy works at any alignment of the output.
      std::memcpy(out.data + uint64_t(row) * 4, &h, 4);
   });
}

uint32_t usrtype::hash(const typed_value& value) const {
   // The null value has no bytes to read, so it gets a fixed hash; an empty string goes through
   // the hash function instead.
   if (!value.data) return 0xFFFFFFFFu;
   return lookup2_hash(value.data, static_cast<uint32_t>(value.length), 0xDEADBEEFu);
}

void usrtype::compare_column(uint32_t count, output_column out, input_column a, input_column b,
   const uint32_t* selection) const {
   typed_value left(this), right(this);
   forEachRow(count, selection, [&](uint32_t row) {
      fetch(a, row, left);
      fetch(b, row, right);
      // One signed byte per row: -1 is stored as 0xFF. Results of compare must fit in 8 bits, or
      // the narrowing would change their sign or make them 0.
      out.data[row] = static_cast<uint8_t>(static_cast<int8_t>(compare(left, right)));
   });
}

int32_t usrtype::compare(const typed_value& a, const typed_value& b) const {
   // Nulls are equal to each other and sort before everything else. The pointers are tested
   // directly because isNull calls compare and would recurse without end.
   if (!a.data) return b.data ? -1 : 0;
   if (!b.data) return 1;
   uint64_t shorter = std::min(a.length, b.length);
   if (shorter) {
      int c = std::memcmp(a.data, b.data, shorter);
      // memcmp promises only a sign, so its result is reduced to -1 or 1; a raw 256 would turn
      // into 0 in compare_column.
      if (c) return c < 0 ? -1 : 1;
   }
   if (a.length == b.length) return 0;
   // With a common prefix the shorter string comes first, so "ab" sorts before "abc".
   return a.length < b.length ? -1 : 1;
}

void usrtype::store(output_column out, uint64_t row, const typed_value& value) const {
   if (!isTokenWidth(out.width)) return;
   if (!out.heap) brokenContract("usrtype::store");
   // The column holds a token for the heap's copy of the value, not the bytes. With width 4, row 3
   // lies at byte 12.
   storeLittleEndian(out.data + row * out.width, static_cast<uint32_t>(out.width), out.heap->GetToken(value));
}

void usrtype::fetch(input_column in, uint64_t row, typed_value& out) const {
   // Unlike store, a column without a heap is no error here: each of its rows reads as null.
   if (!isTokenWidth(in.width) || !in.heap) {
      null_value(out);
      return;
   }
   in.heap->ReadValue(loadLittleEndian(in.data + row * in.width, static_cast<uint32_t>(in.width)), out);
}

typed_value& usrtype::null_value(typed_value& out) const {
   // Assigning a null pointer also frees the bytes that out owned, so a reused value keeps nothing
   // of its last row.
   return out.assign(this, nullptr, 0, true);
}

std::unique_ptr<ValueHeap> usrtype::new_heap(std::shared_ptr<DataStream> stream) const {
   return std::make_unique<ValueHeap>(this, std::move(stream));
}

// Names match exactly, case included; an unknown one falls into the same class as "usr".
datatype_class usrtype::classify_datatype(const std::u16string& datatype) {
   static const std::unordered_map<std::u16string, datatype_class> classes{{u"index", datatype_class::index},
      {u"boolean", datatype_class::boolean}, {u"integer", datatype_class::integer}, {u"real", datatype_class::real},
      {u"date", datatype_class::date}, {u"datetime", datatype_class::datetime}, {u"duration", datatype_class::duration},
      {u"usr", datatype_class::other}, {u"spatial", datatype_class::spatial}};
   auto found = classes.find(datatype);
   return found == classes.end() ? datatype_class::other : found->second;
}

typefactory& usrtype::type_factory() {
   return familyTypeFactory();
}

const usrtype* usrtype::instance(const PropertyMap& properties) {
   // Named before the lock: naming errors leave the cache untouched.
   std::u16string name = type_factory().nametype(properties);
   TypeCache& cache = typeCache();
   // Held across lookup, creation and insertion, so two threads asking for the same name get one
   // object.
   std::lock_guard<Spinlock> held(cache.lock);
   auto found = cache.types.find(name);
   if (found != cache.types.end()) return found->second.get();
   // The limit stops new names only; types already in the cache are still found when it is full.
   if (cache.types.size() >= TypeCache::limit) {
      throw RuntimeException(makeSqlstate("54000"),
         LocalizedString("rts/rvx/data/UsrType", "too many distinct column types in extract files"));
   }
   std::unique_ptr<usrtype> created = type_factory().createtype(properties);
   // The cache keeps ownership and the caller gets a plain pointer. The name alone decides
   // identity: later properties that yield the same name get the object made from the first ones.
   // If creation throws, nothing is inserted.
   return (cache.types[name] = std::move(created)).get();
}

std::u16string usrtype::name_usr(const PropertyMap& properties) {
   const std::u16string* size = findProperty(properties, u"size");
   // The size goes in as written, not as a number, so "10" and "010" name two types.
   return size ? u"usr(" + *size + u")" : std::u16string(u"blob");
}

std::unique_ptr<usrtype> usrtype::create_usr(const PropertyMap& properties) {
   // Builds a fresh map instead of passing the properties on, so a collation or precision among
   // them has no effect. Without a size the type is the blob, with the largest 4-byte length as
   // its size.
   PropertyMap map{{u"type", name_usr(properties)}, {u"factory", u"usr"}, {u"datatype", u"usr"}, {u"fixed", u"false"},
      {u"size", propertyOr(properties, u"size", u"4294967295")}};
   return std::make_unique<usrtype>(map);
}

void usrtype::register_usr() {
   // Has to run before instance is asked for a "usr" type; until then nametype throws 40689 for
   // that family.
   type_factory().register_type(u"usr", &usrtype::name_usr, &usrtype::create_usr);
}

uint32_t lookup2_hash(const uint8_t* k, uint32_t length, uint32_t initial) {
   // Relies on unsigned arithmetic wrapping at 32 bits; the order of the steps is part of the hash
   // value.
   auto mix = [](uint32_t& a, uint32_t& b, uint32_t& c) {
      a -= b; a -= c; a ^= (c >> 13);
      b -= c; b -= a; b ^= (a << 8);
      c -= a; c -= b; c ^= (b >> 13);
      a -= b; a -= c; a ^= (c >> 12);
      b -= c; b -= a; b ^= (a << 16);
      c -= a; c -= b; c ^= (b >> 5);
      a -= b; a -= c; a ^= (c >> 3);
      b -= c; b -= a; b ^= (a << 10);
      c -= a; c -= b; c ^= (b >> 15);
   };
   auto word = [k](uint32_t at) {
      // Put together byte by byte, so the hash is the same at any alignment and on any byte order.
      return uint32_t(k[at]) | uint32_t(k[at + 1]) << 8 | uint32_t(k[at + 2]) << 16 | uint32_t(k[at + 3]) << 24;
   };
   uint32_t a = 0x9E3779B9u, b = 0x9E3779B9u, c = initial;
   uint32_t at = 0, left = length;
   for (; left >= 12; at += 12, left -= 12) {
      a += word(at);
      b += word(at + 4);
      c += word(at + 8);
      mix(a, b, c);
   }
   // The length goes in before the tail, so inputs that differ only in trailing zero bytes still
   // feed different values to the last mix.
   c += length;
   // The first byte of c is reserved for the length.
   switch (left) {
      // Each case adds its byte and falls through to those before it. With length 14 one block is
      // mixed, then at is 12 and left is 2: case 2 adds k[13] shifted by 8 and case 1 adds k[12].
      case 11: c += uint32_t(k[at + 10]) << 24; [[fallthrough]];
      case 10: c += uint32_t(k[at + 9]) << 16; [[fallthrough]];
      case 9: c += uint32_t(k[at + 8]) << 8; [[fallthrough]];
      case 8: b += uint32_t(k[at + 7]) << 24; [[fallthrough]];
      case 7: b += uint32_t(k[at + 6]) << 16; [[fallthrough]];
      case 6: b += uint32_t(k[at + 5]) << 8; [[fallthrough]];
      case 5: b += k[at + 4]; [[fallthrough]];
      case 4: a += uint32_t(k[at + 3]) << 24; [[fallthrough]];
      case 3: a += uint32_t(k[at + 2]) << 16; [[fallthrough]];
      case 2: a += uint32_t(k[at + 1]) << 8; [[fallthrough]];
      case 1: a += k[at]; break;
      default: break;
   }
   // Runs even when no tail is left, so the length is mixed in for empty input and whole blocks
   // too.
   mix(a, b, c);
   return c;
}

}
