// The readable text form of spatial values: class name, then the coordinates in nested parentheses.
#include "spatial/Spatial.hpp"

#include <ostream>

namespace {

// The separator goes before each element but the first, so an empty collection prints "()" and
// nothing trails the last element. The text of a single coordinate is left to its own operator<<.
template <class C>
void coordinateList(std::ostream& out, const SpatialCollection<C>& coordinates) {
   out << "(";
   bool first = true;
   for (const C& c : coordinates) {
      if (!first) out << " ";
      first = false;
      out << c;
   }
   out << ")";
}

// Each ring keeps its own parentheses, so two rings print as "((...) (...))". Interior rings and
// multi-line strings share this form, since both are collections of the same line string
// primitive.
template <class C>
void ringList(std::ostream& out, const SpatialCollection<LineStringPrimitive<C>>& rings) {
   out << "(";
   bool first = true;
   for (const auto& ring : rings) {
      if (!first) out << " ";
      first = false;
      coordinateList(out, ring.GetCoordinates());
   }
   out << ")";
}

// The list of interior rings is written even when there are none, so a polygon without holes
// prints as "((...) ())": first the exterior's coordinates, then the empty list.
template <class C>
void polygonBody(std::ostream& out, const PolygonPrimitive<C>& polygon) {
   out << "(";
   coordinateList(out, polygon.GetExteriorRing().GetCoordinates());
   out << " ";
   ringList(out, polygon.GetInteriorRings());
   out << ")";
}

// Adds one level around polygonBody: a single polygon without holes comes out as "(((...) ()))".
template <class C>
void polygonList(std::ostream& out, const SpatialCollection<PolygonPrimitive<C>>& polygons) {
   out << "(";
   bool first = true;
   for (const auto& p : polygons) {
      if (!first) out << " ";
      first = false;
      polygonBody(out, p);
   }
   out << ")";
}

// Hands the caller's printer on to each member, so every member writes its own class name and
// coordinates to the same stream. A null member is written as NULL instead of being dereferenced.
template <class V>
void mixed(std::ostream& out, const char* name, const V& v, PrintSpatialOperation& printer) {
   out << name << "(";
   bool first = true;
   for (const auto& e : v) {
      if (!first) out << " ";
      first = false;
      if (e)
         e->DoSpatialOperation(printer);
      else
         out << "NULL";
   }
   out << ")";
}

}

// The value calls back the Process method of its kind, which does the writing; the stream is
// returned so that the caller can go on with <<.
std::ostream& PrintSpatialOperation::Print(const Spatial& value) {
   value.DoSpatialOperation(*this);
   return out;
}

// No parentheses are added around a lone point: the coordinate's own text directly follows the
// class name.
void PrintSpatialOperation::ProcessPointGeometry(const PointGeometry& v) { out << "PointGeometry" << v.GetPrimitive(); }
void PrintSpatialOperation::ProcessLineStringGeometry(const LineStringGeometry& v) {
   out << "LineStringGeometry";
   coordinateList(out, v.GetPrimitive().GetCoordinates());
}
void PrintSpatialOperation::ProcessPolygonGeometry(const PolygonGeometry& v) {
   out << "PolygonGeometry";
   polygonBody(out, v.GetPrimitive());
}
void PrintSpatialOperation::ProcessMultiPointGeometry(const MultiPointGeometry& v) {
   out << "MultiPointGeometry";
   coordinateList(out, v.GetCollection());
}
void PrintSpatialOperation::ProcessMultiLineStringGeometry(const MultiLineStringGeometry& v) {
   out << "MultiLineStringGeometry";
   ringList(out, v.GetCollection());
}
void PrintSpatialOperation::ProcessMultiPolygonGeometry(const MultiPolygonGeometry& v) {
   out << "MultiPolygonGeometry";
   polygonList(out, v.GetCollection());
}
void PrintSpatialOperation::ProcessMixedGeometry(const MixedGeometry& v) { mixed(out, "MixedGeometry", v, *this); }
void PrintSpatialOperation::ProcessPointGeography(const PointGeography& v) { out << "PointGeography" << v.GetPrimitive(); }
void PrintSpatialOperation::ProcessLineStringGeography(const LineStringGeography& v) {
   out << "LineStringGeography";
   coordinateList(out, v.GetCoordinates());
}
void PrintSpatialOperation::ProcessPolygonGeography(const PolygonGeography& v) {
   out << "PolygonGeography";
   polygonBody(out, v.GetPrimitive());
}
void PrintSpatialOperation::ProcessMultiPointGeography(const MultiPointGeography& v) {
   out << "MultiPointGeography";
   coordinateList(out, v.GetCollection());
}
void PrintSpatialOperation::ProcessMultiLineStringGeography(const MultiLineStringGeography& v) {
   out << "MultiLineStringGeography";
   ringList(out, v.GetCollection());
}
void PrintSpatialOperation::ProcessMultiPolygonGeography(const MultiPolygonGeography& v) {
   out << "MultiPolygonGeography";
   polygonList(out, v.GetCollection());
}
void PrintSpatialOperation::ProcessMixedGeography(const MixedGeography& v) { mixed(out, "MixedGeography", v, *this); }
// Only the class name is printed for this kind and the next; the value itself is not looked at.
void PrintSpatialOperation::ProcessUnknownSpatial(const UnknownSpatial&) { out << "UnknownSpatial"; }
void PrintSpatialOperation::ProcessIdentifyingSpatial(const IdentifyingSpatial&) { out << "IdentifyingSpatial"; }

// The printer lives for this call only. The reference returned is to the caller's stream, so it
// stays valid afterwards.
std::ostream& operator<<(std::ostream& s, const Spatial& value) {
   PrintSpatialOperation printer(s);
   return printer.Print(value);
}
