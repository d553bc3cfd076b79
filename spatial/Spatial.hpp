// The object model of spatial values: one immutable class tree rooted in Spatial (geography values on the
// sphere, planar geometry values, values of unknown kind), the line-string and polygon primitives, the visitor
// over the concrete classes, and the hash on which equality and ordering are defined.
#pragma once

#include "spatial/Coordinates.hpp"
#include "spatial/MemoryResource.hpp"
#include "spatial/SpatialCollection.hpp"
#include "spatial/SpatialExceptions.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

enum SpatialType : uint8_t {
   SpatialTypeUnknown = 0,
   SpatialTypePoint = 1,
   SpatialTypeLineString = 2,
   SpatialTypePolygon = 3,
   SpatialTypeMultiPoint = 4,
   SpatialTypeMultiLineString = 5,
   SpatialTypeMultiPolygon = 6,
   SpatialTypeMixed = 7,
   SpatialTypeIdentifying = 8,
};

class SpatialOperation;
class Geography;
class Geometry;
class PointGeography;
class LineStringGeography;
class PolygonGeography;
class MultiPointGeography;
class MultiLineStringGeography;
class MultiPolygonGeography;
class MixedGeography;
class PointGeometry;
class LineStringGeometry;
class PolygonGeometry;
class MultiPointGeometry;
class MultiLineStringGeometry;
class MultiPolygonGeometry;
class MixedGeometry;
class UnknownSpatial;
class IdentifyingSpatial;

class Spatial {
   public:
   // Digits of precision of a value whose coordinates were not truncated.
   static constexpr int8_t UNTRUNCATED = -1;

   Spatial() = default;
   Spatial(const Spatial& other) : cachedHash(other.LoadHash()), digitsOfPrecision(other.digitsOfPrecision) {}
   Spatial& operator=(const Spatial& other) {
      StoreHash(other.LoadHash());
      digitsOfPrecision = other.digitsOfPrecision;
      return *this;
   }
   virtual ~Spatial() = default;

   virtual SpatialType GetType() const = 0;
   virtual bool IsGeometry() const { return false; }
   virtual const Geometry& AsGeometry() const;
   virtual bool IsGeography() const { return false; }
   virtual const Geography& AsGeography() const;
   virtual bool IsUnknown() const { return GetType() == SpatialTypeUnknown; }
   virtual bool IsIdentifying() const { return GetType() == SpatialTypeIdentifying; }
   // Values are equal when their hashes are: no coordinate is compared.
   virtual bool operator==(const Spatial& other) const {
      uint64_t theirs = other.Hash();
      return Hash() == theirs;
   }
   virtual bool operator!=(const Spatial& other) const { return !(*this == other); }
   virtual bool operator<(const Spatial& other) const { return Hash() < other.Hash(); }
   virtual int8_t GetDigitsOfPrecision() const { return digitsOfPrecision; }
   // Computed on first use and kept; a computed 0 is not kept.
   virtual uint64_t Hash() const;
   virtual void DoSpatialOperation(SpatialOperation& op) const = 0;

   bool HasHash() const { return LoadHash() != 0; }

   static uint64_t HashSeed() { return 0x4123ef1d38d7b16cULL; }
   static uint64_t HashEnd(uint64_t x) {
      x ^= x >> 23;
      x *= 0x2127599bf4325c37ULL;
      x ^= x >> 47;
      return x;
   }
   static uint64_t Hash(uint64_t accumulator, uint64_t value) { return (HashEnd(value) ^ accumulator) * 0x880355f21e6d1965ULL; }
   static uint64_t HashDouble(uint64_t accumulator, double d);
   static uint64_t HashPreamble(bool isGeography, SpatialType type) { return Hash(Hash(HashSeed(), isGeography ? 1 : 0), type); }
   static const char* OGCTypeName(SpatialType type);

   // Set by the deserializer right after it builds a value.
   virtual void SetDigitsOfPrecision(int8_t digits) { digitsOfPrecision = digits; }
   // Gives a fresh value its hash; raises when it already has one.
   virtual void SetHash(uint64_t h);

   protected:
   // The seed with this value's contribution; Hash finishes it.
   virtual uint64_t HashImpl(uint64_t seed) const = 0;

   explicit Spatial(uint64_t hash) : cachedHash(hash) {}

