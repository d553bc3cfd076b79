// The serialized forms of spatial values: the metadata header and checksum, the simple form (big-endian counts
// and doubles) and the compressed form (fixed-point varints with delta-coded coordinate runs and bounds blobs),
// their readers and the in-place concatenation of compressed streams.
#include "spatial/SpatialSerializer.hpp"

#include "spatial/SerializedCoordinateCollection.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

korvane::pmr::memory_resource* orHeap(korvane::pmr::memory_resource* r) { return r ? r : korvane::pmr::new_delete_resource(); }

[[noreturn]] void corrupt(const char* message) { throw SpatialDeserializationException(message); }

// A read position over the caller's bytes.
struct Cursor {
   const uint8_t* p;
   uint64_t n;

   uint8_t u8() {
      if (n == 0) corrupt("Unexpected end of Spatial serialized stream");
      --n;
      return *p++;
   }
   uint16_t u16() {
      uint16_t v = u8();
      return static_cast<uint16_t>(v << 8 | u8());
   }
   uint32_t u32() {
      uint32_t v = 0;
      for (int i = 0; i < 4; ++i) v = v << 8 | u8();
      return v;
   }
   double f64() {
      uint64_t v = 0;
      for (int i = 0; i < 8; ++i) v = v << 8 | u8();
      return std::bit_cast<double>(v);
   }
   // At most ten bytes, the tenth carrying only the top bit: longer or wider varints are damage.
   uint64_t varint(uint64_t* byteCount = nullptr) {
      uint64_t value = 0, k = 0;
      uint8_t b;
      do {
         b = u8();
         if (k == 9 && b > 1) corrupt("Corrupt varint in Spatial serialized stream");
         value |= uint64_t{b & 0x7Fu} << (7 * k);
         ++k;
      } while (b & 0x80);
      if (byteCount) *byteCount = k;
      return value;
   }
   void skip(uint64_t count) {
      if (count > n) corrupt("Unexpected end of Spatial serialized stream");
      p += count;
      n -= count;
   }
};

