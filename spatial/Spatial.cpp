// The object model: hashing, casts, primitives, the kinds' visits and bounds, and the geography centroid.
#include "spatial/Spatial.hpp"

#include "spatial/SpatialCollector.hpp"

#include <bit>
#include <cmath>

// Computes and caches hashes, builds and checks the line and polygon primitives, sends visitors to
// the matching callback and finds a geography's centroid. Hashing runs from Spatial::Hash through
// HashImpl down to the primitives; lines and polygons keep their own cached hash, with 0 meaning
// none yet. Construction goes upwards: vectors become collections, collections become primitives
// whose constructors refuse short lines and open rings, and a shared value is then made in the
// caller's resource. GetCentroid visits the value to gather unit vectors and averages them.
uint64_t Spatial::HashDouble(uint64_t accumulator, double d) {
   // -0.0 and +0.0 hash alike.
   if (d == 0.0) d = 0.0;
   // The bit pattern is hashed, not a rounded number, so doubles that differ only in their last
   // bit count as different.
   return Hash(accumulator, std::bit_cast<uint64_t>(d));
}

uint64_t Spatial::Hash() const {
   uint64_t h = LoadHash();
   if (h != 0) return h;
   // The preamble mixes in family and kind before the content, so a geography and a geometry with
   // equal primitive hashes still start from different seeds.
   h = HashEnd(HashImpl(HashPreamble(IsGeography(), GetType())));
   StoreHash(h);
   return h;
}

// Has to be called before the first Hash(), which would store a computed value and make this
// raise. Passing 0 leaves the value without a hash, and Hash() then computes one.
void Spatial::SetHash(uint64_t h) {
   if (LoadHash() != 0) throw SpatialConstViolationException("The Spatial object already has a hash value");
   StoreHash(h);
}

const char* Spatial::OGCTypeName(SpatialType type) {
   // Both 0 (unknown) and 8 (identifying) end in the default branch.
   switch (static_cast<uint8_t>(type)) {
      case 1: return "POINT";
      case 2: return "LINESTRING";
      case 3: return "POLYGON";
      case 4: return "MULTIPOINT";
      case 5: return "MULTILINESTRING";
      case 6: return "MULTIPOLYGON";
      case 7: return "MIXED";
      default: return "UNKNOWN";
   }
}

// The base versions of the casts only raise. Geometry and Geography each override their own one to
// return *this, so asking for the wrong family ends in an exception.
const Geometry& Spatial::AsGeometry() const { throw SpatialCastException("Spatial::AsGeometry: not a Geometry"); }
const Geography& Spatial::AsGeography() const { throw SpatialCastException("Spatial::AsGeography: not a Geography"); }

// The same scheme one level down: each concrete class overrides just the cast to itself, and the
// other casts reach these raising versions.
const PointGeography& Geography::AsPoint() const { throw GeographyCastException("Geography::AsPoint: not a PointGeography"); }
const LineStringGeography& Geography::AsLineString() const {
   throw GeographyCastException("Geography::AsLineString: not a LineStringGeography");
}
const PolygonGeography& Geography::AsPolygon() const { throw GeographyCastException("Geography::AsPolygon: not a PolygonGeography"); }
const MultiPointGeography& Geography::AsMultiPoint() const {
   throw GeographyCastException("Geography::AsMultiPoint: not a MultiPointGeography");
}
const MultiLineStringGeography& Geography::AsMultiLineString() const {
   throw GeographyCastException("Geography::AsMultiLineString: not a MultiLineStringGeography");
}
const MultiPolygonGeography& Geography::AsMultiPolygon() const {
   throw GeographyCastException("Geography::AsMultiPolygon: not a MultiPolygonGeography");
}
const MixedGeography& Geography::AsMixed() const { throw GeographyCastException("Geography::AsMixed: not a MixedGeography"); }

// The planar casts raise their own exception type, so a handler for GeographyCastException is not
// written for these.
const PointGeometry& Geometry::AsPoint() const { throw GeometryCastException("Geometry::AsPoint: not a PointGeometry"); }
const LineStringGeometry& Geometry::AsLineString() const { throw GeometryCastException("Geometry::AsLineString: not a LineStringGeometry"); }
const PolygonGeometry& Geometry::AsPolygon() const { throw GeometryCastException("Geometry::AsPolygon: not a PolygonGeometry"); }
const MultiPointGeometry& Geometry::AsMultiPoint() const { throw GeometryCastException("Geometry::AsMultiPoint: not a MultiPointGeometry"); }
const MultiLineStringGeometry& Geometry::AsMultiLineString() const {
   throw GeometryCastException("Geometry::AsMultiLineString: not a MultiLineStringGeometry");
}
const MultiPolygonGeometry& Geometry::AsMultiPolygon() const {
   throw GeometryCastException("Geometry::AsMultiPolygon: not a MultiPolygonGeometry");
}
const MixedGeometry& Geometry::AsMixed() const { throw GeometryCastException("Geometry::AsMixed: not a MixedGeometry"); }