   private:
   uint64_t LoadHash() const { return std::atomic_ref<uint64_t>(cachedHash).load(std::memory_order_relaxed); }
   void StoreHash(uint64_t h) const { std::atomic_ref<uint64_t>(cachedHash).store(h, std::memory_order_relaxed); }

   // Written from const operations on first use; every writer stores the same value.
   alignas(8) mutable uint64_t cachedHash = 0;
   int8_t digitsOfPrecision = UNTRUNCATED;
};

// A cached hash kept in a primitive; copies copy it.
class CachedPrimitiveHash {
   public:
   CachedPrimitiveHash() = default;
   explicit CachedPrimitiveHash(uint64_t h) : value(h) {}
   CachedPrimitiveHash(const CachedPrimitiveHash& o) : value(o.Load()) {}
   CachedPrimitiveHash& operator=(const CachedPrimitiveHash& o) {
      Store(o.Load());
      return *this;
   }
   uint64_t Load() const { return std::atomic_ref<uint64_t>(value).load(std::memory_order_relaxed); }
   void Store(uint64_t h) const { std::atomic_ref<uint64_t>(value).store(h, std::memory_order_relaxed); }

   private:
   alignas(8) mutable uint64_t value = 0;
};

template <class C>
class LineStringPrimitive {
   public:
   using Collection = SpatialCollection<C>;
   using Vector = typename Collection::Vector;

   // Raises for a null collection and for fewer than two coordinates.
   LineStringPrimitive(std::shared_ptr<const Collection> coordinates, const C& min = C(), const C& max = C());
   // A line over a vector collection that takes the vector over (same resource) or copies it.
   static LineStringPrimitive MakeAsVector(Vector&& coordinates, const korvane::pmr::polymorphic_allocator<char>& allocator,
                                           const C& min = C(), const C& max = C());

   const Collection& GetCoordinates() const { return *coordinates; }
   const std::shared_ptr<const Collection>& GetSharedCoordinates() const { return coordinates; }
   const C& GetMin() const { return min; }
   const C& GetMax() const { return max; }
   uint64_t GetCoordinateCount() const { return coordinates->size(); }
   bool IsClosed() const;
   // The primitive hash: cached in the primitive.
   uint64_t HashPrimitive() const;
   // The fold of the coordinates onto h without the final mixing step.
   uint64_t RingFold(uint64_t h) const;
   // Elements of collections compare by their coordinates only.
   bool operator==(const LineStringPrimitive& o) const { return *coordinates == *o.coordinates; }
   bool operator!=(const LineStringPrimitive& o) const { return !(*this == o); }

   private:
   std::shared_ptr<const Collection> coordinates;
   CachedPrimitiveHash hash;
   C min;
   C max;
};

template <class C>
class PolygonPrimitive {
   public:
   using Ring = LineStringPrimitive<C>;
   using RingCollection = SpatialCollection<Ring>;
   using RingVector = typename RingCollection::Vector;

   // A missing interior-ring collection becomes an empty one in the allocator's resource. Raises when a ring is
   // not closed.
   PolygonPrimitive(Ring exterior, std::shared_ptr<const RingCollection> interiors,
                    const korvane::pmr::polymorphic_allocator<char>& allocator, uint64_t hash = 0);
   // The first ring of the vector is the exterior ring; raises for an empty vector.
   static PolygonPrimitive FromRings(RingVector&& rings, const korvane::pmr::polymorphic_allocator<char>& allocator);

   const Ring& GetExteriorRing() const { return exterior; }
   const RingCollection& GetInteriorRings() const { return *interiors; }
   const std::shared_ptr<const RingCollection>& GetSharedInteriorRings() const { return interiors; }
   uint64_t GetCoordinateCount() const;
   uint64_t HashPrimitive() const;
   bool operator==(const PolygonPrimitive& o) const { return exterior == o.exterior && *interiors == *o.interiors; }
   bool operator!=(const PolygonPrimitive& o) const { return !(*this == o); }

   private:
   Ring exterior;
   std::shared_ptr<const RingCollection> interiors;
   CachedPrimitiveHash hash;
};

