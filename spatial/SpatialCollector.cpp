// The primitive reduction, the primitive counter, the extractors and the collector over them.
#include "spatial/SpatialCollector.hpp"

#include <array>

// Reduction of every value to its primitives.

void SpatialPrimitiveOperation::ProcessPointGeometry(const PointGeometry& v) { ProcessPrimitive(v.GetPrimitive()); }
void SpatialPrimitiveOperation::ProcessLineStringGeometry(const LineStringGeometry& v) { ProcessPrimitive(v.GetPrimitive()); }
void SpatialPrimitiveOperation::ProcessPolygonGeometry(const PolygonGeometry& v) { ProcessPrimitive(v.GetPrimitive()); }
// Multi values are split here and their elements arrive in stored order. A subclass that does not
// need the elements one by one can override the whole step, as SpatialPrimitiveCounter does.
void SpatialPrimitiveOperation::ProcessMultiPointGeometry(const MultiPointGeometry& v) {
   for (const auto& e : v) ProcessPrimitive(e);
}
void SpatialPrimitiveOperation::ProcessMultiLineStringGeometry(const MultiLineStringGeometry& v) {
   for (const auto& e : v) ProcessPrimitive(e);
}
void SpatialPrimitiveOperation::ProcessMultiPolygonGeometry(const MultiPolygonGeometry& v) {
   for (const auto& e : v) ProcessPrimitive(e);
}
void SpatialPrimitiveOperation::ProcessMixedGeometry(const MixedGeometry& v) {
   // Members are whole values, not primitives, so each is visited with this same operation. A
   // mixed value inside a mixed value therefore recurses, to the depth of the nesting.
   for (const auto& e : v) e->DoSpatialOperation(*this);
}
void SpatialPrimitiveOperation::ProcessPointGeography(const PointGeography& v) { ProcessPrimitive(v.GetPrimitive()); }
void SpatialPrimitiveOperation::ProcessLineStringGeography(const LineStringGeography& v) { ProcessPrimitive(v.GetPrimitive()); }
void SpatialPrimitiveOperation::ProcessPolygonGeography(const PolygonGeography& v) { ProcessPrimitive(v.GetPrimitive()); }
void SpatialPrimitiveOperation::ProcessMultiPointGeography(const MultiPointGeography& v) {
   for (const auto& e : v) ProcessPrimitive(e);
}
void SpatialPrimitiveOperation::ProcessMultiLineStringGeography(const MultiLineStringGeography& v) {
   for (const auto& e : v) ProcessPrimitive(e);
}
void SpatialPrimitiveOperation::ProcessMultiPolygonGeography(const MultiPolygonGeography& v) {
   for (const auto& e : v) ProcessPrimitive(e);
}
void SpatialPrimitiveOperation::ProcessMixedGeography(const MixedGeography& v) {
   for (const auto& e : v) e->DoSpatialOperation(*this);
}

// Counts the primitives per family and type; a multi value counts in one step.
class SpatialPrimitiveCounter final : public SpatialPrimitiveOperation {
   public:
   // Positions in counts: geometry first, then geography, with points, lines and polygons in each.
   // The array taken by the constructor and returned by GetCounts has the same layout.
   enum Index { GeometryPoints, GeometryLines, GeometryPolygons, GeographyPoints, GeographyLines, GeographyPolygons };

   SpatialPrimitiveCounter() = default;
   // Starts from existing counts, which is how a copied SpatialCollector keeps its history.
   explicit SpatialPrimitiveCounter(const std::array<uint64_t, 6>& counts) : counts(counts) {}

   void ProcessPrimitive(const GeographyPolygon&) override { ++counts[GeographyPolygons]; }
   void ProcessPrimitive(const GeographyLineString&) override { ++counts[GeographyLines]; }
   void ProcessPrimitive(const GeographyCoordinate&) override { ++counts[GeographyPoints]; }
   void ProcessPrimitive(const GeometryPolygon&) override { ++counts[GeometryPolygons]; }
   void ProcessPrimitive(const GeometryLineString&) override { ++counts[GeometryLines]; }
   void ProcessPrimitive(const GeometryCoordinate&) override { ++counts[GeometryPoints]; }
   // An empty multi value adds 0, so it leaves no trace in the counts and None() can still hold
   // after it.
   void ProcessMultiPointGeometry(const MultiPointGeometry& v) override { counts[GeometryPoints] += v.GetCount(); }
   void ProcessMultiLineStringGeometry(const MultiLineStringGeometry& v) override { counts[GeometryLines] += v.GetCount(); }
   void ProcessMultiPolygonGeometry(const MultiPolygonGeometry& v) override { counts[GeometryPolygons] += v.GetCount(); }
   void ProcessMultiPointGeography(const MultiPointGeography& v) override { counts[GeographyPoints] += v.GetCount(); }
   void ProcessMultiLineStringGeography(const MultiLineStringGeography& v) override { counts[GeographyLines] += v.GetCount(); }
   void ProcessMultiPolygonGeography(const MultiPolygonGeography& v) override { counts[GeographyPolygons] += v.GetCount(); }