// Primitives.

template <class C>
LineStringPrimitive<C>::LineStringPrimitive(std::shared_ptr<const Collection> coordinates, const C& min, const C& max)
   : coordinates(std::move(coordinates)), min(min), max(max) {
   // this-> is required here: the plain name is the constructor's parameter, which has already
   // been moved from.
   if (!this->coordinates) throw SpatialException("Invalid argument");
   if (this->coordinates->size() < 2) throw SpatialException("LineStringPrimitive must have at least two coordinates");
}

template <class C>
LineStringPrimitive<C> LineStringPrimitive<C>::MakeAsVector(Vector&& coordinates, const korvane::pmr::polymorphic_allocator<char>& allocator,
                                                            const C& min, const C& max) {
   // The length check is left to the constructor, so a vector with fewer than two coordinates
   // raises only after it has been turned into a collection.
   return LineStringPrimitive(MakeVectorCollection<C>(std::move(coordinates), allocator.resource()), min, max);
}

template <class C>
bool LineStringPrimitive<C>::IsClosed() const {
   // Two equal vertices A, A do not count as closed; the shortest closed line is A, B, A.
   if (coordinates->size() < 3) return false;
   // A copy: a lazily decoded collection frees its coordinates with its last iterator.
   C last;
   // Reaches the last vertex by walking the whole line, so the cost grows with the number of
   // vertices.
   for (const C& c : *coordinates) last = c;
   return last == coordinates->front();
}

// The count is folded in ahead of the vertices, so that ring boundaries matter when a polygon
// folds several rings in a row. Each step depends on the one before, so the order of the vertices
// matters too.
template <class C>
uint64_t LineStringPrimitive<C>::RingFold(uint64_t h) const {
   h = Spatial::Hash(h, coordinates->size());
   for (const C& c : *coordinates) h = Spatial::Hash(h, c.HashPrimitive());
   return h;
}

// Starts from the bare seed without family or kind; Spatial::Hash and mixedTerm add those around
// it.
template <class C>
uint64_t LineStringPrimitive<C>::HashPrimitive() const {
   uint64_t h = hash.Load();
   if (h != 0) return h;
   h = Spatial::HashEnd(RingFold(Spatial::HashSeed()));
   hash.Store(h);
   return h;
}

template <class C>
PolygonPrimitive<C>::PolygonPrimitive(Ring exterior, std::shared_ptr<const RingCollection> interiors,
                                      const korvane::pmr::polymorphic_allocator<char>& allocator, uint64_t hash)
   : exterior(std::move(exterior)), interiors(interiors ? std::move(interiors) : MakeEmptyCollection<Ring>(allocator.resource())), hash(hash) {
   // The checks need the finished members, since the parameters of the same names may have been
   // moved from. Every ring is walked to its end, so building a polygon visits all its vertices.
   if (!this->exterior.IsClosed()) throw SpatialException("PolygonPrimitive exterior ring must be closed");
   for (const Ring& r : *this->interiors)
      if (!r.IsClosed()) throw SpatialException("PolygonPrimitive interior rings must be closed");
}

template <class C>
PolygonPrimitive<C> PolygonPrimitive<C>::FromRings(RingVector&& rings, const korvane::pmr::polymorphic_allocator<char>& allocator) {
   if (rings.empty()) throw SpatialException("PolygonPrimitive must have an exterior ring");
   Ring exterior = std::move(rings.front());
   // Removes the slot whose ring was just moved out; left in place, it would become an interior
   // ring with a null collection. The other rings keep their order.
   rings.erase(rings.begin());
   auto interiors = MakeVectorCollection<Ring>(std::move(rings), allocator.resource());
   return PolygonPrimitive(std::move(exterior), std::move(interiors), allocator);
}

// Closing vertices are counted as stored: a square with one square hole gives 5 + 5 = 10.
template <class C>
uint64_t PolygonPrimitive<C>::GetCoordinateCount() const {
   uint64_t n = exterior.GetCoordinateCount();
   for (const Ring& r : *interiors) n += r.GetCoordinateCount();
   return n;
}