// The visitor over the concrete classes: DoSpatialOperation calls the one operation of the value's class.
class SpatialOperation {
   public:
   virtual ~SpatialOperation() = default;
   virtual void ProcessPointGeometry(const PointGeometry& v) = 0;
   virtual void ProcessLineStringGeometry(const LineStringGeometry& v) = 0;
   virtual void ProcessPolygonGeometry(const PolygonGeometry& v) = 0;
   virtual void ProcessMultiPointGeometry(const MultiPointGeometry& v) = 0;
   virtual void ProcessMultiLineStringGeometry(const MultiLineStringGeometry& v) = 0;
   virtual void ProcessMultiPolygonGeometry(const MultiPolygonGeometry& v) = 0;
   virtual void ProcessMixedGeometry(const MixedGeometry& v) = 0;
   virtual void ProcessPointGeography(const PointGeography& v) = 0;
   virtual void ProcessLineStringGeography(const LineStringGeography& v) = 0;
   virtual void ProcessPolygonGeography(const PolygonGeography& v) = 0;
   virtual void ProcessMultiPointGeography(const MultiPointGeography& v) = 0;
   virtual void ProcessMultiLineStringGeography(const MultiLineStringGeography& v) = 0;
   virtual void ProcessMultiPolygonGeography(const MultiPolygonGeography& v) = 0;
   virtual void ProcessMixedGeography(const MixedGeography& v) = 0;
   virtual void ProcessUnknownSpatial(const UnknownSpatial& v) = 0;
   virtual void ProcessIdentifyingSpatial(const IdentifyingSpatial& v) = 0;
};

// A caller's map from a longitude and a latitude in degrees to a planar (x, y), for Geography::Project.
class SpatialTransform {
   public:
   SpatialTransform() = default;
   SpatialTransform(const SpatialTransform&) = default;
   SpatialTransform& operator=(const SpatialTransform&) = default;
   virtual std::pair<double, double> Transform(double longitude, double latitude) const = 0;
   virtual ~SpatialTransform() = default;
};

class Geography : public Spatial {
   public:
   using Coordinate = GeographyCoordinate;
   using BoundsList = GeographyCoordinate::BoundsList;

   bool IsGeography() const override { return true; }
   const Geography& AsGeography() const override { return *this; }
   // The normalised mean of the vertices' unit vectors (the empty coordinate for a value without vertices).
   virtual GeographyCoordinate GetCentroid(const korvane::pmr::polymorphic_allocator<char>& allocator) const;
   // The planar geometry of the same kind, every vertex mapped by the transform; everything made comes from the
   // allocator's resource and carries no bounds. Exceptions of the transform and of the primitives pass through.
   std::shared_ptr<const Spatial> Project(const SpatialTransform& transform, const korvane::pmr::polymorphic_allocator<char>& allocator) const;
   virtual bool GetBounds(GeographyCoordinate& min, GeographyCoordinate& max) const = 0;
   // Appends one (min, max) pair per non-empty part.
   virtual void GetBounds(BoundsList& list) const = 0;
   virtual const PointGeography& AsPoint() const;
   virtual const LineStringGeography& AsLineString() const;
   virtual const PolygonGeography& AsPolygon() const;
   virtual const MultiPointGeography& AsMultiPoint() const;
   virtual const MultiLineStringGeography& AsMultiLineString() const;
   virtual const MultiPolygonGeography& AsMultiPolygon() const;
   virtual const MixedGeography& AsMixed() const;
};

class Geometry : public Spatial {
   public:
   using Coordinate = GeometryCoordinate;

   bool IsGeometry() const override { return true; }
   const Geometry& AsGeometry() const override { return *this; }
   virtual bool GetBounds(GeometryCoordinate& min, GeometryCoordinate& max) const = 0;
   virtual const PointGeometry& AsPoint() const;
   virtual const LineStringGeometry& AsLineString() const;
   virtual const PolygonGeometry& AsPolygon() const;
   virtual const MultiPointGeometry& AsMultiPoint() const;
   virtual const MultiLineStringGeometry& AsMultiLineString() const;
   virtual const MultiPolygonGeometry& AsMultiPolygon() const;
   virtual const MixedGeometry& AsMixed() const;
};

class SingularGeography : public Geography {
   public:
   virtual bool IsEmpty() const = 0;
};

class SingularGeometry : public Geometry {
   public:
   virtual bool IsEmpty() const = 0;
};

