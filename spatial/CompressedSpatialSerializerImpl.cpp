// The compressed form: fixed-point values (round(x * 10^p), zigzag-mapped, as varints), delta-coded coordinate
// runs and blob sections carrying bounds; its serialization visitor and implementation, its body and bounds
// readers and the in-place concatenation of compressed streams.
#include "spatial/SerializationImplementation.hpp"
#include "spatial/SerializedCoordinateCollection.hpp"
#include "spatial/SerializedFamilies.hpp"

#include <array>
#include <cmath>
#include <limits>

using namespace SpatialByteCodec;
using namespace spatial_serialized;

namespace {

// Fixed-point values: round(x * 10^p), zigzag-mapped, as a varint.

constexpr std::array<double, 12> powersUp = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11};
// One table holds the negative powers as literals, so that each entry is the double nearest to the
// decimal value and not the rounded result of a division.
constexpr std::array<double, 14> powersDown = {1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9, 1e-10, 1e-11, 1e-12, 1e-13};

// The factor 10^p for quantising. A negative p rounds to the left of the decimal point: with p =
// -2, 1234 is scaled to 12.34, stored as 12 and read back as 1200.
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

// Quantises x to a whole number of units of 10^-p and throws when the result might not fit. Both
// the writer and the run decoder come through here, so a decoded sum that grows too large throws
// as well.
int64_t ToFixedPoint(double x, int8_t p) {
   // The form has no representation for values that are not finite (the coordinates of an empty point).
   if (!std::isfinite(x)) throw SpatialSerializationException("Unable to represent fixed-point value at the given precision");
   double magnitude = std::fabs(x);
   int digits = -1;
   // Finds the smallest i with |x| < 10^i, the number of digits before the decimal point. 123.45
   // gives 3, so p may be at most 15; values below 1, zero included, give 0.
   for (int i = 0; i < 12; ++i)
      if (magnitude < powersUp[i]) {
         digits = i;
         break;
      }
   // Reached for magnitudes of 1e11 and above, which the table does not cover.
   if (digits < 0) digits = static_cast<int>(std::ceil(std::log10(magnitude)));
   // At most 18 decimal digits in all, which always fit a signed 64-bit integer.
   if (digits + p > 18) throw SpatialSerializationException("Unable to represent fixed-point value at the given precision");
   return static_cast<int64_t>(std::round(x * scaleForWriting(p)));
}

// Also defines the grid of representable values: writer and reader share this conversion, so both
// get the same double for the same n and p.
double FromFixedPoint(int64_t n, int8_t p) { return static_cast<double>(n) * scaleForReading(p); }

// Interleaves the signs so that small magnitudes of either sign make short varints: 0, -1, 1, -2
// become 0, 1, 2, 3.
uint64_t zigzag(int64_t n) { return (static_cast<uint64_t>(n) << 1) ^ static_cast<uint64_t>(n >> 63); }
// The low bit carries the sign: ~(u & 1) + 1 is all ones when it is set and zero otherwise. For u
// = 3 that gives 1 ^ ~0, which is -2.
int64_t unzigzag(uint64_t u) { return static_cast<int64_t>((u >> 1) ^ (~(u & 1) + 1)); }

// Answers the quantised value, which reading the written bytes back gives.
double WriteFixedPoint(SpatialByteVector& out, double x, int8_t p) {
   // With p = 1, 1.26 becomes n = 13, is written as zigzag value 26, and 1.3 is returned. Delta
   // coding in run() depends on getting this rounded value and not x.
   int64_t n = ToFixedPoint(x, p);
   WriteVarint(out, zigzag(n));
   return FromFixedPoint(n, p);
}

double ReadFixedPoint(ReadPosition& c, int8_t p) { return FromFixedPoint(unzigzag(c.ReadVarint()), p); }

// A pole latitude that rounding pushed just beyond pi/2 comes back as exactly pi/2.
double ClampLatitude(int8_t p, double v) {
   constexpr double halfPi = 1.5707963267948966;
   // With p = 1 a pole is stored as 16 and read as 1.6. That lies within two grid units of pi/2
   // (below about 1.77), so it becomes pi/2 with its sign kept. Values further out are returned
   // unchanged.
   if (std::fabs(v) <= halfPi) return v;
   double t = scaleForReading(p);
   if (std::fabs(v) < (t + t) + halfPi) return (v < 0 ? -1.0 : 1.0) * halfPi;
   return v;
}