   // Reports the type without regard to family. Counts {3,0,0,0,0,0} give Point and {2,1,0,0,0,0}
   // give Mixed, but {1,0,0,1,0,0}, points of both families, also gives Mixed, so SpatialCollector
   // rules out two families before it asks.
   SpatialType GetSpatialType() const {
      int nonZero = 0;
      for (uint64_t c : counts) nonZero += c != 0;
      if (nonZero > 1) return SpatialTypeMixed;
      if (counts[GeometryPoints] || counts[GeographyPoints]) return SpatialTypePoint;
      if (counts[GeometryLines] || counts[GeographyLines]) return SpatialTypeLineString;
      if (counts[GeometryPolygons] || counts[GeographyPolygons]) return SpatialTypePolygon;
      return SpatialTypeUnknown;
   }
   bool AnyGeometry() const { return counts[GeometryPoints] || counts[GeometryLines] || counts[GeometryPolygons]; }
   bool AnyGeography() const { return counts[GeographyPoints] || counts[GeographyLines] || counts[GeographyPolygons]; }
   bool HasOnlyGeometry() const { return AnyGeometry() && !AnyGeography(); }
   bool HasOnlyGeography() const { return AnyGeography() && !AnyGeometry(); }
   bool None() const { return !AnyGeometry() && !AnyGeography(); }
   // Counts the distinct kinds seen, not the primitives: {5,2,0,0,0,0} gives 2.
   int NonZeroCounts() const {
      int n = 0;
      for (uint64_t c : counts) n += c != 0;
      return n;
   }
   const std::array<uint64_t, 6>& GetCounts() const { return counts; }

   private:
   std::array<uint64_t, 6> counts{};
};

// Stores the primitives it is visited with and builds one value from them. The empty defaults let
// a subclass override just the kinds it keeps; other kinds are dropped silently, so
// SpatialCollector must choose a fitting extractor before the visit.
class BaseSpatialPrimitiveExtractor : public SpatialPrimitiveOperation {
   public:
   using Owned = korvane::allocated_unique_ptr<BaseSpatialPrimitiveExtractor>;

   void ProcessPrimitive(const GeographyPolygon&) override {}
   void ProcessPrimitive(const GeographyLineString&) override {}
   void ProcessPrimitive(const GeographyCoordinate&) override {}
   void ProcessPrimitive(const GeometryPolygon&) override {}
   void ProcessPrimitive(const GeometryLineString&) override {}
   void ProcessPrimitive(const GeometryCoordinate&) override {}

   // True when the extractor keeps all three primitive kinds of its family and so never has to be
   // replaced.
   virtual bool IsMixed() const = 0;
   // A new value built from copies of the stored primitives.
   virtual std::shared_ptr<const Spatial> MakeResult() const = 0;
   virtual Owned Clone() const = 0;
};

namespace {

template <class T>
using Vec = std::vector<T, korvane::pmr::polymorphic_allocator<T>>;

// Keeps primitives of the single type T; used as long as one kind has been counted.
template <class T>
class SpatialPrimitiveExtractor final : public BaseSpatialPrimitiveExtractor {
   public:
   explicit SpatialPrimitiveExtractor(korvane::pmr::memory_resource* resource) : primitives(resource) {}
   // Naming the allocator keeps the copy in the same resource instead of leaving that choice to
   // the vector's copy constructor.
   SpatialPrimitiveExtractor(const SpatialPrimitiveExtractor& o) : primitives(o.primitives, o.primitives.get_allocator()) {}

   // Declaring this overload hides the inherited ones, which the using-declaration below brings
   // back.
   void ProcessPrimitive(const T& p) override { primitives.push_back(p); }
   using BaseSpatialPrimitiveExtractor::ProcessPrimitive;

