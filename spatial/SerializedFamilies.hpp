// What the readers and writers of both serialized forms share: the differences between the geography and the
// geometry family, and how a read value is allocated.
#pragma once

#include "spatial/Spatial.hpp"

#include <memory>
#include <stdexcept>
#include <vector>

namespace spatial_serialized {

template <class T>
using Vec = std::vector<T, korvane::pmr::polymorphic_allocator<T>>;

[[noreturn]] inline void corrupt(const char* message) { throw SpatialDeserializationException(message); }

// Object and control block from the resource; the reader may still set the digits.
template <class T, class... Args>
std::shared_ptr<T> make(korvane::pmr::memory_resource* r, Args&&... args) {
   return korvane::allocate_shared_object<T>(r, std::forward<Args>(args)...);
}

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

}