// Folds the rings directly, exterior first, as one running sequence finished by a single HashEnd.
// The rings' own HashPrimitive is not called, so their caches are neither used nor filled.
template <class C>
uint64_t PolygonPrimitive<C>::HashPrimitive() const {
   uint64_t h = hash.Load();
   if (h != 0) return h;
   h = exterior.RingFold(Spatial::HashSeed());
   for (const Ring& r : *interiors) h = r.RingFold(h);
   h = Spatial::HashEnd(h);
   hash.Store(h);
   return h;
}

// The member templates are defined in this source file and declared extern in the header, so these
// instantiations supply the code other sources link to. Another coordinate type would need its own
// lines in both places.
template class LineStringPrimitive<GeographyCoordinate>;
template class LineStringPrimitive<GeometryCoordinate>;
template class PolygonPrimitive<GeographyCoordinate>;
template class PolygonPrimitive<GeometryCoordinate>;

// Mixed elements: the kind code folded with the element's primitive hash.

namespace {
// The kind code is the starting accumulator, so a point and a line with equal primitive hashes
// give different terms. MultiTemplate::HashImpl adds the terms up.
template <class C>
uint64_t mixedTerm(const std::shared_ptr<const typename SpatialKinds<C>::Singular>& e) {
   using K = SpatialKinds<C>;
   switch (e->GetType()) {
      case SpatialTypePoint: return Spatial::Hash(1, static_cast<const typename K::Point&>(*e).GetPrimitive().HashPrimitive());
      case SpatialTypeLineString: return Spatial::Hash(2, static_cast<const typename K::Line&>(*e).GetPrimitive().HashPrimitive());
      case SpatialTypePolygon: return Spatial::Hash(3, static_cast<const typename K::Polygon&>(*e).GetPrimitive().HashPrimitive());
      // A term of 0 leaves the sum unchanged; the number of members is still folded in by
      // HashImpl.
      default: return 0;
   }
}
}

// Replaces the generic ElementTerm, which would ask for the primitive hash of a shared pointer;
// the element has to be followed to its concrete class first.
template <>
uint64_t MultiTemplate<MultiGeography, std::shared_ptr<const SingularGeography>, SpatialTypeMixed>::ElementTerm(
   const std::shared_ptr<const SingularGeography>& e) {
   return mixedTerm<GeographyCoordinate>(e);
}

template <>
uint64_t MultiTemplate<MultiGeometry, std::shared_ptr<const SingularGeometry>, SpatialTypeMixed>::ElementTerm(
   const std::shared_ptr<const SingularGeometry>& e) {
   return mixedTerm<GeometryCoordinate>(e);
}

// Visits.

void PointGeography::DoSpatialOperation(SpatialOperation& op) const { op.ProcessPointGeography(*this); }
// The override is needed in each concrete class, because only there does *this have the static
// type its callback takes.
void LineStringGeography::DoSpatialOperation(SpatialOperation& op) const { op.ProcessLineStringGeography(*this); }
void PolygonGeography::DoSpatialOperation(SpatialOperation& op) const { op.ProcessPolygonGeography(*this); }
void MultiPointGeography::DoSpatialOperation(SpatialOperation& op) const { op.ProcessMultiPointGeography(*this); }
void MultiLineStringGeography::DoSpatialOperation(SpatialOperation& op) const { op.ProcessMultiLineStringGeography(*this); }
void MultiPolygonGeography::DoSpatialOperation(SpatialOperation& op) const { op.ProcessMultiPolygonGeography(*this); }
void MixedGeography::DoSpatialOperation(SpatialOperation& op) const { op.ProcessMixedGeography(*this); }
void PointGeometry::DoSpatialOperation(SpatialOperation& op) const { op.ProcessPointGeometry(*this); }
void LineStringGeometry::DoSpatialOperation(SpatialOperation& op) const { op.ProcessLineStringGeometry(*this); }
void PolygonGeometry::DoSpatialOperation(SpatialOperation& op) const { op.ProcessPolygonGeometry(*this); }
void MultiPointGeometry::DoSpatialOperation(SpatialOperation& op) const { op.ProcessMultiPointGeometry(*this); }
void MultiLineStringGeometry::DoSpatialOperation(SpatialOperation& op) const { op.ProcessMultiLineStringGeometry(*this); }
void MultiPolygonGeometry::DoSpatialOperation(SpatialOperation& op) const { op.ProcessMultiPolygonGeometry(*this); }
void MixedGeometry::DoSpatialOperation(SpatialOperation& op) const { op.ProcessMixedGeometry(*this); }
void UnknownSpatial::DoSpatialOperation(SpatialOperation& op) const { op.ProcessUnknownSpatial(*this); }
void IdentifyingSpatial::DoSpatialOperation(SpatialOperation& op) const { op.ProcessIdentifyingSpatial(*this); }