class MultiGeography : public Geography {};
class MultiGeometry : public Geometry {};

namespace spatial_detail {
template <class T>
struct PrimitiveTraits;
template <>
struct PrimitiveTraits<GeographyCoordinate> {
   using Coordinate = GeographyCoordinate;
};
template <>
struct PrimitiveTraits<GeometryCoordinate> {
   using Coordinate = GeometryCoordinate;
};
template <class C>
struct PrimitiveTraits<LineStringPrimitive<C>> {
   using Coordinate = C;
};
template <class C>
struct PrimitiveTraits<PolygonPrimitive<C>> {
   using Coordinate = C;
};

inline uint64_t PrimitiveHash(const GeographyCoordinate& c) { return c.HashPrimitive(); }
inline uint64_t PrimitiveHash(const GeometryCoordinate& c) { return c.HashPrimitive(); }
template <class C>
uint64_t PrimitiveHash(const LineStringPrimitive<C>& l) { return l.HashPrimitive(); }
template <class C>
uint64_t PrimitiveHash(const PolygonPrimitive<C>& p) { return p.HashPrimitive(); }

// Corners of a primitive as stored by it (a coordinate is its own corners).
template <class C>
void PrimitiveCorners(const C& c, C& min, C& max) { min = c; max = c; }
template <class C>
void PrimitiveCorners(const LineStringPrimitive<C>& l, C& min, C& max) { min = l.GetMin(); max = l.GetMax(); }
template <class C>
void PrimitiveCorners(const PolygonPrimitive<C>& p, C& min, C& max) {
   min = p.GetExteriorRing().GetMin();
   max = p.GetExteriorRing().GetMax();
}

template <class C>
bool PrimitiveEmpty(const C& c) { return c.IsEmpty(); }
template <class C>
bool PrimitiveEmpty(const LineStringPrimitive<C>& l) { return l.GetCoordinateCount() == 0; }
template <class C>
bool PrimitiveEmpty(const PolygonPrimitive<C>& p) { return p.GetCoordinateCount() == 0; }
}

// A value made of one primitive T; Base is SingularGeography or SingularGeometry.
template <class Base, class T, SpatialType N>
class SingularTemplate : public Base {
   public:
   using Primitive = T;
   using Coordinate = typename spatial_detail::PrimitiveTraits<T>::Coordinate;

   explicit SingularTemplate(T&& primitive) : primitive(std::move(primitive)) {}
   explicit SingularTemplate(const T& primitive) : primitive(primitive) {}

   SpatialType GetType() const override { return N; }
   const T& GetPrimitive() const { return primitive; }
   bool IsEmpty() const override { return spatial_detail::PrimitiveEmpty(primitive); }
   virtual uint64_t GetCoordinateCount() const {
      if constexpr (N == SpatialTypePoint)
         return 1;
      else
         return primitive.GetCoordinateCount();
   }
   bool GetBounds(Coordinate& min, Coordinate& max) const override {
      if (IsEmpty()) return false;
      spatial_detail::PrimitiveCorners(primitive, min, max);
      return min.IsValid() && max.IsValid();
   }

   protected:
   uint64_t HashImpl(uint64_t seed) const override { return Spatial::Hash(seed, spatial_detail::PrimitiveHash(primitive)); }
   void AppendBounds(GeographyCoordinate::BoundsList& list) const {
      if (IsEmpty()) return;
      Coordinate min, max;
      spatial_detail::PrimitiveCorners(primitive, min, max);
      list.emplace_back(min, max);
   }

   T primitive;
};

template <class T, SpatialType N>
using SingularGeographyTemplate = SingularTemplate<SingularGeography, T, N>;
template <class T, SpatialType N>
using SingularGeometryTemplate = SingularTemplate<SingularGeometry, T, N>;

// A value made of a collection of elements T with the corners its builder passed (invalid when none).
template <class Base, class T, SpatialType N>
class MultiTemplate : public Base {
   public:
   using Element = T;
   using Collection = SpatialCollection<T>;
   using Vector = typename Collection::Vector;
   using Coordinate = typename Base::Coordinate;