   bool IsMixed() const override { return false; }
   std::shared_ptr<const Spatial> MakeResult() const override {
      korvane::pmr::polymorphic_allocator<char> allocator(primitives.get_allocator());
      // The number of primitives decides the form, not the form they came in: a multi point with
      // one element comes out as a single point, while three separate points come out as one multi
      // point.
      if (primitives.size() == 1) return MakeSpatial<typename PrimitiveKinds<T>::Singular>(allocator, primitives.front());
      // The stored primitives must survive, because the method is const and collecting may go on
      // after a result was taken; the copy is what gets moved into the new value.
      Vec<T> copy(primitives, primitives.get_allocator());
      return MakeSpatial<typename PrimitiveKinds<T>::Multi>(allocator, std::move(copy), allocator);
   }
   Owned Clone() const override {
      return korvane::allocate_unique<SpatialPrimitiveExtractor, BaseSpatialPrimitiveExtractor>(primitives.get_allocator().resource(), *this);
   }

   private:
   Vec<T> primitives;
};

// Keeps all three primitive kinds of the family whose coordinate type is C, one vector for each
// kind. The order between different kinds is not recorded.
template <class C>
class MixedSpatialPrimitiveExtractor final : public BaseSpatialPrimitiveExtractor {
   public:
   using K = SpatialKinds<C>;

   explicit MixedSpatialPrimitiveExtractor(korvane::pmr::memory_resource* resource)
      : points(resource), lineStrings(resource), polygons(resource) {}
   // The allocator of points serves all three vectors, which is right because the other
   // constructor gave them the same resource.
   MixedSpatialPrimitiveExtractor(const MixedSpatialPrimitiveExtractor& o)
      : points(o.points, o.points.get_allocator()), lineStrings(o.lineStrings, o.points.get_allocator()),
        polygons(o.polygons, o.points.get_allocator()) {}

   void ProcessPrimitive(const C& p) override { points.push_back(p); }
   void ProcessPrimitive(const LineStringPrimitive<C>& l) override { lineStrings.push_back(l); }
   void ProcessPrimitive(const PolygonPrimitive<C>& p) override { polygons.push_back(p); }
   using BaseSpatialPrimitiveExtractor::ProcessPrimitive;

   bool IsMixed() const override { return true; }
   // All points, then all line strings, then all polygons, each group in arrival order.
   std::shared_ptr<const Spatial> MakeResult() const override {
      korvane::pmr::polymorphic_allocator<char> allocator(points.get_allocator());
      // A mixed value holds shared spatial values rather than bare primitives, so each stored
      // primitive is wrapped in a value of its own below.
      Vec<std::shared_ptr<const typename K::Singular>> members(allocator);
      members.reserve(points.size() + lineStrings.size() + polygons.size());
      for (const auto& p : points) members.push_back(MakeSpatial<typename K::Point>(allocator, p));
      for (const auto& l : lineStrings) members.push_back(MakeSpatial<typename K::Line>(allocator, l));
      for (const auto& p : polygons) members.push_back(MakeSpatial<typename K::Polygon>(allocator, p));
      return MakeSpatial<typename K::Mixed>(allocator, std::move(members), allocator);
   }
   Owned Clone() const override {
      return korvane::allocate_unique<MixedSpatialPrimitiveExtractor, BaseSpatialPrimitiveExtractor>(points.get_allocator().resource(), *this);
   }

   private:
   Vec<C> points;
   Vec<LineStringPrimitive<C>> lineStrings;
   Vec<PolygonPrimitive<C>> polygons;
};

}

// No extractor exists yet: its type depends on the first counted primitives. Until then GetResult
// returns null.
SpatialCollector::SpatialCollector(const korvane::pmr::polymorphic_allocator<char>& allocator)
   : allocator(allocator), counter(korvane::allocate_unique<SpatialPrimitiveCounter>(allocator.resource())) {}

// Makes an independent collector over the same resource: counts and stored primitives are both
// copied, since the counts decide later whether the cloned extractor still fits.
SpatialCollector::SpatialCollector(const SpatialCollector& other)
   : allocator(other.allocator),
     counter(korvane::allocate_unique<SpatialPrimitiveCounter>(allocator.resource(), other.counter->GetCounts())),
     extractor(other.extractor ? other.extractor->Clone() : nullptr) {}

// Defined here, where the counter and extractor types are complete; the header only declares them.
SpatialCollector::~SpatialCollector() {
   extractor.reset();
   counter.reset();
}

// Visits the value twice, first to count and then to store. The order matters: GetExtractor picks
// the extractor from counts that already include this value, so the second visit finds one that
// keeps all its primitives.
void SpatialCollector::operator()(const std::shared_ptr<const Spatial>& value) {
   if (!value) return;
   value->DoSpatialOperation(*counter);
   // Tests the running totals, not this value alone. An empty multi point arriving first stops
   // here and creates no extractor; arriving after a point, it goes on to the extractor and adds
   // nothing.
   if (counter->None()) return;
   value->DoSpatialOperation(GetExtractor());
}