// Bounds lists: one pair per non-empty part.

void MultiPointGeography::GetBounds(BoundsList& list) const {
   // A point is both of its own corners, so it is entered twice as a pair of no extent.
   for (const GeographyCoordinate& c : *collection)
      if (!c.IsEmpty()) list.emplace_back(c, c);
}

void MultiLineStringGeography::GetBounds(BoundsList& list) const {
   // Corners are passed on as the line stores them; a line built without bounds contributes its
   // default corners.
   for (const GeographyLineString& l : *collection)
      if (l.GetCoordinateCount() != 0) list.emplace_back(l.GetMin(), l.GetMax());
}

void MultiPolygonGeography::GetBounds(BoundsList& list) const {
   // Only the exterior ring's corners are used; any stored with interior rings play no part.
   for (const GeographyPolygon& p : *collection)
      if (p.GetCoordinateCount() != 0) list.emplace_back(p.GetExteriorRing().GetMin(), p.GetExteriorRing().GetMax());
}

void MixedGeography::GetBounds(BoundsList& list) const {
   for (const auto& e : *collection) {
      if (e->IsEmpty()) continue;
      GeographyCoordinate min, max;
      // The result is not looked at: for a non-empty element the corners are written before they
      // are tested, and the pair is appended either way.
      e->GetBounds(min, max);
      list.emplace_back(min, max);
   }
}

// Construction helpers.

LineStringGeography::LineStringGeography(const korvane::pmr::polymorphic_allocator<char>& allocator)
   : SingularTemplate(GeographyLineString(MakeEmptyCollection<GeographyCoordinate>(allocator.resource()))) {}

PolygonGeography::PolygonGeography(const korvane::pmr::polymorphic_allocator<char>& allocator)
   : SingularTemplate(GeographyPolygon(GeographyLineString(MakeEmptyCollection<GeographyCoordinate>(allocator.resource())), nullptr, allocator)) {}

std::shared_ptr<const LineStringGeography> LineStringGeography::MakeAsVector(GeographyCoordinateVector&& coordinates,
                                                                             const korvane::pmr::polymorphic_allocator<char>& allocator) {
   return MakeSpatial<LineStringGeography>(allocator, GeographyLineString::MakeAsVector(std::move(coordinates), allocator));
}

std::shared_ptr<const PolygonGeography> PolygonGeography::MakeAsVector(
   GeographyCoordinateVector&& exterior,
   std::vector<GeographyCoordinateVector, korvane::pmr::polymorphic_allocator<GeographyCoordinateVector>>&& interiors,
   const korvane::pmr::polymorphic_allocator<char>& allocator) {
   // The ring list keeps the exterior in front and the holes behind it. Closure is not checked
   // while rings are added, only when ToPolygon builds the primitive.
   GeographyPolygonRingList rings(allocator);
   rings.SetExterior(GeographyLineString::MakeAsVector(std::move(exterior), allocator));
   for (auto& ring : interiors) rings.AddInterior(GeographyLineString::MakeAsVector(std::move(ring), allocator));
   return MakeSpatial<PolygonGeography>(allocator, rings.ToPolygon());
}

// The exterior always goes to the front, even when interior rings were added earlier: [H] becomes
// [E, H], and a second call with E2 gives [E2, H]. The flag is what tells a front exterior from a
// front hole.
template <class C>
void PolygonRingListOf<C>::SetExterior(Ring ring) {
   if (hasExterior) rings.erase(rings.begin());
   rings.insert(rings.begin(), std::move(ring));
   hasExterior = true;
}

template <class C>
PolygonPrimitive<C> PolygonRingListOf<C>::ToPolygon() const {
   if (rings.empty()) throw SpatialException("PolygonPrimitive must have an exterior ring");
   // Copies the ring primitives, which share their coordinates through shared pointers, so the
   // list stays as it was and ToPolygon can be called again.
   typename PolygonPrimitive<C>::RingVector interiors(rings.begin() + 1, rings.end(), allocator);
   return PolygonPrimitive<C>(rings.front(), MakeVectorCollection<Ring>(std::move(interiors), allocator.resource()), allocator);
}