// One run body: the count, the absolute first coordinate and the differences; a ring gets its closing copy.
template <class C>
void decodeRun(ReadPosition& in, bool ring, int8_t p, Vec<C>& out) {
   using F = Family<C>;
   // The count is the number of stored coordinates, without a ring's closing one. A count of 0
   // adds nothing, not even for a ring.
   uint64_t n = in.ReadVarint();
   if (n == 0) return;
   // Every coordinate takes at least two bytes; a count beyond that fails when the bytes run out.
   if (out.capacity() < n) out.reserve(std::min<uint64_t>(n, in.remaining / 2 + 1));
   // The first coordinate is absolute. Reads go into named variables one after the other because
   // the order in which function arguments are evaluated is unspecified.
   double a = ReadFixedPoint(in, p);
   if constexpr (F::geography) a = ClampLatitude(p, a);
   double b = ReadFixedPoint(in, p);
   out.push_back(F::make(a, b));
   for (uint64_t i = 1; i < n; ++i) {
      double d1 = ReadFixedPoint(in, p), d2 = ReadFixedPoint(in, p);
      // prev refers into out, so next has to be complete before push_back, which may move the
      // elements.
      const C& prev = out.back();
      C next;
      if constexpr (F::geography) {
         // The longitude sum is snapped back to the grid of p digits, so floating-point error from
         // the additions does not build up along the run. The latitude takes the plain sum and the
         // pole clamp instead.
         double lon = FromFixedPoint(ToFixedPoint(F::second(prev) + d2, p), p);
         double lat = ClampLatitude(p, F::first(prev) + d1);
         next = F::make(lat, lon);
      } else {
         // Both planar components are snapped back to the grid after each addition, for the same
         // reason as the longitude above.
         next = F::make(FromFixedPoint(ToFixedPoint(F::first(prev) + d1, p), p), FromFixedPoint(ToFixedPoint(F::second(prev) + d2, p), p));
      }
      out.push_back(next);
   }
   // Copies the front of the whole vector, so a caller decoding a ring must pass an empty out.
   // Runs that are not rings may be appended to earlier coordinates, as the multipoint reader
   // does.
   if (ring) out.push_back(C(out.front()));
}

// The presented count (a ring's closing copy included) and the first coordinate of a run body.
template <class C>
uint64_t decodeRunHead(ReadPosition in, bool ring, int8_t p, C& first) {
   using F = Family<C>;
   // The position is taken by value, so the caller's own position does not move. On a count of 0
   // the function returns before touching first.
   uint64_t n = in.ReadVarint();
   if (n == 0) return 0;
   // Each coordinate is two varints of at least one byte each, so a count above half the remaining
   // bytes cannot be honest. Checking here matters because the rest of the run is not decoded.
   if (n > in.remaining / 2) corrupt("Unexpected end of Spatial serialized stream");
   double a = ReadFixedPoint(in, p);
   if constexpr (F::geography) a = ClampLatitude(p, a);
   double b = ReadFixedPoint(in, p);
   first = F::make(a, b);
   // A square ring stores four coordinates and is reported as five, matching what decodeRun
   // produces.
   return ring ? n + 1 : n;
}

// The corners an element of a multi value records, when it is not empty and both are known.
template <class T, class C>
bool primitiveBounds(const T& element, C& min, C& max) {
   // Emptiness is tested first, so corners are not asked of a primitive without coordinates; min
   // and max then stay as the caller left them.
   if (spatial_detail::PrimitiveEmpty(element)) return false;
   spatial_detail::PrimitiveCorners(element, min, max);
   return min.IsValid() && max.IsValid();
}