   MultiTemplate(std::shared_ptr<const Collection> collection, const Coordinate& min = Coordinate(), const Coordinate& max = Coordinate())
      : collection(std::move(collection)), min(min), max(max) {
      if (!this->collection) throw SpatialException("Invalid argument");
   }
   explicit MultiTemplate(const korvane::pmr::polymorphic_allocator<char>& allocator)
      : collection(MakeEmptyCollection<T>(allocator.resource())) {}
   MultiTemplate(Vector&& items, const Coordinate& min, const Coordinate& max, const korvane::pmr::polymorphic_allocator<char>& allocator)
      : collection(MakeVectorCollection<T>(std::move(items), allocator.resource())), min(min), max(max) {}
   MultiTemplate(Vector&& items, const korvane::pmr::polymorphic_allocator<char>& allocator)
      : MultiTemplate(std::move(items), Coordinate(), Coordinate(), allocator) {}

   SpatialType GetType() const override { return N; }
   const Collection& GetCollection() const { return *collection; }
   const std::shared_ptr<const Collection>& GetSharedCollection() const { return collection; }
   uint64_t GetCount() const { return collection->size(); }
   typename Collection::const_iterator begin() const { return collection->begin(); }
   typename Collection::const_iterator cbegin() const { return collection->begin(); }
   typename Collection::const_iterator end() const { return collection->end(); }
   typename Collection::const_iterator cend() const { return collection->end(); }
   const Coordinate& GetMin() const { return min; }
   const Coordinate& GetMax() const { return max; }
   bool GetBounds(Coordinate& outMin, Coordinate& outMax) const override {
      if (collection->empty() || !min.IsValid() || !max.IsValid()) return false;
      outMin = min;
      outMax = max;
      return true;
   }

   protected:
   // The terms are added, so the hash does not depend on the order of the elements.
   uint64_t HashImpl(uint64_t seed) const override {
      uint64_t h0 = Spatial::Hash(seed, collection->size());
      uint64_t s = h0;
      for (const T& e : *collection) s += ElementTerm(e);
      return Spatial::Hash(h0, s);
   }
   static uint64_t ElementTerm(const T& e) { return spatial_detail::PrimitiveHash(e); }

   std::shared_ptr<const Collection> collection;
   Coordinate min;
   Coordinate max;
};

// A mixed element adds its kind code folded with its primitive hash.
template <>
uint64_t MultiTemplate<MultiGeography, std::shared_ptr<const SingularGeography>, SpatialTypeMixed>::ElementTerm(
   const std::shared_ptr<const SingularGeography>& e);
template <>
uint64_t MultiTemplate<MultiGeometry, std::shared_ptr<const SingularGeometry>, SpatialTypeMixed>::ElementTerm(
   const std::shared_ptr<const SingularGeometry>& e);

template <class T, SpatialType N>
using MultiGeographyTemplate = MultiTemplate<MultiGeography, T, N>;
template <class T, SpatialType N>
using MultiGeometryTemplate = MultiTemplate<MultiGeometry, T, N>;

using GeographyLineString = LineStringPrimitive<GeographyCoordinate>;
using GeographyPolygon = PolygonPrimitive<GeographyCoordinate>;
using GeometryLineString = LineStringPrimitive<GeometryCoordinate>;
using GeometryPolygon = PolygonPrimitive<GeometryCoordinate>;

class PointGeography final : public SingularGeographyTemplate<GeographyCoordinate, SpatialTypePoint> {
   public:
   PointGeography() : SingularTemplate(GeographyCoordinate()) {}
   explicit PointGeography(const GeographyCoordinate& c) : SingularTemplate(c) {}
   Latitude GetLatitude() const { return primitive.GetLatitude(); }
   Longitude GetLongitude() const { return primitive.GetLongitude(); }
   uint64_t HashPrimitive() const { return primitive.HashPrimitive(); }
   const PointGeography& AsPoint() const override { return *this; }
   void GetBounds(BoundsList& list) const override { AppendBounds(list); }
   using SingularTemplate::GetBounds;
   void DoSpatialOperation(SpatialOperation& op) const override;
};