void writeU8(SpatialByteVector& out, uint8_t v) { out.push_back(v); }
void writeU32(SpatialByteVector& out, uint32_t v) {
   for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
void writeF64(SpatialByteVector& out, double d) {
   uint64_t v = std::bit_cast<uint64_t>(d);
   for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
void writeU32At(SpatialByteVector& out, uint64_t offset, uint32_t v) {
   if (out.size() < offset + 4) out.resize(offset + 4);
   for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
uint64_t writeVarint(SpatialByteVector& out, uint64_t v) {
   uint64_t count = 0;
   while (true) {
      out.push_back(static_cast<uint8_t>((v & 0x7F) | (v >= 128 ? 0x80 : 0)));
      ++count;
      if (v < 128) return count;
      v >>= 7;
   }
}

// Reading a header.
SpatialMetadata readMetadata(const uint8_t* data, uint64_t size) {
   if (size < SpatialMetadata::SerializedSize()) corrupt("Spatial stream not large enough to hold metadata");
   Cursor c{data, size};
   uint16_t signature = c.u16();
   uint8_t format = c.u8();
   uint32_t checksum = c.u32();
   uint8_t kind = c.u8();
   uint8_t typeByte = c.u8();
   if (signature != SpatialMetadata::SpatialSignature()) corrupt("Not a Spatial stream");
   if (kind > 2) corrupt("Corrupt Spatial serialized stream");
   auto type = static_cast<SpatialType>(typeByte < 9 ? typeByte : 0);
   bool geometry = kind == 0 && type != 0;
   bool geography = kind == 1 && type != 0;
   return SpatialMetadata(static_cast<WhichSpatialSerializerEnum>(format & 0xF), format >> 4, type, geometry, geography, checksum);
}

void checkBody(const SpatialMetadata& m, const uint8_t* body, uint64_t length) {
   if (SpatialSerializer::Crc32(0, body, length) != m.GetChecksum())
      corrupt("Checksum embedded in stream does not match calculated checksum");
}

// Allocation of values: object and control block from the resource; the caller may still set the digits.
template <class T, class... Args>
std::shared_ptr<T> make(korvane::pmr::memory_resource* r, Args&&... args) {
   return korvane::allocate_shared_object<T>(r, std::forward<Args>(args)...);
}

template <class T>
using Vec = std::vector<T, korvane::pmr::polymorphic_allocator<T>>;

// What differs between the two families.
template <class C>
struct Family;

template <>
struct Family<GeographyCoordinate> : SpatialKinds<GeographyCoordinate> {
   static constexpr bool geography = true;
   static constexpr const char* shortLine = "LineStringGeography must have at least two coordinates";
   static constexpr const char* unknownInMixed = "Cannot have Unknown Spatial type within Geography";
   static constexpr const char* nestedInMixed = "Cannot have nested Mixed geography types or Multi within Mixed";
   static double first(const GeographyCoordinate& c) { return c.GetLatitude().Get(); }
   static double second(const GeographyCoordinate& c) { return c.GetLongitude().Get(); }
   static GeographyCoordinate make(double a, double b) { return GeographyCoordinate(Latitude(a), Longitude(b)); }
};

template <>
struct Family<GeometryCoordinate> : SpatialKinds<GeometryCoordinate> {
   static constexpr bool geography = false;
   static constexpr const char* shortLine = "LineStringGeometry must have at least two coordinates";
   static constexpr const char* unknownInMixed = "Cannot have Unknown Spatial type within Geometry";
   static constexpr const char* nestedInMixed = "Cannot have nested Mixed Geometry types or Multi types within Mixed";
   static double first(const GeometryCoordinate& c) { return c.GetX(); }
   static double second(const GeometryCoordinate& c) { return c.GetY(); }
   static GeometryCoordinate make(double a, double b) { return GeometryCoordinate(a, b); }
};

// Fixed-point values: round(x * 10^p), zigzag-mapped, as a varint.

constexpr std::array<double, 12> powersUp = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11};
constexpr std::array<double, 14> powersDown = {1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9, 1e-10, 1e-11, 1e-12, 1e-13};

double scaleForWriting(int p) {
   if (p >= 0 && p <= 11) return powersUp[p];
   if (p >= -13 && p < 0) return powersDown[-p];
   return std::pow(10.0, p);
}

// Decoding multiplies by the nearest double of 10^-p, never divides.
double scaleForReading(int p) {
   if (p >= 1 && p <= 13) return powersDown[p];
   if (p >= -11 && p <= 0) return powersUp[-p];
   return std::pow(10.0, -p);
}

int64_t toFixedPoint(double x, int8_t p) {
   // The form has no representation for values that are not finite (the coordinates of an empty point).
   if (!std::isfinite(x)) throw SpatialSerializationException("Unable to represent fixed-point value at the given precision");
   double magnitude = std::fabs(x);
   int digits = -1;
   for (int i = 0; i < 12; ++i)
      if (magnitude < powersUp[i]) {
         digits = i;
         break;
      }
   if (digits < 0) digits = static_cast<int>(std::ceil(std::log10(magnitude)));
   // At most 18 decimal digits in all, which always fit a signed 64-bit integer.
   if (digits + p > 18) throw SpatialSerializationException("Unable to represent fixed-point value at the given precision");
   return static_cast<int64_t>(std::round(x * scaleForWriting(p)));
}

double fromFixedPoint(int64_t n, int8_t p) { return static_cast<double>(n) * scaleForReading(p); }

uint64_t zigzag(int64_t n) { return (static_cast<uint64_t>(n) << 1) ^ static_cast<uint64_t>(n >> 63); }
int64_t unzigzag(uint64_t u) { return static_cast<int64_t>((u >> 1) ^ (~(u & 1) + 1)); }

double writeFixedPoint(SpatialByteVector& out, double x, int8_t p) {
   int64_t n = toFixedPoint(x, p);
   writeVarint(out, zigzag(n));
   return fromFixedPoint(n, p);
}

double readFixedPoint(Cursor& c, int8_t p) { return fromFixedPoint(unzigzag(c.varint()), p); }

// A pole latitude that rounding pushed just beyond pi/2 comes back as exactly pi/2.
double clampLatitude(int8_t p, double v) {
   constexpr double halfPi = 1.5707963267948966;
   if (std::fabs(v) <= halfPi) return v;
   double t = scaleForReading(p);
   if (std::fabs(v) < (t + t) + halfPi) return (v < 0 ? -1.0 : 1.0) * halfPi;
   return v;
}

// One run body: the count, the absolute first coordinate and the differences; a ring gets its closing copy.
template <class C>
void decodeRun(Cursor& in, bool ring, int8_t p, Vec<C>& out) {
   using F = Family<C>;
   uint64_t n = in.varint();
   if (n == 0) return;
   // Every coordinate takes at least two bytes; a count beyond that fails when the bytes run out.
   if (out.capacity() < n) out.reserve(std::min<uint64_t>(n, in.n / 2 + 1));
   double a = readFixedPoint(in, p);
   if constexpr (F::geography) a = clampLatitude(p, a);
   double b = readFixedPoint(in, p);
   out.push_back(F::make(a, b));
   for (uint64_t i = 1; i < n; ++i) {
      double d1 = readFixedPoint(in, p), d2 = readFixedPoint(in, p);
      const C& prev = out.back();
      C next;
      if constexpr (F::geography) {
         double lon = fromFixedPoint(toFixedPoint(F::second(prev) + d2, p), p);
         double lat = clampLatitude(p, F::first(prev) + d1);
         next = F::make(lat, lon);
      } else {
         next = F::make(fromFixedPoint(toFixedPoint(F::first(prev) + d1, p), p), fromFixedPoint(toFixedPoint(F::second(prev) + d2, p), p));
      }
      out.push_back(next);
   }
   if (ring) out.push_back(C(out.front()));
}

// The presented count (a ring's closing copy included) and the first coordinate of a run body.
template <class C>
uint64_t decodeRunHead(Cursor in, bool ring, int8_t p, C& first) {
   using F = Family<C>;
   uint64_t n = in.varint();
   if (n == 0) return 0;
   if (n > in.n / 2) corrupt("Unexpected end of Spatial serialized stream");
   double a = readFixedPoint(in, p);
   if constexpr (F::geography) a = clampLatitude(p, a);
   double b = readFixedPoint(in, p);
   first = F::make(a, b);
   return ring ? n + 1 : n;
}

// The compressed writer.

// The corners an element of a multi value records, when it is not empty and both are known.
template <class T, class C>
bool primitiveBounds(const T& element, C& min, C& max) {
   if (spatial_detail::PrimitiveEmpty(element)) return false;
   spatial_detail::PrimitiveCorners(element, min, max);
   return min.IsValid() && max.IsValid();
}

class CompressedWriter final : public SpatialOperation {
   public:
   CompressedWriter(SpatialByteVector& out, int8_t digits, bool withBounds, korvane::pmr::memory_resource* r)
      : out(out), digits(digits), withBounds(withBounds), pending(r) {}

   void ProcessPointGeometry(const PointGeometry& v) override { point(v); }
   void ProcessLineStringGeometry(const LineStringGeometry& v) override { line(v); }
   void ProcessPolygonGeometry(const PolygonGeometry& v) override { polygon(v); }
   void ProcessMultiPointGeometry(const MultiPointGeometry& v) override { multiPoint(v); }
   void ProcessMultiLineStringGeometry(const MultiLineStringGeometry& v) override { multi(v); }
   void ProcessMultiPolygonGeometry(const MultiPolygonGeometry& v) override { multi(v); }
   void ProcessMixedGeometry(const MixedGeometry& v) override { mixed<GeometryCoordinate>(v); }
   void ProcessPointGeography(const PointGeography& v) override { point(v); }
   void ProcessLineStringGeography(const LineStringGeography& v) override { line(v); }
   void ProcessPolygonGeography(const PolygonGeography& v) override { polygon(v); }
   void ProcessMultiPointGeography(const MultiPointGeography& v) override { multiPoint(v); }
   void ProcessMultiLineStringGeography(const MultiLineStringGeography& v) override { multi(v); }
   void ProcessMultiPolygonGeography(const MultiPolygonGeography& v) override { multi(v); }
   void ProcessMixedGeography(const MixedGeography& v) override { mixed<GeographyCoordinate>(v); }
   void ProcessUnknownSpatial(const UnknownSpatial&) override { flush(); }
   // An identifying value carries nothing to store: its stream ends after the digits byte.
   void ProcessIdentifyingSpatial(const IdentifyingSpatial&) override {}

   private:
   template <class C>
   void addBounds(bool known, const C& min, const C& max) {
      if (!withBounds || !known) return;
      SpatialByteVector blob(pending.get_allocator());
      blob.push_back(3);
      writeFixedPoint(blob, Family<C>::first(min), digits);
      writeFixedPoint(blob, Family<C>::second(min), digits);
      writeFixedPoint(blob, Family<C>::first(max) - Family<C>::first(min), digits);
      writeFixedPoint(blob, Family<C>::second(max) - Family<C>::second(min), digits);
      writeVarint(pending, blob.size());
      pending.insert(pending.end(), blob.begin(), blob.end());
   }
   template <class V>
   void valueBounds(const V& v) {
      typename V::Coordinate min, max;
      bool known = v.GetBounds(min, max);
      addBounds(known, min, max);
   }
   template <class T>
   void elementBounds(const T& element) {
      typename spatial_detail::PrimitiveTraits<T>::Coordinate min, max;
      bool known = primitiveBounds(element, min, max);
      addBounds(known, min, max);
   }
   void flush() {
      writeVarint(out, pending.size());
      out.insert(out.end(), pending.begin(), pending.end());
      pending.clear();
   }

   template <class C>
   void coordinate(const C& c) {
      writeFixedPoint(out, Family<C>::first(c), digits);
      writeFixedPoint(out, Family<C>::second(c), digits);
   }
   // Differences are taken from the running sum of the quantised values, so rounding does not accumulate.
   template <class C>
   void run(const SpatialCollection<C>& coordinates, bool ring) {
      // A run still compressed with these digits and this ring flag is copied, not decoded and encoded again.
      if (auto* stored = dynamic_cast<const SerializedCoordinateCollection<C>*>(&coordinates);
          stored && stored->GetDigitsOfPrecision() == digits && stored->IsRing() == ring) {
         writeVarint(out, stored->GetSerializedLength());
         out.insert(out.end(), stored->GetSerializedData(), stored->GetSerializedData() + stored->GetSerializedLength());
         return;
      }
      SpatialByteVector body(out.get_allocator());
      uint64_t n = coordinates.size();
      if (n > 0 && ring) --n;
      writeVarint(body, n);
      if (n > 0) {
         auto it = coordinates.begin();
         double qa = writeFixedPoint(body, Family<C>::first(*it), digits);
         double qb = writeFixedPoint(body, Family<C>::second(*it), digits);
         ++it;
         for (uint64_t i = 1; i < n; ++i, ++it) {
            double da = Family<C>::first(*it) - qa, db = Family<C>::second(*it) - qb;
            qa += writeFixedPoint(body, da, digits);
            qb += writeFixedPoint(body, db, digits);
         }
         if (ring) ++it;
         if (it != coordinates.end()) throw SpatialException("ParseAndSerializeCoordinates: Coordinates past expected end of stream");
      }
      writeVarint(out, body.size());
      out.insert(out.end(), body.begin(), body.end());
   }
   template <class C>
   void polygonBody(const PolygonPrimitive<C>& polygon) {
      const auto& interiors = polygon.GetInteriorRings();
      writeVarint(out, interiors.size() + 1);
      run(polygon.GetExteriorRing().GetCoordinates(), true);
      uint64_t count = 0;
      for (const auto& ring : interiors) {
         run(ring.GetCoordinates(), true);
         ++count;
      }
      if (count != interiors.size()) throw SpatialDeserializationException("Number of rings doesn't match the serialized count");
   }

   // The empty point (both components NaN) stores no coordinate: its body ends with the blob section, where a
   // point has at least two bytes. A point with one NaN has no form and fails in the coordinate's writing.
   template <class V>
   void point(const V& v) {
      using F = Family<typename V::Coordinate>;
      valueBounds(v);
      flush();
      const auto& c = v.GetPrimitive();
      if (!std::isnan(F::first(c)) || !std::isnan(F::second(c))) coordinate(c);
   }
   template <class V>
   void line(const V& v) {
      valueBounds(v);
      flush();
      run(v.GetPrimitive().GetCoordinates(), false);
   }
   template <class V>
   void polygon(const V& v) {
      valueBounds(v);
      flush();
      polygonBody(v.GetPrimitive());
   }
   template <class V>
   void multiPoint(const V& v) {
      valueBounds(v);
      flush();
      run(v.GetCollection(), false);
   }
   template <class V>
   void multi(const V& v) {
      valueBounds(v);
      flush();
      writeVarint(out, v.GetCount());
      for (const auto& element : v) {
         elementBounds(element);
         flush();
         if constexpr (std::is_same_v<typename V::Element, PolygonPrimitive<typename V::Coordinate>>)
            polygonBody(element);
         else
            run(element.GetCoordinates(), false);
      }
   }
   template <class C, class V>
   void mixed(const V& v) {
      using F = Family<C>;
      valueBounds(v);
      flush();
      writeVarint(out, v.GetCount());
      for (const auto& element : v) {
         SpatialType type = element->GetType();
         writeU8(out, type);
         if (type == SpatialTypePoint) {
            coordinate(static_cast<const typename F::Point&>(*element).GetPrimitive());
         } else if (type == SpatialTypeLineString) {
            const auto& l = static_cast<const typename F::Line&>(*element).GetPrimitive();
            elementBounds(l);
            flush();
            run(l.GetCoordinates(), false);
         } else if (type == SpatialTypePolygon) {
            const auto& p = static_cast<const typename F::Polygon&>(*element).GetPrimitive();
            elementBounds(p);
            flush();
            polygonBody(p);
         }
      }
   }

   SpatialByteVector& out;
   int8_t digits;
   bool withBounds;
   // The sub-blobs collected for the next value or element.
   SpatialByteVector pending;
};

// The compressed reader.

struct BlobSection {
   const uint8_t* start;  // after the length varint
   uint64_t length;
};

BlobSection skipBlobSection(Cursor& c) {
   uint64_t length = c.varint();
   if (length > c.n) corrupt("Spatial stream size is smaller than the expected blob size.");
   BlobSection section{c.p, length};
   c.skip(length);
   return section;
}

// The payload of the first sub-blob of the type, or false when the section holds none.
bool findSubBlob(const BlobSection& section, uint8_t type, Cursor& payload) {
   Cursor c{section.start, section.length};
   bool found = false;
   while (c.n > 0) {
      uint64_t size = c.varint();
      if (size == 0 || size > c.n) corrupt("Spatial stream size is smaller than the expected blob size.");
      if (!found && c.p[0] == type) {
         payload = Cursor{c.p + 1, size - 1};
         found = true;
      }
      c.skip(size);
   }
   return found;
}

template <class C>
bool readBoundsBlob(const BlobSection& section, C& min, C& max, int8_t p) {
   Cursor c{nullptr, 0};
   if (!findSubBlob(section, 3, c)) return false;
   if constexpr (Family<C>::geography) {
      double lat = clampLatitude(p, readFixedPoint(c, p));
      double lon = readFixedPoint(c, p);
      double dlat = readFixedPoint(c, p), dlon = readFixedPoint(c, p);
      min = GeographyCoordinate(Latitude(lat), Longitude(lon));
      max = GeographyCoordinate(Latitude(clampLatitude(p, lat + dlat)), Longitude(lon + dlon));
   } else {
      double a = readFixedPoint(c, p), b = readFixedPoint(c, p);
      double da = readFixedPoint(c, p), db = readFixedPoint(c, p);
      min = GeometryCoordinate(a, b);
      max = GeometryCoordinate(a + da, b + db);
   }
   return true;
}

template <class C>
class CompressedReader {
   public:
   using F = Family<C>;

   CompressedReader(Cursor& c, int8_t p, korvane::pmr::memory_resource* r) : c(c), p(p), r(r) {}

   std::shared_ptr<Spatial> read(SpatialType type, const BlobSection& section) {
      C min, max;
      readBoundsBlob(section, min, max, p);
      switch (type) {
         case SpatialTypePoint: return make<typename F::Point>(r, c.n == 0 ? C() : point());
         case SpatialTypeLineString: return make<typename F::Line>(r, line(c, false, min, max));
         case SpatialTypePolygon: return make<typename F::Polygon>(r, polygon(min, max));
         case SpatialTypeMultiPoint: {
            Vec<C> points(r);
            while (c.n > 0) {
               c.varint();
               run(c, false, points);
            }
            return make<typename F::MultiPoint>(r, std::move(points), korvane::pmr::polymorphic_allocator<char>(r));
         }
         case SpatialTypeMultiLineString: return make<typename F::MultiLine>(r, groups<LineStringPrimitive<C>>(), korvane::pmr::polymorphic_allocator<char>(r));
         case SpatialTypeMultiPolygon: return make<typename F::MultiPolygon>(r, groups<PolygonPrimitive<C>>(), korvane::pmr::polymorphic_allocator<char>(r));
         case SpatialTypeMixed: return make<typename F::Mixed>(r, mixed(), korvane::pmr::polymorphic_allocator<char>(r));
         default: return make<UnknownSpatial>(r);
      }
   }

   private:
   C point() {
      double a = readFixedPoint(c, p);
      if constexpr (F::geography) a = clampLatitude(p, a);
      double b = readFixedPoint(c, p);
      return F::make(a, b);
   }

   void run(Cursor& in, bool ring, Vec<C>& out) { decodeRun(in, ring, p, out); }

   LineStringPrimitive<C> line(Cursor& in, bool ring, const C& min, const C& max) {
      uint64_t length = in.varint();
      if (length > in.n) corrupt("Unexpected end of Spatial serialized stream");
      // The run stays compressed until it is iterated.
      auto coordinates = korvane::allocate_shared_object<CopyingSerializedCoordinateCollection<C>>(r, in.p, length, p, ring,
                                                                                                  korvane::pmr::polymorphic_allocator<char>(r));
      in.skip(length);
      bool bounded = min.IsValid() && max.IsValid();
      return LineStringPrimitive<C>(std::move(coordinates), bounded ? min : C(), bounded ? max : C());
   }

   PolygonPrimitive<C> polygon(const C& min, const C& max) {
      uint64_t k = c.varint();
      typename PolygonPrimitive<C>::RingVector rings(r);
      if (k > 0) rings.push_back(line(c, true, min, max));
      for (uint64_t i = 1; i < k; ++i) rings.push_back(line(c, true, C(), C()));
      return PolygonPrimitive<C>::FromRings(std::move(rings), r);
   }

   template <class T>
   Vec<T> groups() {
      Vec<T> elements(r);
      while (c.n > 0) {
         uint64_t count = c.varint();
         if (elements.empty() && elements.capacity() < count) elements.reserve(std::min<uint64_t>(count, c.n));
         for (uint64_t i = 0; i < count; ++i) {
            BlobSection section = skipBlobSection(c);
            C min, max;
            readBoundsBlob(section, min, max, p);
            if constexpr (std::is_same_v<T, PolygonPrimitive<C>>)
               elements.push_back(polygon(min, max));
            else
               elements.push_back(line(c, false, min, max));
         }
      }
      return elements;
   }

   Vec<std::shared_ptr<const typename F::Singular>> mixed() {
      uint64_t count = c.varint();
      Vec<std::shared_ptr<const typename F::Singular>> members(r);
      members.reserve(std::min<uint64_t>(count, c.n));
      for (uint64_t i = 0; i < count; ++i) {
         uint8_t t = c.u8();
         if (t > 7) corrupt("Unrecognized SpatialType declarator");
         if (t == 0) corrupt(F::unknownInMixed);
         if (t >= 4) corrupt(F::nestedInMixed);
         if (t == SpatialTypePoint) {
            members.push_back(make<typename F::Point>(r, point()));
            continue;
         }
         BlobSection section = skipBlobSection(c);
         C min, max;
         readBoundsBlob(section, min, max, p);
         if (t == SpatialTypeLineString)
            members.push_back(make<typename F::Line>(r, line(c, false, min, max)));
         else
            members.push_back(make<typename F::Polygon>(r, polygon(min, max)));
      }
      return members;
   }

   Cursor& c;
   int8_t p;
   korvane::pmr::memory_resource* r;
};

std::shared_ptr<const Spatial> deserializeCompressed(const SpatialMetadata& m, const uint8_t* body, uint64_t length,
                                                     korvane::pmr::memory_resource* r) {
   checkBody(m, body, length);
   Cursor c{body, length};
   auto p = static_cast<int8_t>(c.u8());
   BlobSection section = skipBlobSection(c);
   std::shared_ptr<Spatial> value;
   if (m.IsGeometry())
      value = CompressedReader<GeometryCoordinate>(c, p, r).read(m.GetSpatialType(), section);
   else if (m.IsGeography())
      value = CompressedReader<GeographyCoordinate>(c, p, r).read(m.GetSpatialType(), section);
   else
      value = make<UnknownSpatial>(r);
   // An unknown value ignores trailing bytes.
   if (c.n > 0 && value->GetType() != SpatialTypeUnknown) corrupt("Spatial stream contains extra data");
   value->SetDigitsOfPrecision(p);
   return value;
}

// The simple form.

class SimpleWriter final : public SpatialOperation {
   public:
   explicit SimpleWriter(SpatialByteVector& out) : out(out) {}

   void ProcessPointGeometry(const PointGeometry& v) override { coordinate(v.GetPrimitive()); }
   void ProcessLineStringGeometry(const LineStringGeometry& v) override { line(v.GetPrimitive()); }
   void ProcessPolygonGeometry(const PolygonGeometry& v) override { polygon(v.GetPrimitive()); }
   void ProcessMultiPointGeometry(const MultiPointGeometry& v) override { multi(v); }
   void ProcessMultiLineStringGeometry(const MultiLineStringGeometry& v) override { multi(v); }
   void ProcessMultiPolygonGeometry(const MultiPolygonGeometry& v) override { multi(v); }
   void ProcessMixedGeometry(const MixedGeometry& v) override { mixed<GeometryCoordinate>(v); }
   void ProcessPointGeography(const PointGeography& v) override { coordinate(v.GetPrimitive()); }
   void ProcessLineStringGeography(const LineStringGeography& v) override { line(v.GetPrimitive()); }
   void ProcessPolygonGeography(const PolygonGeography& v) override { polygon(v.GetPrimitive()); }
   void ProcessMultiPointGeography(const MultiPointGeography& v) override { multi(v); }
   void ProcessMultiLineStringGeography(const MultiLineStringGeography& v) override { multi(v); }
   void ProcessMultiPolygonGeography(const MultiPolygonGeography& v) override { multi(v); }
   void ProcessMixedGeography(const MixedGeography& v) override { mixed<GeographyCoordinate>(v); }
   void ProcessUnknownSpatial(const UnknownSpatial&) override {}
   void ProcessIdentifyingSpatial(const IdentifyingSpatial&) override {}

   private:
   template <class C>
   void coordinate(const C& c) {
      writeF64(out, Family<C>::first(c));
      writeF64(out, Family<C>::second(c));
   }
   template <class C>
   void line(const LineStringPrimitive<C>& l) {
      writeU32(out, static_cast<uint32_t>(l.GetCoordinates().size()));
      for (const C& c : l.GetCoordinates()) coordinate(c);
   }
   template <class C>
   void polygon(const PolygonPrimitive<C>& p) {
      writeU32(out, static_cast<uint32_t>(p.GetInteriorRings().size() + 1));
      line(p.GetExteriorRing());
      for (const auto& ring : p.GetInteriorRings()) line(ring);
   }
   template <class C>
   void element(const C& c) { coordinate(c); }
   template <class C>
   void element(const LineStringPrimitive<C>& l) { line(l); }
   template <class C>
   void element(const PolygonPrimitive<C>& p) { polygon(p); }
   template <class V>
   void multi(const V& v) {
      writeU32(out, static_cast<uint32_t>(v.GetCount()));
      for (const auto& e : v) element(e);
   }
   template <class C, class V>
   void mixed(const V& v) {
      using F = Family<C>;
      writeU32(out, static_cast<uint32_t>(v.GetCount()));
      for (const auto& e : v) {
         SpatialType type = e->GetType();
         writeU8(out, type);
         if (type == SpatialTypePoint)
            coordinate(static_cast<const typename F::Point&>(*e).GetPrimitive());
         else if (type == SpatialTypeLineString)
            line(static_cast<const typename F::Line&>(*e).GetPrimitive());
         else if (type == SpatialTypePolygon)
            polygon(static_cast<const typename F::Polygon&>(*e).GetPrimitive());
      }
   }

   SpatialByteVector& out;
};

template <class C>
class SimpleReader {
   public:
   using F = Family<C>;

   SimpleReader(Cursor& c, korvane::pmr::memory_resource* r) : c(c), r(r) {}

   std::shared_ptr<Spatial> read(SpatialType type) {
      korvane::pmr::polymorphic_allocator<char> a(r);
      switch (type) {
         case SpatialTypePoint: return make<typename F::Point>(r, coordinate());
         case SpatialTypeLineString: return make<typename F::Line>(r, line());
         case SpatialTypePolygon: return make<typename F::Polygon>(r, polygon());
         case SpatialTypeMultiPoint: return make<typename F::MultiPoint>(r, elements<C>(), a);
         case SpatialTypeMultiLineString: return make<typename F::MultiLine>(r, elements<LineStringPrimitive<C>>(), a);
         case SpatialTypeMultiPolygon: return make<typename F::MultiPolygon>(r, elements<PolygonPrimitive<C>>(), a);
         case SpatialTypeMixed: return make<typename F::Mixed>(r, mixed(), a);
         default: corrupt("Corrupt Spatial serialized stream, or unknown Spatial type");
      }
   }

   private:
   // Counts beyond what the remaining bytes can hold fail when the bytes run out, not by reserving.
   uint64_t reservable(uint64_t count, uint64_t elementSize) const { return std::min<uint64_t>(count, c.n / elementSize); }

   C coordinate() {
      double a = c.f64();
      double b = c.f64();
      return F::make(a, b);
   }
   LineStringPrimitive<C> line() {
      uint32_t n = c.u32();
      if (n < 2) corrupt(F::shortLine);
      Vec<C> coordinates(r);
      coordinates.reserve(reservable(n, 16));
      for (uint32_t i = 0; i < n; ++i) coordinates.push_back(coordinate());
      return LineStringPrimitive<C>::MakeAsVector(std::move(coordinates), r);
   }
   PolygonPrimitive<C> polygon() {
      uint32_t k = c.u32();
      typename PolygonPrimitive<C>::RingVector rings(r);
      rings.reserve(reservable(k, 4));
      for (uint32_t i = 0; i < k; ++i) rings.push_back(line());
      return PolygonPrimitive<C>::FromRings(std::move(rings), r);
   }
   template <class T>
   T element() {
      if constexpr (std::is_same_v<T, C>)
         return coordinate();
      else if constexpr (std::is_same_v<T, LineStringPrimitive<C>>)
         return line();
      else
         return polygon();
   }
   template <class T>
   Vec<T> elements() {
      uint32_t n = c.u32();
      Vec<T> out(r);
      out.reserve(reservable(n, 4));
      for (uint32_t i = 0; i < n; ++i) out.push_back(element<T>());
      return out;
   }
   Vec<std::shared_ptr<const typename F::Singular>> mixed() {
      uint32_t n = c.u32();
      Vec<std::shared_ptr<const typename F::Singular>> members(r);
      members.reserve(reservable(n, 1));
      for (uint32_t i = 0; i < n; ++i) {
         uint8_t t = c.u8();
         if (t > 7) corrupt("Unrecognized SpatialType declarator");
         if (t == 0) corrupt("Cannot have Unknown Spatial type within Geography or Geometry");
         if (t >= 4) corrupt(F::nestedInMixed);
         if (t == SpatialTypePoint)
            members.push_back(make<typename F::Point>(r, coordinate()));
         else if (t == SpatialTypeLineString)
            members.push_back(make<typename F::Line>(r, line()));
         else
            members.push_back(make<typename F::Polygon>(r, polygon()));
      }
      return members;
   }

   Cursor& c;
   korvane::pmr::memory_resource* r;
};

std::shared_ptr<const Spatial> deserializeSimple(const SpatialMetadata& m, const uint8_t* body, uint64_t length, korvane::pmr::memory_resource* r) {
   checkBody(m, body, length);
   Cursor c{body, length};
   std::shared_ptr<Spatial> value;
   if (m.IsGeometry())
      value = SimpleReader<GeometryCoordinate>(c, r).read(m.GetSpatialType());
   else if (m.IsGeography())
      value = SimpleReader<GeographyCoordinate>(c, r).read(m.GetSpatialType());
   else
      value = make<UnknownSpatial>(r);
   if (c.n > 0) corrupt("Spatial stream contains extra data");
   return value;
}

std::shared_ptr<const SpatialByteVector> serialize(const std::shared_ptr<const Spatial>& value, WhichSpatialSerializerEnum which,
                                                   int8_t digits, bool withBounds, korvane::pmr::memory_resource* resource) {
   auto* r = orHeap(resource);
   auto out = korvane::allocate_shared_object<SpatialByteVector>(r, korvane::pmr::polymorphic_allocator<uint8_t>(r));
   // The simple form's placeholder checksum is the value's hash; both are overwritten by the body's CRC below.
   uint32_t placeholder = which == SimpleSpatialSerializerKind ? static_cast<uint32_t>(value->Hash()) : 0;
   out->reserve(SpatialMetadata::SerializedSize());
   SpatialMetadata(which, 0, value->GetType(), value->IsGeometry(), value->IsGeography(), placeholder).Serialize(*out);
   if (which == CompressedSpatialSerializerKind) {
      writeU8(*out, static_cast<uint8_t>(digits));
      CompressedWriter writer(*out, digits, withBounds, r);
      value->DoSpatialOperation(writer);
   } else {
      SimpleWriter writer(*out);
      value->DoSpatialOperation(writer);
   }
   uint64_t header = SpatialMetadata::SerializedSize();
   writeU32At(*out, SpatialMetadata::ChecksumPosition(), SpatialSerializer::Crc32(0, out->data() + header, out->size() - header));
   return out;
}

// Concatenation primitives: each appends to the target and continues the CRC of its body.

uint32_t appendAndContinue(SpatialByteVector& target, const uint8_t* data, uint64_t size, uint32_t crc) {
   target.insert(target.end(), data, data + size);
   return SpatialSerializer::Crc32(crc, data, size);
}

uint32_t appendHeader(SpatialByteVector& target, const SpatialMetadata& m, int8_t digits) {
   SpatialByteVector block(target.get_allocator());
   m.Serialize(block);
   block.push_back(static_cast<uint8_t>(digits));
   block.push_back(0);
   uint32_t crc = SpatialSerializer::Crc32(0, block.data() + SpatialMetadata::SerializedSize(), 2);
   writeU32At(block, SpatialMetadata::ChecksumPosition(), crc);
   target.insert(target.end(), block.begin(), block.end());
   return crc;
}

// A point, line string or polygon body (from its blob section on) as a one-element multi body.
uint32_t appendSingleAsGroup(SpatialByteVector& target, SpatialType type, const uint8_t* source, uint64_t length, uint32_t crc) {
   Cursor c{source, length};
   SpatialByteVector prefix(target.get_allocator());
   if (type == SpatialTypePoint) {
      skipBlobSection(c);
      writeVarint(prefix, c.n + 1);
   }
   // An empty point joins as a run of no coordinates: it adds nothing to the set of points.
   writeVarint(prefix, type == SpatialTypePoint && c.n == 0 ? 0 : 1);
   crc = appendAndContinue(target, prefix.data(), prefix.size(), crc);
   return appendAndContinue(target, c.p, c.n, crc);
}

uint32_t appendGroups(SpatialByteVector& target, const uint8_t* source, uint64_t length, uint32_t crc) {
   Cursor c{source, length};
   skipBlobSection(c);
   return appendAndContinue(target, c.p, c.n, crc);
}

bool singular(SpatialType t) { return t >= SpatialTypePoint && t <= SpatialTypePolygon; }
SpatialType multiOf(SpatialType t) { return singular(t) ? static_cast<SpatialType>(t + 3) : t; }

bool canConcatCompressed(const SpatialMetadata& a, const uint8_t* bodyA, uint64_t lengthA, const SpatialMetadata& b, const uint8_t* bodyB,
                         uint64_t lengthB) {
   Cursor ca{bodyA, lengthA}, cb{bodyB, lengthB};
   uint8_t pa = ca.u8(), pb = cb.u8();
   return pa == pb && a.GetSpatialType() >= SpatialTypePoint && a.GetSpatialType() <= SpatialTypeMultiPolygon &&
          multiOf(a.GetSpatialType()) == multiOf(b.GetSpatialType()) && a.IsGeometry() == b.IsGeometry() && a.IsGeography() == b.IsGeography();
}

void concatCompressed(SpatialByteVector& target, const SpatialMetadata& a, const uint8_t* bodyA, uint64_t lengthA, const SpatialMetadata& b,
                      const uint8_t* bodyB, uint64_t lengthB) {
   Cursor ca{bodyA, lengthA}, cb{bodyB, lengthB};
   auto pa = static_cast<int8_t>(ca.u8());
   cb.u8();
   // B's blob section is checked before the target changes, so a bad B leaves the target whole.
   {
      Cursor check = cb;
      skipBlobSection(check);
   }
   uint32_t crc = a.GetChecksum();
   if (singular(a.GetSpatialType())) {
      SpatialByteVector rebuilt(target.get_allocator());
      SpatialMetadata header(a.GetWhichSpatialSerializer(), a.GetSerializationFormatVersion(), multiOf(a.GetSpatialType()), a.IsGeometry(),
                             a.IsGeography(), a.GetChecksum());
      crc = appendHeader(rebuilt, header, pa);
      crc = appendSingleAsGroup(rebuilt, a.GetSpatialType(), ca.p, ca.n, crc);
      target = std::move(rebuilt);
   } else {
      Cursor section = ca;
      uint64_t blobLength = section.varint();
      if (blobLength > section.n) corrupt("Spatial stream size is smaller than the expected blob size.");
      if (blobLength != 0) {
         // The joined stream carries no overall bounds: drop A's.
         SpatialByteVector rebuilt(target.get_allocator());
         crc = appendHeader(rebuilt, a, pa);
         crc = appendGroups(rebuilt, ca.p, ca.n, crc);
         target = std::move(rebuilt);
      }
   }
   if (singular(b.GetSpatialType()))
      crc = appendSingleAsGroup(target, b.GetSpatialType(), cb.p, cb.n, crc);
   else
      crc = appendGroups(target, cb.p, cb.n, crc);
   writeU32At(target, SpatialMetadata::ChecksumPosition(), crc);
}

[[noreturn]] void unknownImplementation() { corrupt("Unknown Spatial serializer implementation"); }

// Damaged or crafted bytes can decode to values the model refuses (a latitude beyond the pole, a sum of
// differences too wide to quantise again): they are damage of the stream, reported as such.
template <class F>
auto asDamage(F&& read) -> decltype(read()) {
   try {
      return read();
   } catch (const SpatialSerializationException& e) {
      corrupt(e.what());
   } catch (const std::out_of_range& e) {
      corrupt(e.what());
   }
}

template <class C>
bool deserializeBounds(const uint8_t* data, uint64_t size, C& min, C& max) {
   SpatialMetadata m = readMetadata(data, size);
   if (m.GetWhichSpatialSerializer() == SimpleSpatialSerializerKind) return false;
   if (m.GetWhichSpatialSerializer() != CompressedSpatialSerializerKind) unknownImplementation();
   if (Family<C>::geography ? m.IsGeometry() : !m.IsGeometry()) return false;
   Cursor c{data + SpatialMetadata::SerializedSize(), size - SpatialMetadata::SerializedSize()};
   auto p = static_cast<int8_t>(c.u8());
   BlobSection section = skipBlobSection(c);
   return readBoundsBlob(section, min, max, p);
}

}

void SpatialMetadata::Serialize(SpatialByteVector& out) const {
   writeU8(out, 0x07);
   writeU8(out, 0xAA);
   writeU8(out, static_cast<uint8_t>((formatVersion << 4) | (whichSerializer & 0xF)));
   writeU32(out, checksum);
   writeU8(out, isGeometry ? 0 : isGeography ? 1 : 2);
   writeU8(out, spatialType);
}

SpatialMetadata SpatialMetadata::Deserialize(const uint8_t* data, uint64_t size) { return readMetadata(data, size); }

SpatialMetadata SpatialMetadata::Deserialize(SpatialByteVector::const_iterator first, SpatialByteVector::const_iterator last) {
   if (first == last) corrupt("Spatial stream is empty");
   return readMetadata(&*first, static_cast<uint64_t>(last - first));
}

namespace SpatialSerializer {

uint32_t Crc32(uint32_t previous, const uint8_t* data, uint64_t size) {
   // Eight tables: entry k of table j is the CRC of byte k followed by j zero bytes, so eight bytes take one step.
   static const std::array<std::array<uint32_t, 256>, 8> tables = [] {
      std::array<std::array<uint32_t, 256>, 8> t{};
      for (uint32_t i = 0; i < 256; ++i) {
         uint32_t c = i;
         for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
         t[0][i] = c;
      }
      for (int j = 1; j < 8; ++j)
         for (uint32_t i = 0; i < 256; ++i) t[j][i] = (t[j - 1][i] >> 8) ^ t[0][t[j - 1][i] & 0xFF];
      return t;
   }();
   if (!data) return 0;
   uint32_t crc = ~previous;
   for (; size >= 8; size -= 8, data += 8) {
      uint32_t low = crc ^ (uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24);
      crc = tables[7][low & 0xFF] ^ tables[6][(low >> 8) & 0xFF] ^ tables[5][(low >> 16) & 0xFF] ^ tables[4][low >> 24] ^ tables[3][data[4]] ^
            tables[2][data[5]] ^ tables[1][data[6]] ^ tables[0][data[7]];
   }
   for (; size > 0; --size, ++data) crc = tables[0][(crc ^ *data) & 0xFF] ^ (crc >> 8);
   return ~crc;
}

std::shared_ptr<const Spatial> Deserialize(const uint8_t* data, uint64_t size, korvane::pmr::memory_resource* resource) {
   auto* r = orHeap(resource);
   SpatialMetadata m = readMetadata(data, size);
   const uint8_t* body = data + SpatialMetadata::SerializedSize();
   uint64_t length = size - SpatialMetadata::SerializedSize();
   return asDamage([&]() -> std::shared_ptr<const Spatial> {
      switch (m.GetWhichSpatialSerializer()) {
         case SimpleSpatialSerializerKind: return deserializeSimple(m, body, length, r);
         case CompressedSpatialSerializerKind: return deserializeCompressed(m, body, length, r);
         default: unknownImplementation();
      }
   });
}

std::shared_ptr<const Spatial> Deserialize(SpatialByteVector::const_iterator first, SpatialByteVector::const_iterator last,
                                           korvane::pmr::memory_resource* resource) {
   if (first == last) corrupt("Spatial stream is empty");
   return Deserialize(&*first, static_cast<uint64_t>(last - first), resource);
}

void ReadCoordinateRun(const uint8_t* data, uint64_t length, bool ring, int8_t digits, Vec<GeometryCoordinate>& out) {
   asDamage([&] {
      Cursor c{data, length};
      decodeRun(c, ring, digits, out);
   });
}

void ReadCoordinateRun(const uint8_t* data, uint64_t length, bool ring, int8_t digits, Vec<GeographyCoordinate>& out) {
   asDamage([&] {
      Cursor c{data, length};
      decodeRun(c, ring, digits, out);
   });
}

uint64_t ReadCoordinateRunHead(const uint8_t* data, uint64_t length, bool ring, int8_t digits, GeometryCoordinate& first) {
   return asDamage([&] { return decodeRunHead(Cursor{data, length}, ring, digits, first); });
}

uint64_t ReadCoordinateRunHead(const uint8_t* data, uint64_t length, bool ring, int8_t digits, GeographyCoordinate& first) {
   return asDamage([&] { return decodeRunHead(Cursor{data, length}, ring, digits, first); });
}

bool DeserializeBounds(const uint8_t* data, uint64_t size, GeographyCoordinate& min, GeographyCoordinate& max, korvane::pmr::memory_resource*) {
   return asDamage([&] { return deserializeBounds(data, size, min, max); });
}

bool DeserializeBounds(const uint8_t* data, uint64_t size, GeometryCoordinate& min, GeometryCoordinate& max, korvane::pmr::memory_resource*) {
   return asDamage([&] { return deserializeBounds(data, size, min, max); });
}

bool CanConcat(const uint8_t* a, uint64_t sizeA, const uint8_t* b, uint64_t sizeB) {
   if (sizeA == 0 || sizeB == 0) return true;
   SpatialMetadata ma = readMetadata(a, sizeA);
   SpatialMetadata mb = readMetadata(b, sizeB);
   if (ma.GetWhichSpatialSerializer() != mb.GetWhichSpatialSerializer()) return false;
   if (ma.GetWhichSpatialSerializer() == SimpleSpatialSerializerKind) return false;
   if (ma.GetWhichSpatialSerializer() != CompressedSpatialSerializerKind) unknownImplementation();
   uint64_t h = SpatialMetadata::SerializedSize();
   return canConcatCompressed(ma, a + h, sizeA - h, mb, b + h, sizeB - h);
}

void Concat(SpatialByteVector& destination, const uint8_t* b, uint64_t sizeB, korvane::pmr::memory_resource*) {
   if (sizeB == 0) return;
   ValidateChecksum(b, sizeB);
   if (destination.empty()) {
      destination.assign(b, b + sizeB);
      return;
   }
   SpatialMetadata ma = readMetadata(destination.data(), destination.size());
   SpatialMetadata mb = readMetadata(b, sizeB);
   if (ma.GetWhichSpatialSerializer() == SimpleSpatialSerializerKind) corrupt("Concat not implemented for simple serializer");
   if (ma.GetWhichSpatialSerializer() != CompressedSpatialSerializerKind) unknownImplementation();
   uint64_t h = SpatialMetadata::SerializedSize();
   // A's bytes are only read before the destination changes; b must not move while it grows.
   SpatialByteVector aliased(destination.get_allocator());
   if (b >= destination.data() && b < destination.data() + destination.size()) {
      aliased.assign(b, b + sizeB);
      b = aliased.data();
   }
   concatCompressed(destination, ma, destination.data() + h, destination.size() - h, mb, b + h, sizeB - h);
}

void ValidateChecksum(const uint8_t* data, uint64_t size) {
   SpatialMetadata m = readMetadata(data, size);
   if (m.GetWhichSpatialSerializer() != SimpleSpatialSerializerKind && m.GetWhichSpatialSerializer() != CompressedSpatialSerializerKind)
      unknownImplementation();
   uint64_t h = SpatialMetadata::SerializedSize();
   checkBody(m, data + h, size - h);
}

std::shared_ptr<const SpatialByteVector> SerializationOf(const std::shared_ptr<const Spatial>& value, korvane::pmr::memory_resource* resource) {
   return CompressedSerializationOf(value, DefaultDigitsOfPrecision, true, resource);
}

std::shared_ptr<const SpatialByteVector> CompressedSerializationOf(const std::shared_ptr<const Spatial>& value, int8_t digits, bool withBounds,
                                                                   korvane::pmr::memory_resource* resource) {
   return serialize(value, CompressedSpatialSerializerKind, digits, withBounds, resource);
}

std::shared_ptr<const SpatialByteVector> SimpleSerializationOf(const std::shared_ptr<const Spatial>& value, korvane::pmr::memory_resource* resource) {
   return serialize(value, SimpleSpatialSerializerKind, 0, false, resource);
}

}