template class PolygonRingListOf<GeographyCoordinate>;
template class PolygonRingListOf<GeometryCoordinate>;

std::shared_ptr<const LineStringGeometry> LineStringGeometry::MakeAsVector(GeometryCoordinateVector&& coordinates,
                                                                       const korvane::pmr::polymorphic_allocator<char>& allocator) {
   return MakeLineStringGeometry(allocator, GeometryLineString::MakeAsVector(std::move(coordinates), allocator));
}

std::shared_ptr<const PolygonGeometry> PolygonGeometry::MakeAsVector(
   GeometryCoordinateVector&& exterior,
   std::vector<GeometryCoordinateVector, korvane::pmr::polymorphic_allocator<GeometryCoordinateVector>>&& interiors,
   const korvane::pmr::polymorphic_allocator<char>& allocator) {
   PolygonRingList rings(allocator);
   rings.SetExterior(GeometryLineString::MakeAsVector(std::move(exterior), allocator));
   for (auto& ring : interiors) rings.AddInterior(GeometryLineString::MakeAsVector(std::move(ring), allocator));
   return MakePolygonGeometry(allocator, rings.ToPolygon());
}

std::shared_ptr<const SpatialCollection<GeometryLineString>> MakeEmptyRingCollection(const korvane::pmr::polymorphic_allocator<char>& allocator) {
   return MakeEmptyCollection<GeometryLineString>(allocator.resource());
}

std::shared_ptr<const SpatialCollection<GeometryLineString>> MakeRingCollection(SpatialCollection<GeometryLineString>::Vector&& rings,
                                                                                const korvane::pmr::polymorphic_allocator<char>& allocator) {
   return MakeVectorCollection<GeometryLineString>(std::move(rings), allocator.resource());
}

// The line is taken by value and moved on, so a caller passing a temporary copies no primitive.
std::shared_ptr<const LineStringGeometry> MakeLineStringGeometry(const korvane::pmr::polymorphic_allocator<char>& allocator, GeometryLineString line) {
   return MakeSpatial<LineStringGeometry>(allocator, std::move(line));
}

std::shared_ptr<const PolygonGeometry> MakePolygonGeometry(const korvane::pmr::polymorphic_allocator<char>& allocator, GeometryPolygon polygon) {
   return MakeSpatial<PolygonGeometry>(allocator, std::move(polygon));
}

// The centroid: the normalised mean of the vertices' unit vectors.

namespace {

using DoubleVector = std::vector<double, korvane::pmr::polymorphic_allocator<double>>;

// Appends the unit vector of every point, line vertex and exterior-ring vertex (without the closing one).
class CoordinateExtractor final : public SpatialPrimitiveOperation {
   public:
   // The three vectors belong to the caller and grow in step: index i in each of them describes
   // the same vertex.
   CoordinateExtractor(DoubleVector* x, DoubleVector* y, DoubleVector* z) : x(x), y(y), z(z) {}

   void ProcessPrimitive(const GeographyCoordinate& c) override {
      // The angles go straight into sin and cos, so they are used as radians. x carries the sine
      // of the longitude and y the cosine: latitude 0, longitude 0 gives (0, 1, 0), and a quarter
      // turn east gives about (1, 0, 0).
      double lat = c.GetLatitude().Get(), lon = c.GetLongitude().Get();
      x->push_back(std::cos(lat) * std::sin(lon));
      y->push_back(std::cos(lat) * std::cos(lon));
      z->push_back(std::sin(lat));
   }
   // Nothing is dropped for a closed line, so its shared end vertex weighs twice in the mean.
   void ProcessPrimitive(const GeographyLineString& l) override {
      for (const GeographyCoordinate& c : l.GetCoordinates()) ProcessPrimitive(c);
   }
   void ProcessPrimitive(const GeographyPolygon& p) override {
      // Remembers the size before the ring, so that only a vertex added by this polygon can be
      // taken off again.
      size_t before = x->size();
      ProcessPrimitive(p.GetExteriorRing());
      // Drops the closing vertex, which repeats the first and would pull the mean towards it: a
      // ring A, B, C, A contributes A, B and C. Interior rings are not visited at all.
      if (x->size() > before) {
         x->pop_back();
         y->pop_back();
         z->pop_back();
      }
   }
   // Planar primitives have no place on the sphere and add nothing.
   void ProcessPrimitive(const GeometryPolygon&) override {}
   void ProcessPrimitive(const GeometryLineString&) override {}
   void ProcessPrimitive(const GeometryCoordinate&) override {}

