// Winding order of polygon rings: exterior rings run counter-clockwise and holes clockwise in the plane of longitude
// and latitude. autoVertexOrder reverses the rings that break the rule, invertVertexOrder every ring.
#include "rts/runtime/geography/GeographyRuntime.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/geography/GeographySupport.hpp"
#include "spatial/Spatial.hpp"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace norda {

namespace WindingOrder {
// The numbers must match the first two of Orientation, since isRingInverted compares the two enums
// by value.
enum class Polarity : uint8_t { CounterClockwise = 0, Clockwise = 1 };
}

namespace {

using Coordinate = GeographyCoordinate;
using Ring = LineStringPrimitive<Coordinate>;
using PolygonShape = PolygonPrimitive<Coordinate>;
using CoordinateVector = GeographyCoordinateVector;

// Undetermined has no counterpart in Polarity, so a ring without a clear direction counts as
// inverted, whether it is an exterior ring or a hole.
enum class Orientation : uint8_t { CounterClockwise = 0, Clockwise = 1, Undetermined = 2 };

// The direction of the edge from the lowest vertex, as a key that orders edges by their angle from due east even
// when an edge is nearly horizontal or nearly vertical, where the plain cosine loses the difference.
struct EdgeKey {
   double cosine;
   // Decides between equal cosines; edgeKey leaves it at 0 unless the edge is nearly horizontal.
   double second;
};

// f is the difference in longitude and h the difference in latitude from the lowest vertex. As h
// is not negative, a larger cosine means a smaller angle from east. In the plain case f = 3 and h
// = 4 give 3 / 5 = 0.6.
EdgeKey edgeKey(double f, double h) {
   const double ff = f * f, hh = h * h, both = ff + hh;
   // The square of h is lost in the sum, so the cosine rounds to 1 or -1. The next term of its
   // series is kept apart: f = 1 and h = 1e-9 give 1 and -5e-19.
   if (both == ff) {
      const double c = f < 0 ? -1.0 : 1.0;
      return {c, -0.5 * h * h / ff * c};
   }
   // The square of f is lost instead, so the cosine comes from the first two terms of its series
   // in f / h.
   if (both == hh) {
      const double q = f / h;
      return {q - 0.5 * q * q * q, 0};
   }
   return {f / std::sqrt(both), 0};
}

// The lowest vertex lies on the ring's convex hull, so the turn there gives the direction of the
// whole ring. The ring must be closed and hold at least three coordinates. For the square (0,0),
// (1,0), (1,1), (0,1), (0,0) the outgoing edge has cosine 1 and the incoming one 0, hence
// counter-clockwise.
Orientation orientationOf(const CoordinateVector& ring) {
   const size_t n = ring.size();
   size_t lowest = 0;
   double lowestLatitude = INFINITY;
   bool found = false;
   for (size_t i = 0; i < n; ++i) {
      const double y = ring[i].GetLatitude().Get();
      // The strict comparison keeps the first of equal latitudes, so the closing copy of the first
      // vertex is not chosen and a next vertex exists.
      if (y < lowestLatitude) {
         lowestLatitude = y;
         lowest = i;
         found = true;
      }
   }
   if (!found) lowest = 0;
   const Coordinate& p = ring[lowest];
   // The last coordinate repeats the first, so the vertex before index 0 is at n - 2.
   const Coordinate& a = ring[lowest ? lowest - 1 : n - 2];
   const Coordinate& b = ring[lowest + 1];
   const double xp = p.GetLongitude().Get(), yp = p.GetLatitude().Get();
   const double fa = a.GetLongitude().Get() - xp, fb = b.GetLongitude().Get() - xp;
   // With the neighbours on opposite sides of the lowest vertex the longitudes suffice: passing
   // the bottom from east to west, as with fa = 2 and fb = -1, is clockwise.
   if ((fa < 0) != (fb < 0)) return fb <= fa ? Orientation::Clockwise : Orientation::CounterClockwise;
   const EdgeKey ka = edgeKey(fa, a.GetLatitude().Get() - yp), kb = edgeKey(fb, b.GetLatitude().Get() - yp);
   const bool cosinesDiffer = ka.cosine != kb.cosine;
   // Both neighbours lie on the same side, so the angles decide: if the edge to the next vertex is
   // nearer to due east than the edge to the previous one, the ring runs counter-clockwise.
   const double left = cosinesDiffer ? kb.cosine : kb.second, right = cosinesDiffer ? ka.cosine : ka.second;
   if (left > right) return Orientation::CounterClockwise;
   if (left < right) return Orientation::Clockwise;
   return Orientation::Undetermined;
}

CoordinateVector coordinatesOf(const Ring& ring, korvane::pmr::memory_resource& resource) {
   return ring.GetCoordinates().ToVector(korvane::pmr::polymorphic_allocator<Coordinate>(&resource));
}

bool isRingInverted(const Ring& ring, korvane::pmr::polymorphic_allocator<Coordinate>& allocator, WindingOrder::Polarity polarity) {
   CoordinateVector coordinates = ring.GetCoordinates().ToVector(allocator);
   // A polygon's rings are closed and hold at least three coordinates; anything shorter has no orientation.
   if (coordinates.size() < 3) return true;
   return static_cast<uint8_t>(orientationOf(coordinates)) != static_cast<uint8_t>(polarity);
}

// Rings are numbered from 1, the exterior one, with the holes from 2 on; 0 means that no ring
// breaks the rule. The search stops at the first hit, so later rings remain unchecked.
uint64_t findFirstInvertedRing(const PolygonShape& polygon, korvane::pmr::polymorphic_allocator<Coordinate>& allocator) {
   if (isRingInverted(polygon.GetExteriorRing(), allocator, WindingOrder::Polarity::CounterClockwise)) return 1;
   uint64_t number = 2;
   for (const Ring& ring : polygon.GetInteriorRings()) {
      if (isRingInverted(ring, allocator, WindingOrder::Polarity::Clockwise)) return number;
      ++number;
   }
   return 0;
}

Ring reorientRing(const Ring& ring, korvane::pmr::memory_resource& resource, bool autoCheck, bool isExterior) {
   korvane::pmr::polymorphic_allocator<Coordinate> allocator(&resource);
   CoordinateVector coordinates = coordinatesOf(ring, resource);
   const auto polarity = isExterior ? WindingOrder::Polarity::CounterClockwise : WindingOrder::Polarity::Clockwise;
   // Without autoCheck the ring is reversed whatever its direction. Reversing a closed ring leaves
   // it closed at the same vertex.
   if (!autoCheck || isRingInverted(ring, allocator, polarity)) {
      CoordinateVector reversed(coordinates.rbegin(), coordinates.rend(), allocator);
      coordinates = std::move(reversed);
   }
   return Ring::MakeAsVector(std::move(coordinates), korvane::pmr::polymorphic_allocator<char>(&resource));
}

// first names a ring already known to be inverted, which is reversed without a second check; 0
// means none is known. With automatic and first = 2, the first hole is reversed outright and the
// other rings are checked. Without automatic all are reversed.
PolygonShape reorientRings(const PolygonShape& polygon, uint64_t first, korvane::pmr::memory_resource& resource, bool automatic) {
   korvane::pmr::polymorphic_allocator<char> memory(&resource);
   Ring exterior = reorientRing(polygon.GetExteriorRing(), resource, automatic && first != 1, true);
   SpatialCollection<Ring>::Vector interior{korvane::pmr::polymorphic_allocator<Ring>(&resource)};
   interior.reserve(polygon.GetInteriorRings().size());
   uint64_t number = 2;
   for (const Ring& ring : polygon.GetInteriorRings()) {
      interior.push_back(reorientRing(ring, resource, automatic && number != first, false));
      ++number;
   }
   return PolygonShape(std::move(exterior), MakeVectorCollection<Ring>(std::move(interior), &resource), memory);
}

// Null means that nothing has to change, which happens only in automatic mode.
std::shared_ptr<const PolygonGeography> reorientPolygon(const PolygonShape& polygon, korvane::pmr::memory_resource& resource, bool automatic) {
   korvane::pmr::polymorphic_allocator<Coordinate> allocator(&resource);
   uint64_t first = 0;
   if (automatic) {
      first = findFirstInvertedRing(polygon, allocator);
      if (!first) return nullptr;
   }
   auto result = korvane::allocate_shared_object<PolygonGeography>(&resource, reorientRings(polygon, first, resource, automatic));
   result->Hash();
   return result;
}

// Null tells the caller to keep its value. Polygons, multipolygons and mixed collections are
// handled; other types have no rings to turn.
std::shared_ptr<const Spatial> adjustWindingOrder(const Geography& geography, korvane::pmr::memory_resource& resource, bool automatic) {
   korvane::pmr::polymorphic_allocator<Coordinate> allocator(&resource);
   korvane::pmr::polymorphic_allocator<char> memory(&resource);
   switch (static_cast<int>(geography.GetType())) {
      case 3: return reorientPolygon(geography.AsPolygon().GetPrimitive(), resource, automatic);
      case 6: {
         const auto& polygons = geography.AsMultiPolygon().GetCollection();
         std::vector<bool, korvane::pmr::polymorphic_allocator<bool>> marked{korvane::pmr::polymorphic_allocator<bool>(&resource)};
         marked.reserve(polygons.size());
         bool any = false;
         for (const PolygonShape& polygon : polygons) {
            // The marks spare the second pass from searching again for polygons that stay as they
            // are.
            marked.push_back(automatic && findFirstInvertedRing(polygon, allocator) != 0);
            any = any || marked.back();
         }
         if (automatic && !any) return nullptr;
         SpatialCollection<PolygonShape>::Vector parts{
            korvane::pmr::polymorphic_allocator<PolygonShape>(&resource)};
         parts.reserve(polygons.size());
         size_t index = 0;
         for (const PolygonShape& polygon : polygons) {
            if (!automatic || marked[index]) parts.push_back(reorientRings(polygon, 0, resource, automatic));
            else parts.push_back(polygon);
            ++index;
         }
         auto result = korvane::allocate_shared_object<MultiPolygonGeography>(&resource, std::move(parts), Coordinate(), Coordinate(), memory);
         result->Hash();
         return result;
      }
      case 7: {
         const auto& members = geography.AsMixed().GetCollection();
         // Only polygon members can change; when inverting, all of them do.
         const auto changes = [&](const std::shared_ptr<const SingularGeography>& member) {
            if (member->GetType() != SpatialTypePolygon) return false;
            return !automatic || findFirstInvertedRing(member->AsPolygon().GetPrimitive(), allocator) != 0;
         };
         bool any = false;
         for (const auto& member : members) any = any || changes(member);
         // A collection without polygons ends here even when inverting.
         if (!any) return nullptr;
         SpatialCollection<std::shared_ptr<const SingularGeography>>::Vector parts{
            korvane::pmr::polymorphic_allocator<std::shared_ptr<const SingularGeography>>(&resource)};
         parts.reserve(members.size());
         // Members that stay as they are go into the new collection by their shared pointers.
         for (const auto& member : members) {
            // A polygon member that changes has all of its rings reversed.
            if (changes(member)) parts.push_back(reorientPolygon(member->AsPolygon().GetPrimitive(), resource, false));
            else parts.push_back(member);
         }
         auto result = korvane::allocate_shared_object<MixedGeography>(&resource, std::move(parts), Coordinate(), Coordinate(), memory);
         result->Hash();
         return result;
      }
      default: return nullptr;
   }
}

RuntimeString windingOrder(StringAllocator& allocator, RuntimeString geography, bool temporary, bool automatic) {
   MemoryRegionResource resource(allocator.getMemory());
   auto value = deserializeGeography(geography, resource);
   if (!value->IsGeography())
      throw RuntimeException(makeSqlstate("22P02"),
         LocalizedString(geographyModule, automatic ? "failure adjusting winding order: argument needs to be of type geography"
                                                    : "failure inverting winding order: argument needs to be of type geography"));
   auto adjusted = adjustWindingOrder(value->AsGeography(), resource, automatic);
   // When nothing changed, the argument itself goes back without being serialized again, and the
   // temporary flag has no effect.
   return adjusted ? serializeGeography(allocator, adjusted, resource, temporary) : geography;
}

}

RuntimeString GeographyRuntime::autoVertexOrder(StringAllocator& allocator, RuntimeString geography, bool temporary) {
   return windingOrder(allocator, geography, temporary, true);
}

// Does not look at the present direction, so rings that already follow the rule come out breaking
// it.
RuntimeString GeographyRuntime::invertVertexOrder(StringAllocator& allocator, RuntimeString geography, bool temporary) {
   return windingOrder(allocator, geography, temporary, false);
}

}
