// The simple form: its serialization visitor and implementation, and its body reader.
#include "spatial/SerializationImplementation.hpp"
#include "spatial/SerializedFamilies.hpp"

using namespace SpatialByteCodec;
using namespace spatial_serialized;

namespace {

// Writes the body: big-endian 32-bit counts, coordinates as two doubles, a mixed member led by its kind byte.
class SimpleSerializationVisitor final : public SpatialOperation {
   public:
   // Keeps a reference to the caller's byte vector, so that vector must outlive the visitor; bytes
   // are appended as each value is visited.
   explicit SimpleSerializationVisitor(SpatialByteVector& out) : out(out) {}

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
   // Writes no body at all, which matches DeserializeSimpleBody: it builds an UnknownSpatial
   // without reading and raises if bytes are left over.
   void ProcessUnknownSpatial(const UnknownSpatial&) override {}
   void ProcessIdentifyingSpatial(const IdentifyingSpatial&) override {}

   private:
   // Family fixes the order: latitude then longitude for geography, x then y for geometry.
   // SimpleReader::coordinate has to read them back in the same order.
   template <class C>
   void coordinate(const C& c) {
      WriteFloat64(out, Family<C>::first(c));
      WriteFloat64(out, Family<C>::second(c));
   }
   // The count goes first so that the reader knows where the line ends: 3 vertices take 4 + 3 * 16
   // = 52 bytes.
   template <class C>
   void line(const LineStringPrimitive<C>& l) {
      WriteUInt32(out, static_cast<uint32_t>(l.GetCoordinates().size()));
      for (const C& c : l.GetCoordinates()) coordinate(c);
   }
   // The ring count includes the exterior ring, so a polygon with 2 interior rings writes 3. The
   // exterior must be written first, because FromRings takes the first ring it gets as the
   // exterior.
   template <class C>
   void polygon(const PolygonPrimitive<C>& p) {
      WriteUInt32(out, static_cast<uint32_t>(p.GetInteriorRings().size() + 1));
      line(p.GetExteriorRing());
      for (const auto& ring : p.GetInteriorRings()) line(ring);
   }
   // Overload resolution prefers the line and polygon forms below as more specialised, which
   // leaves bare coordinates to this one and lets multi stay a single loop.
   template <class C>
   void element(const C& c) { coordinate(c); }
   template <class C>
   void element(const LineStringPrimitive<C>& l) { line(l); }
   template <class C>
   void element(const PolygonPrimitive<C>& p) { polygon(p); }
   // Elements carry no kind byte here, since the type in the metadata already tells the reader
   // what they are.
   template <class V>
   void multi(const V& v) {
      WriteUInt32(out, static_cast<uint32_t>(v.GetCount()));
      for (const auto& e : v) element(e);
   }
   // C cannot be deduced from V, so the callers name it; it selects the family whose classes the
   // members are cast to.
   template <class C, class V>
   void mixed(const V& v) {
      using F = Family<C>;
      WriteUInt32(out, static_cast<uint32_t>(v.GetCount()));
      for (const auto& e : v) {
         SpatialType type = e->GetType();
         WriteUInt8(out, type);
         // GetType is a constant of each concrete class, so it settles which static_cast fits the
         // member.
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

// Rebuilds one value by mirroring the visitor above field by field. The methods advance one shared
// position, so they must run in exactly the order in which the fields were written.
template <class C>
class SimpleReader {
   public:
   using F = Family<C>;

   SimpleReader(ReadPosition& c, korvane::pmr::memory_resource* r) : c(c), r(r) {}

   // No corners are passed to the values built here, so they keep default ones: the form holds no
   // bounds.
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
   uint64_t reservable(uint64_t count, uint64_t elementSize) const { return std::min<uint64_t>(count, c.remaining / elementSize); }

   C coordinate() {
      // Two separate statements fix the order of the reads; as arguments of one call they could be
      // evaluated in either order and swap the values.
      double a = c.ReadFloat64();
      double b = c.ReadFloat64();
      return F::make(a, b);
   }
   LineStringPrimitive<C> line() {
      uint32_t n = c.ReadUInt32();
      // Checked before anything is allocated, so a short line is reported as a damaged stream and
      // not by the primitive's own constructor.
      if (n < 2) corrupt(F::shortLine);
      Vec<C> coordinates(r);
      // A coordinate takes 16 bytes: with 100 bytes left, a claimed count of one million reserves
      // only 100 / 16 = 6 slots.
      coordinates.reserve(reservable(n, 16));
      for (uint32_t i = 0; i < n; ++i) coordinates.push_back(coordinate());
      return LineStringPrimitive<C>::MakeAsVector(std::move(coordinates), r);
   }
   PolygonPrimitive<C> polygon() {
      uint32_t k = c.ReadUInt32();
      typename PolygonPrimitive<C>::RingVector rings(r);
      // Each ring takes at least the 4 bytes of its own count, which bounds how many rings can
      // follow.
      rings.reserve(reservable(k, 4));
      for (uint32_t i = 0; i < k; ++i) rings.push_back(line());
      // FromRings refuses a ring count of 0, and the polygon constructor refuses rings that are
      // not closed.
      return PolygonPrimitive<C>::FromRings(std::move(rings), r);
   }
   // The branch is chosen at compile time from the element type, so elements can serve points,
   // lines and polygons with one loop.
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
      uint32_t n = c.ReadUInt32();
      Vec<T> out(r);
      // 4 bytes is the least a line or polygon can take; points take 16, so for them this is only
      // a looser upper limit.
      out.reserve(reservable(n, 4));
      for (uint32_t i = 0; i < n; ++i) out.push_back(element<T>());
      return out;
   }
   Vec<std::shared_ptr<const typename F::Singular>> mixed() {
      uint32_t n = c.ReadUInt32();
      Vec<std::shared_ptr<const typename F::Singular>> members(r);
      // The kind byte alone gives the lower limit of 1 byte per member.
      members.reserve(reservable(n, 1));
      for (uint32_t i = 0; i < n; ++i) {
         uint8_t t = c.ReadUInt8();
         // The order of the three tests sorts the bad bytes: 8 and above are unknown codes, 0 is
         // the unknown kind, and 4 to 7 are multi or mixed kinds. Only 1, 2 and 3 pass, so the
         // final else below can only mean a polygon.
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

   // A reference, not a copy: DeserializeSimpleBody looks at the same position afterwards to find
   // unread bytes.
   ReadPosition& c;
   korvane::pmr::memory_resource* r;
};

class SimpleSpatialSerializerImpl final : public SimpleSpatialSerializer {
   public:
   using SimpleSpatialSerializer::SimpleSpatialSerializer;

   // The visitor comes from the serializer's own resource and refers to the stream, so the stream
   // must stay alive as long as the visitor does.
   korvane::allocated_unique_ptr<SpatialOperation> CreateSerializationVisitor(SpatialByteVector& stream) const override {
      return korvane::allocate_unique<SimpleSerializationVisitor, SpatialOperation>(resource, stream);
   }
};

}

namespace SpatialSerializer {

SerializationImplementationHandle MakeSimpleSerializer(std::shared_ptr<const Spatial> value, korvane::pmr::memory_resource* resource) {
   // Replaced before use because the resource serves twice: it allocates the serializer and is
   // also handed to its constructor.
   if (!resource) resource = korvane::pmr::new_delete_resource();
   return korvane::allocate_unique<SimpleSpatialSerializerImpl, SerializationImplementation>(resource, std::move(value), resource);
}

std::shared_ptr<const Spatial> DeserializeSimpleBody(const SpatialMetadata& m, const uint8_t* body, uint64_t length,
                                                     korvane::pmr::memory_resource* r) {
   // Runs over the whole body before any field is decoded.
   VerifyChecksum(body, length, m.GetChecksum());
   ReadPosition c{body, length};
   std::shared_ptr<Spatial> value;
   if (m.IsGeometry())
      value = SimpleReader<GeometryCoordinate>(c, r).read(m.GetSpatialType());
   else if (m.IsGeography())
      value = SimpleReader<GeographyCoordinate>(c, r).read(m.GetSpatialType());
   else
      value = make<UnknownSpatial>(r);
   // A body must be used up exactly. For an unknown value nothing has been read, so any byte at
   // all raises here.
   if (c.remaining > 0) corrupt("Spatial stream contains extra data");
   return value;
}

}