// Writes the body after its digits byte: per value and element its blob section and coordinate runs.
class CompressedSerializationVisitor final : public SpatialOperation {
   public:
   // The visitor keeps a reference to the stream, which must outlive it. The digits byte is not
   // written here and must precede whatever the visitor appends.
   CompressedSerializationVisitor(SpatialByteVector& out, int8_t digits, bool withBounds, korvane::pmr::memory_resource* r)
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
      // Without bounds nothing is queued, and the next flush() then writes an empty section, a
      // single zero byte.
      if (!withBounds || !known) return;
      SpatialByteVector blob(pending.get_allocator());
      // Sub-blob type 3 holds the lower corner and then the extent, not the upper corner. With 0
      // digits, min (1, 2) and max (4, 6) give the bytes 3, 2, 4, 6, 8. The size 5 goes in front,
      // and flush() prefixes the section length 6.
      blob.push_back(3);
      WriteFixedPoint(blob, Family<C>::first(min), digits);
      WriteFixedPoint(blob, Family<C>::second(min), digits);
      WriteFixedPoint(blob, Family<C>::first(max) - Family<C>::first(min), digits);
      WriteFixedPoint(blob, Family<C>::second(max) - Family<C>::second(min), digits);
      WriteVarint(pending, blob.size());
      pending.insert(pending.end(), blob.begin(), blob.end());
   }
   template <class V>
   void valueBounds(const V& v) {
      // Bounds of the whole value, as the value itself reports them; the corners are ignored when
      // it answers that they are not known.
      typename V::Coordinate min, max;
      bool known = v.GetBounds(min, max);
      addBounds(known, min, max);
   }
   template <class T>
   void elementBounds(const T& element) {
      // Bounds of one primitive inside a multi or mixed value, queued for that element's own
      // section.
      typename spatial_detail::PrimitiveTraits<T>::Coordinate min, max;
      bool known = primitiveBounds(element, min, max);
      addBounds(known, min, max);
   }
   // Emits the blob section and empties pending for the next element. It must run even when
   // nothing is pending, because the reader expects a section length before the body; skipping it
   // would make the reader take coordinate bytes for a length.
   void flush() {
      WriteVarint(out, pending.size());
      out.insert(out.end(), pending.begin(), pending.end());
      pending.clear();
   }

   template <class C>
   void coordinate(const C& c) {
      // The component order, first then second, is the order the reader uses; for geography the
      // first is the latitude.
      WriteFixedPoint(out, Family<C>::first(c), digits);
      WriteFixedPoint(out, Family<C>::second(c), digits);
   }
   // Differences are taken from the running sum of the quantised values, so rounding does not accumulate.
   template <class C>
   void run(const SpatialCollection<C>& coordinates, bool ring) {
      // A run still compressed with these digits and this ring flag is copied, not decoded and encoded again.
      if (auto* stored = dynamic_cast<const SerializedCoordinateCollection<C>*>(&coordinates);
          stored && stored->GetDigitsOfPrecision() == digits && stored->IsRing() == ring) {
         // The stored bytes are a run body that starts at its count, so just the length has to be
         // put in front. Different digits or a different ring flag would change the encoding,
         // hence the test above.
         WriteVarint(out, stored->GetSerializedLength());
         out.insert(out.end(), stored->GetSerializedData(), stored->GetSerializedData() + stored->GetSerializedLength());
         return;
      }
      // The body is built aside because its length in bytes comes before it and is not known until
      // all varints are written.
      SpatialByteVector body(out.get_allocator());
      uint64_t n = coordinates.size();
      // The closing coordinate of a ring repeats the first one, so it is left out and the reader
      // adds it again.
      if (n > 0 && ring) --n;
      WriteVarint(body, n);
      if (n > 0) {
         auto it = coordinates.begin();
         double qa = WriteFixedPoint(body, Family<C>::first(*it), digits);
         double qb = WriteFixedPoint(body, Family<C>::second(*it), digits);
         ++it;
         for (uint64_t i = 1; i < n; ++i, ++it) {
            // With 0 digits, the values 0.4, 0.8, 1.2 write 0, then 0.8 - 0 as 1, then 1.2 - 1 as
            // 0, which reads back as 0, 1, 1. Differences between the raw values would each round
            // to 0 and the run would stay at 0.
            double da = Family<C>::first(*it) - qa, db = Family<C>::second(*it) - qb;
            qa += WriteFixedPoint(body, da, digits);
            qb += WriteFixedPoint(body, db, digits);
         }
         // Steps over the closing coordinate that was left out. The iterator must then be at the
         // end, or size() and the iteration disagree and the count already written would be wrong.
         if (ring) ++it;
         if (it != coordinates.end()) throw SpatialException("ParseAndSerializeCoordinates: Coordinates past expected end of stream");
      }
      WriteVarint(out, body.size());
      out.insert(out.end(), body.begin(), body.end());
   }
   template <class C>
   void polygonBody(const PolygonPrimitive<C>& polygon) {
      const auto& interiors = polygon.GetInteriorRings();
      // The ring count includes the exterior ring, which must come first: the reader gives the
      // polygon's bounds to the first ring.
      WriteVarint(out, interiors.size() + 1);
      run(polygon.GetExteriorRing().GetCoordinates(), true);
      uint64_t count = 0;
      for (const auto& ring : interiors) {
         run(ring.GetCoordinates(), true);
         ++count;
      }
      // The count was written before the rings, so a mismatch would leave a stream that cannot be
      // read back.
      if (count != interiors.size()) throw SpatialDeserializationException("Number of rings doesn't match the serialized count");
   }

   // The empty point (both components NaN) stores no coordinate: its body ends with the blob section, where a
   // point has at least two bytes. A point with one NaN has no form and fails in the coordinate's writing.
   template <class V>
   void point(const V& v) {
      using F = Family<typename V::Coordinate>;
      // The order is the same for every kind of value: queue the bounds, flush the section, then
      // write the body.
      valueBounds(v);
      flush();
      const auto& c = v.GetPrimitive();
      if (!std::isnan(F::first(c)) || !std::isnan(F::second(c))) coordinate(c);
   }
   template <class V>
   void line(const V& v) {
      // A line body is its section and one run prefixed with its length; the run is not closed.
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
      // All points share a single run, so they are delta-coded against each other and have no
      // sections of their own.
      valueBounds(v);
      flush();
      run(v.GetCollection(), false);
   }
   template <class V>
   void multi(const V& v) {
      // The value's own section has to be flushed before the loop, since pending is shared and
      // would otherwise carry the value's bounds into the first element's section.
      valueBounds(v);
      flush();
      WriteVarint(out, v.GetCount());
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
      // Each member is preceded by its type byte, which tells the reader how to go on: a point
      // follows directly, a line or polygon brings its own section first.
      valueBounds(v);
      flush();
      WriteVarint(out, v.GetCount());
      for (const auto& element : v) {
         SpatialType type = element->GetType();
         WriteUInt8(out, type);
         if (type == SpatialTypePoint) {
            // A point member has no blob section, so there is no flush() here, and mixed() in the
            // reader skips none. An empty point cannot be a member, because its NaN components
            // throw while being written.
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
   // Points into the stream and owns nothing, so the stream's bytes must stay alive while the
   // section is in use.
   const uint8_t* start;  // after the length varint
   uint64_t length;
};

// Moves the position past the section and returns a view of it, so the bounds can be read later or
// not at all. The length is checked before skipping.
BlobSection SkipBlobSection(ReadPosition& c) {
   uint64_t length = c.ReadVarint();
   if (length > c.remaining) corrupt("Spatial stream size is smaller than the expected blob size.");
   BlobSection section{c.data, length};
   c.Skip(length);
   return section;
}

// The payload of the first sub-blob of the type, or false when the section holds none.
bool FindSubBlob(const BlobSection& section, uint8_t type, ReadPosition& payload) {
   // Walks a list of size-prefixed sub-blobs, where the size counts the type byte; a size of 0
   // therefore cannot occur in a valid section. Types other than the wanted one are skipped.
   ReadPosition c{section.start, section.length};
   bool found = false;
   while (c.remaining > 0) {
      uint64_t size = c.ReadVarint();
      if (size == 0 || size > c.remaining) corrupt("Spatial stream size is smaller than the expected blob size.");
      if (!found && c.data[0] == type) {
         payload = ReadPosition{c.data + 1, size - 1};
         found = true;
      }
      // The walk goes on after a match, so damage in later sub-blobs is still reported. The found
      // flag keeps a second sub-blob of the same type from replacing the first.
      c.Skip(size);
   }
   return found;
}

// Rebuilds the upper corner by adding the stored extent to the lower one. On false, min and max
// keep what the caller put there; the reader ignores the result and tests the corners with
// IsValid() instead.
template <class C>
bool ReadBoundsBlob(const BlobSection& section, C& min, C& max, int8_t p) {
   ReadPosition c{nullptr, 0};
   if (!FindSubBlob(section, 3, c)) return false;
   if constexpr (Family<C>::geography) {
      double lat = ClampLatitude(p, ReadFixedPoint(c, p));
      double lon = ReadFixedPoint(c, p);
      double dlat = ReadFixedPoint(c, p), dlon = ReadFixedPoint(c, p);
      min = GeographyCoordinate(Latitude(lat), Longitude(lon));
      // The sum can pass the pole through rounding even when both parts are on the grid, so it is
      // clamped again.
      max = GeographyCoordinate(Latitude(ClampLatitude(p, lat + dlat)), Longitude(lon + dlon));
   } else {
      double a = ReadFixedPoint(c, p), b = ReadFixedPoint(c, p);
      double da = ReadFixedPoint(c, p), db = ReadFixedPoint(c, p);
      min = GeometryCoordinate(a, b);
      max = GeometryCoordinate(a + da, b + db);
   }
   return true;
}

// Builds a value from the bytes after the blob section. It works on the caller's position by
// reference, so whatever read() leaves unconsumed is visible to the caller, which treats it as
// extra data.
template <class C>
class CompressedReader {
   public:
   using F = Family<C>;

   CompressedReader(ReadPosition& c, int8_t p, korvane::pmr::memory_resource* r) : c(c), p(p), r(r) {}

   std::shared_ptr<Spatial> read(SpatialType type, const BlobSection& section) {
      C min, max;
      ReadBoundsBlob(section, min, max, p);
      switch (type) {
         // A point has no count or length, so the end of the stream is what tells an empty point
         // from a stored one.
         case SpatialTypePoint: return make<typename F::Point>(r, c.remaining == 0 ? emptyPoint() : point());
         case SpatialTypeLineString: return make<typename F::Line>(r, line(c, false, min, max));
         case SpatialTypePolygon: return make<typename F::Polygon>(r, polygon(min, max));
         case SpatialTypeMultiPoint: {
            Vec<C> points(r);
            // Concatenation appends further runs without merging them, so runs are read until the
            // stream ends, each added to the same vector.
            while (c.remaining > 0) {
               // The byte length is not needed, because the run is decoded at once and its own
               // count tells where it ends.
               c.ReadVarint();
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
   // The empty point as the text reader makes it (two positive quiet NaNs), so that the stored value is
   // written as "nan nan" and equals the value it was stored from.
   static C emptyPoint() { return F::make(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()); }

   // Reads an absolute coordinate pair, both for point values and for point members of mixed
   // values.
   C point() {
      double a = ReadFixedPoint(c, p);
      if constexpr (F::geography) a = ClampLatitude(p, a);
      double b = ReadFixedPoint(c, p);
      return F::make(a, b);
   }

   void run(ReadPosition& in, bool ring, Vec<C>& out) { decodeRun(in, ring, p, out); }

   LineStringPrimitive<C> line(ReadPosition& in, bool ring, const C& min, const C& max) {
      uint64_t length = in.ReadVarint();
      if (length > in.remaining) corrupt("Unexpected end of Spatial serialized stream");
      // The run stays compressed until it is iterated.
      auto coordinates = korvane::allocate_shared_object<CopyingSerializedCoordinateCollection<C>>(r, in.data, length, p, ring,
                                                                                                  korvane::pmr::polymorphic_allocator<char>(r));
      in.Skip(length);
      // Bounds are passed on when both corners are valid; otherwise two default coordinates take
      // their place, so half a box is not kept.
      bool bounded = min.IsValid() && max.IsValid();
      return LineStringPrimitive<C>(std::move(coordinates), bounded ? min : C(), bounded ? max : C());
   }

   // A ring count of 0 gives a polygon without rings. Since the first ring is the exterior one,
   // the polygon's bounds are also its bounds; the interior rings have none recorded.
   PolygonPrimitive<C> polygon(const C& min, const C& max) {
      uint64_t k = c.ReadVarint();
      typename PolygonPrimitive<C>::RingVector rings(r);
      if (k > 0) rings.push_back(line(c, true, min, max));
      for (uint64_t i = 1; i < k; ++i) rings.push_back(line(c, true, C(), C()));
      return PolygonPrimitive<C>::FromRings(std::move(rings), r);
   }

   // Reads groups of a count and its elements until the stream ends. A stream written in one go
   // has one group; each concatenation adds another, and the elements end up in one list.
   template <class T>
   Vec<T> groups() {
      Vec<T> elements(r);
      while (c.remaining > 0) {
         uint64_t count = c.ReadVarint();
         // Each element takes at least one byte for its section length, so the remaining bytes cap
         // the reservation and a damaged count cannot ask for an enormous one.
         if (elements.empty() && elements.capacity() < count) elements.reserve(std::min<uint64_t>(count, c.remaining));
         for (uint64_t i = 0; i < count; ++i) {
            BlobSection section = SkipBlobSection(c);
            C min, max;
            ReadBoundsBlob(section, min, max, p);
            if constexpr (std::is_same_v<T, PolygonPrimitive<C>>)
               elements.push_back(polygon(min, max));
            else
               elements.push_back(line(c, false, min, max));
         }
      }
      return elements;
   }

   // Has a single count and no loop to the end of the stream, because mixed values are not
   // accepted for concatenation.
   Vec<std::shared_ptr<const typename F::Singular>> mixed() {
      uint64_t count = c.ReadVarint();
      Vec<std::shared_ptr<const typename F::Singular>> members(r);
      members.reserve(std::min<uint64_t>(count, c.remaining));
      for (uint64_t i = 0; i < count; ++i) {
         uint8_t t = c.ReadUInt8();
         // The checks narrow the type step by step: above 7 is no type at all, 0 is the unknown
         // type, and 4 to 7 are multi or mixed values, which may not be nested. Point, line string
         // and polygon remain.
         if (t > 7) corrupt("Unrecognized SpatialType declarator");
         if (t == 0) corrupt(F::unknownInMixed);
         if (t >= 4) corrupt(F::nestedInMixed);
         if (t == SpatialTypePoint) {
            members.push_back(make<typename F::Point>(r, point()));
            continue;
         }
         BlobSection section = SkipBlobSection(c);
         C min, max;
         ReadBoundsBlob(section, min, max, p);
         if (t == SpatialTypeLineString)
            members.push_back(make<typename F::Line>(r, line(c, false, min, max)));
         else
            members.push_back(make<typename F::Polygon>(r, polygon(min, max)));
      }
      return members;
   }

   // The caller's position, shared and not copied.
   ReadPosition& c;
   int8_t p;
   korvane::pmr::memory_resource* r;
};

// Supplies the visitor for the compressed form; the digits, the bounds flag and the resource come
// from the base class.
class CompressedSpatialSerializerImpl final : public CompressedSpatialSerializer {
   public:
   using CompressedSpatialSerializer::CompressedSpatialSerializer;

   korvane::allocated_unique_ptr<SpatialOperation> CreateSerializationVisitor(SpatialByteVector& stream) const override {
      // The resource is passed twice: once to allocate the visitor itself and once for the buffer
      // in which the visitor collects sub-blobs.
      return korvane::allocate_unique<CompressedSerializationVisitor, SpatialOperation>(resource, stream, GetDigitsOfPrecision(), HasBounds(),
                                                                                         resource);
   }
};

// Concatenation primitives: each appends to the target and continues the CRC of its body.

uint32_t appendAndContinue(SpatialByteVector& target, const uint8_t* data, uint64_t size, uint32_t crc) {
   // Continuing the checksum over the appended bytes avoids reading the whole joined body again.
   // The data must not lie inside target, since growing the vector may move it.
   target.insert(target.end(), data, data + size);
   return SpatialSerializer::Crc32(crc, data, size);
}

// Appends the metadata, the digits byte and an empty blob section, and returns the checksum of
// those two body bytes for the next append to continue. ConcatCompressed later patches the
// checksum at a fixed position, so the header must start an empty target.
uint32_t AppendHeader(SpatialByteVector& target, const SpatialMetadata& m, int8_t digits) {
   SpatialByteVector block(target.get_allocator());
   m.Serialize(block);
   block.push_back(static_cast<uint8_t>(digits));
   block.push_back(0);
   uint32_t crc = SpatialSerializer::Crc32(0, block.data() + SpatialMetadata::SerializedSize(), 2);
   WriteUInt32At(block, SpatialMetadata::ChecksumPosition(), crc);
   target.insert(target.end(), block.begin(), block.end());
   return crc;
}

// A point, line string or polygon body (from its blob section on) as a one-element multi body.
uint32_t AppendSingleAsGroup(SpatialByteVector& target, SpatialType type, const uint8_t* source, uint64_t length, uint32_t crc) {
   ReadPosition c{source, length};
   SpatialByteVector prefix(target.get_allocator());
   if (type == SpatialTypePoint) {
      // A point's section is dropped because points in a run have none. A line or polygon keeps
      // its section, which becomes that of the group's element.
      SkipBlobSection(c);
      // The run length covers the coordinate bytes plus one byte for the count: a point of 4 bytes
      // gets the prefix 5, 1, and an empty point gets 1, 0.
      WriteVarint(prefix, c.remaining + 1);
   }
   // An empty point joins as a run of no coordinates: it adds nothing to the set of points.
   WriteVarint(prefix, type == SpatialTypePoint && c.remaining == 0 ? 0 : 1);
   crc = appendAndContinue(target, prefix.data(), prefix.size(), crc);
   return appendAndContinue(target, c.data, c.remaining, crc);
}

uint32_t AppendGroups(SpatialByteVector& target, const uint8_t* source, uint64_t length, uint32_t crc) {
   ReadPosition c{source, length};
   // Drops the section of the whole value, since a joined stream has just one at its front. What
   // remains are the groups or runs, in the form the reader loops over.
   SkipBlobSection(c);
   return appendAndContinue(target, c.data, c.remaining, crc);
}

bool singular(SpatialType t) { return t >= SpatialTypePoint && t <= SpatialTypePolygon; }
// Relies on the multi types following the singular ones in the same order, three apart, so a line
// string maps to a multi line string. Types that are not singular map to themselves.
SpatialType multiOf(SpatialType t) { return singular(t) ? static_cast<SpatialType>(t + 3) : t; }

// Reads the digits byte and the first section and no coordinates. It returns false when the stream
// records no bounds, which is the case for joined streams.
template <class C>
bool compressedBounds(const uint8_t* body, uint64_t size, C& min, C& max) {
   ReadPosition c{body, size};
   auto p = static_cast<int8_t>(c.ReadUInt8());
   BlobSection section = SkipBlobSection(c);
   return ReadBoundsBlob(section, min, max, p);
}

}

namespace SpatialSerializer {

SerializationImplementationHandle MakeCompressedSerializer(std::shared_ptr<const Spatial> value, int8_t digits, bool withBounds,
                                                           korvane::pmr::memory_resource* resource) {
   // A null resource means the ordinary heap, so the code below can use the resource without
   // testing it.
   if (!resource) resource = korvane::pmr::new_delete_resource();
   return korvane::allocate_unique<CompressedSpatialSerializerImpl, SerializationImplementation>(resource, std::move(value), digits,
                                                                                                 withBounds, resource);
}

std::shared_ptr<const Spatial> DeserializeCompressedBody(const SpatialMetadata& m, const uint8_t* body, uint64_t length,
                                                         korvane::pmr::memory_resource* r) {
   // The checksum covers the whole body, digits byte included, and is verified before any of it is
   // parsed.
   VerifyChecksum(body, length, m.GetChecksum());
   ReadPosition c{body, length};
   // The byte is signed: 0xFE means -2 digits, which is rounding to hundreds.
   auto p = static_cast<int8_t>(c.ReadUInt8());
   BlobSection section = SkipBlobSection(c);
   std::shared_ptr<Spatial> value;
   if (m.IsGeometry())
      value = CompressedReader<GeometryCoordinate>(c, p, r).read(m.GetSpatialType(), section);
   else if (m.IsGeography())
      value = CompressedReader<GeographyCoordinate>(c, p, r).read(m.GetSpatialType(), section);
   else
      value = make<UnknownSpatial>(r);
   // An unknown value ignores trailing bytes.
   if (c.remaining > 0 && value->GetType() != SpatialTypeUnknown) corrupt("Spatial stream contains extra data");
   // The precision is put on the value itself, since the reader passes it to the coordinate runs
   // but not to points and other values.
   value->SetDigitsOfPrecision(p);
   return value;
}

bool DeserializeCompressedBounds(const uint8_t* body, uint64_t size, GeographyCoordinate& min, GeographyCoordinate& max,
                                 korvane::pmr::memory_resource*) {
   // The section is read without verifying the checksum, since no metadata is passed in.
   return compressedBounds(body, size, min, max);
}

bool DeserializeCompressedBounds(const uint8_t* body, uint64_t size, GeometryCoordinate& min, GeometryCoordinate& max,
                                 korvane::pmr::memory_resource*) {
   return compressedBounds(body, size, min, max);
}

bool CanConcatCompressed(const SpatialMetadata& a, const uint8_t* bodyA, uint64_t lengthA, const SpatialMetadata& b, const uint8_t* bodyB,
                         uint64_t lengthB) {
   ReadPosition ca{bodyA, lengthA}, cb{bodyB, lengthB};
   uint8_t pa = ca.ReadUInt8(), pb = cb.ReadUInt8();
   // Both sides need the same digits, because runs and groups are joined as bytes and the result
   // has one digits byte. A point may join a multipoint, as both map to the same multi type;
   // unknown and mixed values are refused.
   return pa == pb && a.GetSpatialType() >= SpatialTypePoint && a.GetSpatialType() <= SpatialTypeMultiPolygon &&
          multiOf(a.GetSpatialType()) == multiOf(b.GetSpatialType()) && a.IsGeometry() == b.IsGeometry() && a.IsGeography() == b.IsGeography();
}

// Joins B to A, with target already holding A's full stream. CanConcatCompressed must have
// accepted the pair, as nothing here compares digits or types. A's bytes are read before target is
// replaced, so bodyA may point into target; bodyB must not, because B is appended after target has
// changed.
void ConcatCompressed(SpatialByteVector& target, const SpatialMetadata& a, const uint8_t* bodyA, uint64_t lengthA, const SpatialMetadata& b,
                      const uint8_t* bodyB, uint64_t lengthB, korvane::pmr::memory_resource*) {
   ReadPosition ca{bodyA, lengthA}, cb{bodyB, lengthB};
   auto pa = static_cast<int8_t>(ca.ReadUInt8());
   cb.ReadUInt8();
   // B's blob section is checked before the target changes, so a bad B leaves the target whole.
   {
      ReadPosition check = cb;
      SkipBlobSection(check);
   }
   // Starts from A's stored checksum, which is right when A stays in place and B is simply
   // appended. The branches that rebuild A replace it.
   uint32_t crc = a.GetChecksum();
   // A single value becomes a multi value, so the type in the header changes and a count goes in
   // front of the body; neither can be done by appending, hence the new buffer.
   if (singular(a.GetSpatialType())) {
      SpatialByteVector rebuilt(target.get_allocator());
      SpatialMetadata header(a.GetWhichSpatialSerializer(), a.GetSerializationFormatVersion(), multiOf(a.GetSpatialType()), a.IsGeometry(),
                             a.IsGeography(), a.GetChecksum());
      crc = AppendHeader(rebuilt, header, pa);
      crc = AppendSingleAsGroup(rebuilt, a.GetSpatialType(), ca.data, ca.remaining, crc);
      target = std::move(rebuilt);
   } else {
      // Works on a copy of the position, because AppendGroups below needs ca still standing at the
      // section.
      ReadPosition section = ca;
      uint64_t blobLength = section.ReadVarint();
      if (blobLength > section.remaining) corrupt("Spatial stream size is smaller than the expected blob size.");
      // With an empty section A already has the joined form, so target is left as it is and B's
      // bytes are appended without copying A.
      if (blobLength != 0) {
         // The joined stream carries no overall bounds: drop A's.
         SpatialByteVector rebuilt(target.get_allocator());
         crc = AppendHeader(rebuilt, a, pa);
         crc = AppendGroups(rebuilt, ca.data, ca.remaining, crc);
         target = std::move(rebuilt);
      }
   }
   if (singular(b.GetSpatialType()))
      crc = AppendSingleAsGroup(target, b.GetSpatialType(), cb.data, cb.remaining, crc);
   else
      crc = AppendGroups(target, cb.data, cb.remaining, crc);
   // Written last, when the checksum has taken in B's bytes; until then the header holds the
   // checksum of an earlier state.
   WriteUInt32At(target, SpatialMetadata::ChecksumPosition(), crc);
}

// Decodes one whole run for a collection that kept it compressed. The data starts at the count,
// after the length varint, and the digits and ring flag must be those the run was written with.
void ReadCoordinateRun(const uint8_t* data, uint64_t length, bool ring, int8_t digits, Vec<GeometryCoordinate>& out) {
   asDamage([&] {
      ReadPosition c{data, length};
      decodeRun(c, ring, digits, out);
   });
}

void ReadCoordinateRun(const uint8_t* data, uint64_t length, bool ring, int8_t digits, Vec<GeographyCoordinate>& out) {
   asDamage([&] {
      ReadPosition c{data, length};
      decodeRun(c, ring, digits, out);
   });
}

// Gives size and first coordinate without decoding the rest of the run. A result of 0 means that
// first was not set.
uint64_t ReadCoordinateRunHead(const uint8_t* data, uint64_t length, bool ring, int8_t digits, GeometryCoordinate& first) {
   return asDamage([&] { return decodeRunHead(ReadPosition{data, length}, ring, digits, first); });
}

uint64_t ReadCoordinateRunHead(const uint8_t* data, uint64_t length, bool ring, int8_t digits, GeographyCoordinate& first) {
   return asDamage([&] { return decodeRunHead(ReadPosition{data, length}, ring, digits, first); });
}

}