std::shared_ptr<const Spatial> SpatialCollector::GetResult() const {
   if (!extractor) return nullptr;
   // The extractor builds from copies, so more values can be added afterwards and a later result
   // covers them too.
   return extractor->MakeResult();
}

// Returns an extractor that fits the current counts. Say two geometry points were gathered and a
// line string arrives: the counts are {2,1,0,0,0,0}, two kinds, and the extractor is not mixed.
// The points become a multi point, a mixed extractor takes them from it, and the caller then feeds
// the line string.
BaseSpatialPrimitiveExtractor& SpatialCollector::GetExtractor() {
   // The value that brought in the second family is counted but not stored, so GetResult still
   // gives what was gathered before it.
   if (counter->AnyGeography() && counter->AnyGeometry()) throw SpatialException("Cannot collect Geography and Geometry");
   if (!extractor) {
      extractor = CreateNewExtractor();
      return *extractor;
   }
   // With one kind counted, the existing extractor was made for that kind; a mixed one takes any
   // kind of the family.
   if (counter->NonZeroCounts() <= 1 || extractor->IsMixed()) return *extractor;
   // A second primitive type of the family: move what was stored into a mixed extractor, in its old order.
   std::shared_ptr<const Spatial> previous = extractor->MakeResult();
   korvane::allocated_unique_ptr<BaseSpatialPrimitiveExtractor> mixed;
   // The check at the top leaves a single family, so anything not geography is geometry here.
   if (counter->HasOnlyGeography())
      mixed = korvane::allocate_unique<MixedSpatialPrimitiveExtractor<GeographyCoordinate>, BaseSpatialPrimitiveExtractor>(allocator.resource(),
                                                                                                                          allocator.resource());
   else
      mixed = korvane::allocate_unique<MixedSpatialPrimitiveExtractor<GeometryCoordinate>, BaseSpatialPrimitiveExtractor>(allocator.resource(),
                                                                                                                         allocator.resource());
   // Replaced only after the old contents are held by previous and the new extractor exists; if
   // either step throws, the old extractor stays in place.
   extractor = std::move(mixed);
   // Visiting the previous result splits it back into primitives, which land in the matching
   // vector of the mixed extractor.
   previous->DoSpatialOperation(*extractor);
   return *extractor;
}

// Chooses by what was counted, not by the class of the value. A mixed value holding just points
// gets the point extractor, so its result is a point or multi point; one holding points and
// polygons starts with the mixed extractor.
korvane::allocated_unique_ptr<BaseSpatialPrimitiveExtractor> SpatialCollector::CreateNewExtractor() const {
   if (counter->AnyGeography() && counter->AnyGeometry()) throw SpatialException("Cannot collect Geography and Geometry");
   auto* r = allocator.resource();
   // A plain true or false is enough to choose the family in each case below, because the check
   // above excludes both at once.
   bool geography = counter->HasOnlyGeography();
   using B = BaseSpatialPrimitiveExtractor;
   switch (counter->GetSpatialType()) {
      case SpatialTypePoint:
         // The first r allocates the extractor and the second is its constructor argument, for the
         // vectors inside.
         return geography ? korvane::allocate_unique<SpatialPrimitiveExtractor<GeographyCoordinate>, B>(r, r)
                          : korvane::allocate_unique<SpatialPrimitiveExtractor<GeometryCoordinate>, B>(r, r);
      case SpatialTypeLineString:
         return geography ? korvane::allocate_unique<SpatialPrimitiveExtractor<GeographyLineString>, B>(r, r)
                          : korvane::allocate_unique<SpatialPrimitiveExtractor<GeometryLineString>, B>(r, r);
      case SpatialTypePolygon:
         return geography ? korvane::allocate_unique<SpatialPrimitiveExtractor<GeographyPolygon>, B>(r, r)
                          : korvane::allocate_unique<SpatialPrimitiveExtractor<GeometryPolygon>, B>(r, r);
      case SpatialTypeMixed:
         return geography ? korvane::allocate_unique<MixedSpatialPrimitiveExtractor<GeographyCoordinate>, B>(r, r)
                          : korvane::allocate_unique<MixedSpatialPrimitiveExtractor<GeometryCoordinate>, B>(r, r);
      // Reached when all counts are zero, which operator() prevents by returning early.
      default: throw SpatialException("Unknown spatial extractor type");
   }
}