class LineStringGeography final : public SingularGeographyTemplate<GeographyLineString, SpatialTypeLineString> {
   public:
   explicit LineStringGeography(GeographyLineString line) : SingularTemplate(std::move(line)) {}
   // Always raises: an empty coordinate collection is no line.
   explicit LineStringGeography(const korvane::pmr::polymorphic_allocator<char>& allocator);
   static std::shared_ptr<const LineStringGeography> MakeAsVector(GeographyCoordinateVector&& coordinates,
                                                                  const korvane::pmr::polymorphic_allocator<char>& allocator);
   const SpatialCollection<GeographyCoordinate>& GetCoordinates() const { return primitive.GetCoordinates(); }
   auto begin() const { return GetCoordinates().begin(); }
   auto cbegin() const { return GetCoordinates().begin(); }
   auto end() const { return GetCoordinates().end(); }
   auto cend() const { return GetCoordinates().end(); }
   const LineStringGeography& AsLineString() const override { return *this; }
   void GetBounds(BoundsList& list) const override { AppendBounds(list); }
   using SingularTemplate::GetBounds;
   void DoSpatialOperation(SpatialOperation& op) const override;
};

class PolygonGeography final : public SingularGeographyTemplate<GeographyPolygon, SpatialTypePolygon> {
   public:
   explicit PolygonGeography(GeographyPolygon polygon) : SingularTemplate(std::move(polygon)) {}
   // Always raises: an empty coordinate collection is no ring.
   explicit PolygonGeography(const korvane::pmr::polymorphic_allocator<char>& allocator);
   // A polygon from closed rings: the exterior ring, then the interior rings in order.
   static std::shared_ptr<const PolygonGeography> MakeAsVector(
      GeographyCoordinateVector&& exterior,
      std::vector<GeographyCoordinateVector, korvane::pmr::polymorphic_allocator<GeographyCoordinateVector>>&& interiors,
      const korvane::pmr::polymorphic_allocator<char>& allocator);
   const GeographyLineString& GetExteriorRing() const { return primitive.GetExteriorRing(); }
   const SpatialCollection<GeographyLineString>& GetInteriorRings() const { return primitive.GetInteriorRings(); }
   const PolygonGeography& AsPolygon() const override { return *this; }
   void GetBounds(BoundsList& list) const override { AppendBounds(list); }
   using SingularTemplate::GetBounds;
   void DoSpatialOperation(SpatialOperation& op) const override;
};

class MultiPointGeography final : public MultiGeographyTemplate<GeographyCoordinate, SpatialTypeMultiPoint> {
   public:
   using MultiTemplate::MultiTemplate;
   const MultiPointGeography& AsMultiPoint() const override { return *this; }
   void GetBounds(BoundsList& list) const override;
   using MultiTemplate::GetBounds;
   void DoSpatialOperation(SpatialOperation& op) const override;
   static const GeographyCoordinate* GetPrimitive(const GeographyCoordinate& e) { return &e; }
};

class MultiLineStringGeography final : public MultiGeographyTemplate<GeographyLineString, SpatialTypeMultiLineString> {
   public:
   using MultiTemplate::MultiTemplate;
   const MultiLineStringGeography& AsMultiLineString() const override { return *this; }
   void GetBounds(BoundsList& list) const override;
   using MultiTemplate::GetBounds;
   void DoSpatialOperation(SpatialOperation& op) const override;
   static const GeographyLineString* GetPrimitive(const GeographyLineString& e) { return &e; }
};

class MultiPolygonGeography final : public MultiGeographyTemplate<GeographyPolygon, SpatialTypeMultiPolygon> {
   public:
   using MultiTemplate::MultiTemplate;
   const MultiPolygonGeography& AsMultiPolygon() const override { return *this; }
   void GetBounds(BoundsList& list) const override;
   using MultiTemplate::GetBounds;
   void DoSpatialOperation(SpatialOperation& op) const override;
   static const GeographyPolygon* GetPrimitive(const GeographyPolygon& e) { return &e; }
};

class MixedGeography final : public MultiGeographyTemplate<std::shared_ptr<const SingularGeography>, SpatialTypeMixed> {
   public:
   using MultiTemplate::MultiTemplate;
   const MixedGeography& AsMixed() const override { return *this; }
   void GetBounds(BoundsList& list) const override;
   using MultiTemplate::GetBounds;
   void DoSpatialOperation(SpatialOperation& op) const override;
   static const SingularGeography* GetPrimitive(const std::shared_ptr<const SingularGeography>& e) { return e.get(); }
};