   private:
   DoubleVector* x;
   DoubleVector* y;
   DoubleVector* z;
};

// Turns a direction back into latitude and longitude. The vector must not have zero length,
// because the scaling divides by its length.
GeographyCoordinate coordinateFromVector(double x, double y, double z) {
   double d = x * x + y * y + z * z;
   // Skipped when the squared length is exactly 1. Otherwise x and y are scaled and z is rebuilt
   // from them: (3, 0, 4) has length 5, x becomes about 0.6, e about 0.64 and z about 0.8.
   if (!(d == 1.0)) {
      double l = std::sqrt(d);
      x *= 1.0 / l;
      y *= 1.0 / l;
      double e = 1.0 - x * x - y * y;
      // Rounding can push x * x + y * y just above 1 near the equator; without the clamp the
      // square root would give NaN.
      if (e < 0) e = 0;
      // The root loses the sign, so the hemisphere is taken from the original z.
      z = std::signbit(z) ? -std::sqrt(e) : std::sqrt(e);
   }
   // atan2 takes x first because x holds the sine of the longitude, as CoordinateExtractor lays it
   // out.
   return GeographyCoordinate(Latitude(std::asin(z)), Longitude(std::atan2(x, y)));
}

}

GeographyCoordinate Geography::GetCentroid(const korvane::pmr::polymorphic_allocator<char>& allocator) const {
   DoubleVector xs(allocator), ys(allocator), zs(allocator);
   CoordinateExtractor extractor(&xs, &ys, &zs);
   DoSpatialOperation(extractor);
   size_t n = xs.size();
   // No vertices means no direction, and the division by n below would fail; the default
   // coordinate stands for that.
   if (n == 0) return GeographyCoordinate();
   if (n == 1) return coordinateFromVector(xs[0], ys[0], zs[0]);
   double mx = xs[0], my = ys[0], mz = zs[0];
   for (size_t i = 1; i < n; ++i) {
      mx += xs[i];
      my += ys[i];
      mz += zs[i];
   }
   // Turns the sums into the mean vector, which lies inside the unit sphere and gets shorter the
   // more the vertices spread out.
   double f = 1.0 / static_cast<double>(n);
   mx *= f;
   my *= f;
   mz *= f;
   double l2 = my * my + mx * mx + mz * mz;
   // A squared length below 1e-30 means a mean shorter than 1e-15, which is rounding noise without
   // a usable direction. Otherwise the mean is stretched to unit length.
   if (!(l2 < 1e-30)) {
      double l = std::sqrt(l2);
      return coordinateFromVector(mx * (1.0 / l), my * (1.0 / l), mz * (1.0 / l));
   }
   // The vertices cancel out: take the pole of the great circle through the first vertex and another one.
   size_t h = n / 2;
   double px = xs[0], py = ys[0], pz = zs[0];
   // Starts with the vertex halfway through the list. For three vertices on the equator at 0, 120
   // and 240 degrees, n is 3, h is 1 and q is the one at 120.
   double qx = xs[h], qy = ys[h], qz = zs[h];
   auto sq = [](double v) { return v * v; };
   // True when q lies opposite p. Opposite vectors span no single plane, and their cross product
   // would vanish.
   if (sq(px + qx) < 1e-30 && sq(py + qy) < 1e-30 && sq(pz + qz) < 1e-30) {
      // With just two opposite vertices there is no third one to fix a plane, so the first vertex
      // is returned.
      if (n == 2) return coordinateFromVector(px, py, pz);
      // In range because n is at least 3 here: n = 3 gives index 2, n = 4 gives index 3.
      qx = xs[h + 1];
      qy = ys[h + 1];
      qz = zs[h + 1];
   }
   // The cross product q x p is perpendicular to both vertices. In the three-vertex example above
   // only cz is clearly non-zero, about 0.87, so the result is the north pole; listing the
   // vertices the other way round gives the south pole.
   double cx = qy * pz - qz * py, cy = qz * px - qx * pz, cz = qx * py - qy * px;
   double k = std::sqrt(cy * cy + cx * cx + cz * cz);
   // Scaled to unit length first, since the cross product is shorter than 1 unless p and q stand
   // at right angles.
   return coordinateFromVector(cx * (1.0 / k), cy * (1.0 / k), cz * (1.0 / k));
}
