// Gathers the points, line strings and polygons of a sequence of values into one value (a point, line string or
// polygon, their multi form, or a mixed value); geography and geometry values are never gathered together.
#pragma once

#include "spatial/Spatial.hpp"

#include <memory>

// A visitor that breaks every value into its primitives and hands each to ProcessPrimitive.
class SpatialPrimitiveOperation : public SpatialOperation {
   public:
   void ProcessPointGeometry(const PointGeometry& v) override;
   void ProcessLineStringGeometry(const LineStringGeometry& v) override;
   void ProcessPolygonGeometry(const PolygonGeometry& v) override;
   void ProcessMultiPointGeometry(const MultiPointGeometry& v) override;
   void ProcessMultiLineStringGeometry(const MultiLineStringGeometry& v) override;
   void ProcessMultiPolygonGeometry(const MultiPolygonGeometry& v) override;
   void ProcessMixedGeometry(const MixedGeometry& v) override;
   void ProcessPointGeography(const PointGeography& v) override;
   void ProcessLineStringGeography(const LineStringGeography& v) override;
   void ProcessPolygonGeography(const PolygonGeography& v) override;
   void ProcessMultiPointGeography(const MultiPointGeography& v) override;
   void ProcessMultiLineStringGeography(const MultiLineStringGeography& v) override;
   void ProcessMultiPolygonGeography(const MultiPolygonGeography& v) override;
   void ProcessMixedGeography(const MixedGeography& v) override;
   void ProcessUnknownSpatial(const UnknownSpatial&) override {}
   void ProcessIdentifyingSpatial(const IdentifyingSpatial&) override {}

   virtual void ProcessPrimitive(const GeographyPolygon& p) = 0;
   virtual void ProcessPrimitive(const GeographyLineString& l) = 0;
   virtual void ProcessPrimitive(const GeographyCoordinate& c) = 0;
   virtual void ProcessPrimitive(const GeometryPolygon& p) = 0;
   virtual void ProcessPrimitive(const GeometryLineString& l) = 0;
   virtual void ProcessPrimitive(const GeometryCoordinate& c) = 0;
};

class SpatialPrimitiveCounter;
class BaseSpatialPrimitiveExtractor;

class SpatialCollector {
   public:
   explicit SpatialCollector(const korvane::pmr::polymorphic_allocator<char>& allocator);
   SpatialCollector(const SpatialCollector& other);
   SpatialCollector& operator=(const SpatialCollector&) = delete;
   ~SpatialCollector();

   // Adds the primitives of a value (a null pointer adds nothing). Raises "Cannot collect Geography and
   // Geometry" once both families were fed, and from then on for every value.
   void operator()(const std::shared_ptr<const Spatial>& value);
   // One value holding every primitive gathered so far, or null when nothing was gathered.
   std::shared_ptr<const Spatial> GetResult() const;
   korvane::pmr::polymorphic_allocator<char> get_allocator() const { return allocator; }

   private:
   BaseSpatialPrimitiveExtractor& GetExtractor();
   korvane::allocated_unique_ptr<BaseSpatialPrimitiveExtractor> CreateNewExtractor() const;

   korvane::pmr::polymorphic_allocator<char> allocator;
   korvane::allocated_unique_ptr<SpatialPrimitiveCounter> counter;
   korvane::allocated_unique_ptr<BaseSpatialPrimitiveExtractor> extractor;
};