class PointGeometry final : public SingularGeometryTemplate<GeometryCoordinate, SpatialTypePoint> {
   public:
   PointGeometry() : SingularTemplate(GeometryCoordinate()) {}
   explicit PointGeometry(const GeometryCoordinate& c) : SingularTemplate(c) {}
   const PointGeometry& AsPoint() const override { return *this; }
   void DoSpatialOperation(SpatialOperation& op) const override;
};

class LineStringGeometry final : public SingularGeometryTemplate<GeometryLineString, SpatialTypeLineString> {
   public:
   explicit LineStringGeometry(GeometryLineString line) : SingularTemplate(std::move(line)) {}
   // A line over the coordinates (their buffer taken over when the resources agree), without bounds.
   static std::shared_ptr<const LineStringGeometry> MakeAsVector(GeometryCoordinateVector&& coordinates,
                                                                 const korvane::pmr::polymorphic_allocator<char>& allocator);
   const LineStringGeometry& AsLineString() const override { return *this; }
   void DoSpatialOperation(SpatialOperation& op) const override;
};

class PolygonGeometry final : public SingularGeometryTemplate<GeometryPolygon, SpatialTypePolygon> {
   public:
   explicit PolygonGeometry(GeometryPolygon polygon) : SingularTemplate(std::move(polygon)) {}
   // A polygon from closed rings: the exterior ring, then the interior rings in order; without bounds.
   static std::shared_ptr<const PolygonGeometry> MakeAsVector(
      GeometryCoordinateVector&& exterior,
      std::vector<GeometryCoordinateVector, korvane::pmr::polymorphic_allocator<GeometryCoordinateVector>>&& interiors,
      const korvane::pmr::polymorphic_allocator<char>& allocator);
   const PolygonGeometry& AsPolygon() const override { return *this; }
   void DoSpatialOperation(SpatialOperation& op) const override;
};

class MultiPointGeometry final : public MultiGeometryTemplate<GeometryCoordinate, SpatialTypeMultiPoint> {
   public:
   using MultiTemplate::MultiTemplate;
   const MultiPointGeometry& AsMultiPoint() const override { return *this; }
   void DoSpatialOperation(SpatialOperation& op) const override;
};

class MultiLineStringGeometry final : public MultiGeometryTemplate<GeometryLineString, SpatialTypeMultiLineString> {
   public:
   using MultiTemplate::MultiTemplate;
   const MultiLineStringGeometry& AsMultiLineString() const override { return *this; }
   void DoSpatialOperation(SpatialOperation& op) const override;
};

class MultiPolygonGeometry final : public MultiGeometryTemplate<GeometryPolygon, SpatialTypeMultiPolygon> {
   public:
   using MultiTemplate::MultiTemplate;
   const MultiPolygonGeometry& AsMultiPolygon() const override { return *this; }
   void DoSpatialOperation(SpatialOperation& op) const override;
};

class MixedGeometry final : public MultiGeometryTemplate<std::shared_ptr<const SingularGeometry>, SpatialTypeMixed> {
   public:
   using MultiTemplate::MultiTemplate;
   const MixedGeometry& AsMixed() const override { return *this; }
   void DoSpatialOperation(SpatialOperation& op) const override;
};

// A value of no known kind: all unknown values hash, and so compare, equal.
class UnknownSpatial final : public Spatial {
   public:
   SpatialType GetType() const override { return SpatialTypeUnknown; }
   void DoSpatialOperation(SpatialOperation& op) const override;

   protected:
   uint64_t HashImpl(uint64_t seed) const override { return seed; }
};

// Stands for a value when only its identity matters: its hash is the one it was built with.
class IdentifyingSpatial final : public Spatial {
   public:
   explicit IdentifyingSpatial(uint64_t hash) : Spatial(hash) {}
   SpatialType GetType() const override { return SpatialTypeIdentifying; }
   void DoSpatialOperation(SpatialOperation& op) const override;

   protected:
   uint64_t HashImpl(uint64_t seed) const override { return seed; }
};

// The rings of one polygon as they are read: the exterior ring first, then the interior rings in the order added.
template <class C>
class PolygonRingListOf {
   public:
   using Ring = LineStringPrimitive<C>;

