// The projection of a geography into a planar geometry of the same kind through a caller's transform.
#include "spatial/Spatial.hpp"

#include <type_traits>

namespace {

// Builds the planar copy in one visit: the geography calls the Process method of its kind, which
// converts the coordinates through coordinate, line or polygon and leaves the new value in result.
// The helpers build on each other, so every number passes through the one call of the transform in
// coordinate.
class TransformVisitor final : public SpatialOperation {
   public:
   // Both pointers are borrowed and must outlive the visitor; Project uses it for the length of
   // one call.
   TransformVisitor(korvane::pmr::memory_resource* resource, const SpatialTransform* transform) : resource(resource), transform(transform) {}

   // Null until one of the geography methods has run; the empty overrides further down leave it
   // null.
   std::shared_ptr<const Spatial> Result() const { return result; }

   void ProcessPointGeography(const PointGeography& v) override { result = MakeSpatial<PointGeometry>(allocator(), coordinate(v.GetPrimitive())); }
   void ProcessLineStringGeography(const LineStringGeography& v) override {
      result = MakeLineStringGeometry(allocator(), line(v.GetPrimitive()));
   }
   void ProcessPolygonGeography(const PolygonGeography& v) override {
      result = MakePolygonGeometry(allocator(), polygon(v.GetPrimitive()));
   }
   void ProcessMultiPointGeography(const MultiPointGeography& v) override {
      // The elements are converted in order into a vector on the visitor's resource, and that
      // vector is then handed to the new collection. An empty source gives an empty vector and so
      // an empty multi-point.
      result = MakeSpatial<MultiPointGeometry>(allocator(), each(v.GetCollection(), [&](const GeographyCoordinate& c) { return coordinate(c); }),
                                               allocator());
   }
   void ProcessMultiLineStringGeography(const MultiLineStringGeography& v) override {
      result = MakeSpatial<MultiLineStringGeometry>(allocator(), each(v.GetCollection(), [&](const GeographyLineString& l) { return line(l); }),
                                                    allocator());
   }
   void ProcessMultiPolygonGeography(const MultiPolygonGeography& v) override {
      result = MakeSpatial<MultiPolygonGeometry>(allocator(), each(v.GetCollection(), [&](const GeographyPolygon& p) { return polygon(p); }),
                                                 allocator());
   }
   // Rebuilds each member as the geometry of its own kind, in the original order. Only points,
   // line strings and polygons are carried over; a member reporting another type adds nothing to
   // the result.
   void ProcessMixedGeography(const MixedGeography& v) override {
      SpatialCollection<std::shared_ptr<const SingularGeometry>>::Vector members(allocator());
      members.reserve(v.GetCount());
      for (const auto& element : v) {
         switch (element->GetType()) {
            case SpatialTypePoint:
               members.push_back(MakeSpatial<PointGeometry>(allocator(), coordinate(element->AsPoint().GetPrimitive())));
               break;
            case SpatialTypeLineString:
               members.push_back(MakeSpatial<LineStringGeometry>(allocator(), line(element->AsLineString().GetPrimitive())));
               break;
            case SpatialTypePolygon:
               members.push_back(MakeSpatial<PolygonGeometry>(allocator(), polygon(element->AsPolygon().GetPrimitive())));
               break;
            default: break;
         }
      }
      result = MakeSpatial<MixedGeometry>(allocator(), std::move(members), allocator());
   }
   // Project visits geographies only.
   void ProcessPointGeometry(const PointGeometry&) override {}
   void ProcessLineStringGeometry(const LineStringGeometry&) override {}
   void ProcessPolygonGeometry(const PolygonGeometry&) override {}
   void ProcessMultiPointGeometry(const MultiPointGeometry&) override {}
   void ProcessMultiLineStringGeometry(const MultiLineStringGeometry&) override {}
   void ProcessMultiPolygonGeometry(const MultiPolygonGeometry&) override {}
   void ProcessMixedGeometry(const MixedGeometry&) override {}
   void ProcessUnknownSpatial(const UnknownSpatial&) override {}
   void ProcessIdentifyingSpatial(const IdentifyingSpatial&) override {}

   private:
   // A polymorphic_allocator is little more than a pointer to its resource, so making one per use
   // is cheap. Taking it from here keeps all parts of the result on the one resource the caller
   // chose.
   korvane::pmr::polymorphic_allocator<char> allocator() const { return korvane::pmr::polymorphic_allocator<char>(resource); }

   // Degrees as they are: the longitude is not normalised.
   GeometryCoordinate coordinate(const GeographyCoordinate& c) const {
      // The longitude is passed first and so plays the part of x. Both angles are converted from
      // their stored unit to degrees before the transform sees them.
      const double longitude = DegreesLongitude(Longitude(c.GetLongitude())).Get();
      const double latitude = DegreesLatitude(Latitude(c.GetLatitude())).Get();
      const auto [x, y] = transform->Transform(longitude, latitude);
      return GeometryCoordinate(x, y);
   }
   // Converts point by point in the order of the source, so the direction of a line or ring is
   // kept as far as the transform itself keeps it.
   GeometryLineString line(const GeographyLineString& l) const {
      GeometryLineString::Vector coordinates(allocator());
      coordinates.reserve(l.GetCoordinateCount());
      for (const GeographyCoordinate& c : l.GetCoordinates()) coordinates.push_back(coordinate(c));
      return GeometryLineString::MakeAsVector(std::move(coordinates), allocator());
   }
   // The exterior is projected before the interior rings, and these stay in their stored order.
   // All rings go through line, so a hole is treated exactly like the outline.
   GeometryPolygon polygon(const GeographyPolygon& p) const {
      GeometryLineString exterior = line(p.GetExteriorRing());
      GeometryPolygon::RingVector interiors(allocator());
      interiors.reserve(p.GetInteriorRings().size());
      for (const GeographyLineString& ring : p.GetInteriorRings()) interiors.push_back(line(ring));
      return GeometryPolygon(std::move(exterior), MakeRingCollection(std::move(interiors), allocator()), allocator());
   }
   // The element type of the returned vector follows from what the callable returns: a callable
   // giving GeometryPolygon yields a vector of polygons. F& is used in the deduction because
   // project is called as an lvalue.
   template <class T, class F>
   auto each(const SpatialCollection<T>& items, F&& project) const -> typename SpatialCollection<std::invoke_result_t<F&, const T&>>::Vector {
      typename SpatialCollection<std::invoke_result_t<F&, const T&>>::Vector out(allocator());
      out.reserve(items.size());
      for (const T& item : items) out.push_back(project(item));
      return out;
   }

   korvane::pmr::memory_resource* resource;
   const SpatialTransform* transform;
   std::shared_ptr<const Spatial> result;
};

}

// The transform is only borrowed during the visit. The result is shared, so it outlives the
// visitor that built it.
std::shared_ptr<const Spatial> Geography::Project(const SpatialTransform& transform, const korvane::pmr::polymorphic_allocator<char>& allocator) const {
   TransformVisitor visitor(allocator.resource(), &transform);
   DoSpatialOperation(visitor);
   return visitor.Result();
}