   explicit PolygonRingListOf(const korvane::pmr::polymorphic_allocator<char>& allocator) : allocator(allocator), rings(allocator) {}
   // Replaces an exterior ring set before.
   void SetExterior(Ring ring);
   void AddInterior(Ring ring) { rings.push_back(std::move(ring)); }
   // Raises "PolygonPrimitive must have an exterior ring" for an empty list and the closure errors of the rings.
   PolygonPrimitive<C> ToPolygon() const;

   private:
   korvane::pmr::polymorphic_allocator<char> allocator;
   std::vector<Ring, korvane::pmr::polymorphic_allocator<Ring>> rings;
   bool hasExterior = false;
};

using GeographyPolygonRingList = PolygonRingListOf<GeographyCoordinate>;
using PolygonRingList = PolygonRingListOf<GeometryCoordinate>;

// Shared planar ring collections and values, object and control block from the allocator's resource.
std::shared_ptr<const SpatialCollection<GeometryLineString>> MakeEmptyRingCollection(const korvane::pmr::polymorphic_allocator<char>& allocator);
std::shared_ptr<const SpatialCollection<GeometryLineString>> MakeRingCollection(SpatialCollection<GeometryLineString>::Vector&& rings,
                                                                                const korvane::pmr::polymorphic_allocator<char>& allocator);
std::shared_ptr<const LineStringGeometry> MakeLineStringGeometry(const korvane::pmr::polymorphic_allocator<char>& allocator, GeometryLineString line);
std::shared_ptr<const PolygonGeometry> MakePolygonGeometry(const korvane::pmr::polymorphic_allocator<char>& allocator, GeometryPolygon polygon);

// Makes a shared value in the allocator's resource (object and control block).
template <class T, class... Args>
std::shared_ptr<const T> MakeSpatial(const korvane::pmr::polymorphic_allocator<char>& allocator, Args&&... args) {
   return korvane::allocate_shared_object<T>(allocator.resource(), std::forward<Args>(args)...);
}

// The readable one-line text form of any value, for diagnostics: the class name and the coordinates.
class PrintSpatialOperation final : public SpatialOperation {
   public:
   explicit PrintSpatialOperation(std::ostream& out) : out(out) {}
   std::ostream& Print(const Spatial& value);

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
   void ProcessUnknownSpatial(const UnknownSpatial& v) override;
   void ProcessIdentifyingSpatial(const IdentifyingSpatial& v) override;

   private:
   std::ostream& out;
};

std::ostream& operator<<(std::ostream& s, const Spatial& value);

// The classes of each family, by coordinate type, and the singular and multi kinds of each primitive type.
template <class C>
struct SpatialKinds;
template <>
struct SpatialKinds<GeographyCoordinate> {
   using Point = PointGeography;
   using Line = LineStringGeography;
   using Polygon = PolygonGeography;
   using MultiPoint = MultiPointGeography;
   using MultiLine = MultiLineStringGeography;
   using MultiPolygon = MultiPolygonGeography;
   using Mixed = MixedGeography;
   using Singular = SingularGeography;
};
template <>
struct SpatialKinds<GeometryCoordinate> {
   using Point = PointGeometry;
   using Line = LineStringGeometry;
   using Polygon = PolygonGeometry;
   using MultiPoint = MultiPointGeometry;
   using MultiLine = MultiLineStringGeometry;
   using MultiPolygon = MultiPolygonGeometry;
   using Mixed = MixedGeometry;
   using Singular = SingularGeometry;
};

template <class T>
struct PrimitiveKinds {
   using Singular = typename SpatialKinds<T>::Point;
   using Multi = typename SpatialKinds<T>::MultiPoint;
};
template <class C>
struct PrimitiveKinds<LineStringPrimitive<C>> {
   using Singular = typename SpatialKinds<C>::Line;
   using Multi = typename SpatialKinds<C>::MultiLine;
};
template <class C>
struct PrimitiveKinds<PolygonPrimitive<C>> {
   using Singular = typename SpatialKinds<C>::Polygon;
   using Multi = typename SpatialKinds<C>::MultiPolygon;
};

extern template class LineStringPrimitive<GeographyCoordinate>;
extern template class LineStringPrimitive<GeometryCoordinate>;
extern template class PolygonPrimitive<GeographyCoordinate>;
extern template class PolygonPrimitive<GeometryCoordinate>;
