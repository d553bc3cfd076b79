/*
 * Implements an in-memory host that loads the real plug-in library and lets googletest cases drive
 * it. Host opens the library through PluginLibrary, hands it a TestSession and obtains readers and
 * writers, which then work on test logs, keywords, features, geometries and library entries.
 * Ownership moves by raw pointer across the host interfaces: objects from a create call go back
 * through the matching destroy call or into an owner such as a feature, a parent geometry or the
 * library, and the live counters track part of that traffic. Requests the plug-in makes, such as
 * lookups, image reads and raster tool calls, are recorded for tests to compare. describe turns a
 * geometry tree into one line of text for assertions.
 */
#include "TestHost.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace urbanform::test {

namespace fs = std::filesystem;

namespace {

/// The shortest text that reads back to the same value, whatever the process locale.
std::string number(double value) {
   // Fixed notation is forced for whole numbers because the shortest form of 100000 would be
   // 1e+05. From 1e15 upwards the shortest form is used again, so 1e15 itself prints as 1e+15.
   // Infinities fail the size test and NaN fails the equality, so both also take the second
   // branch.
   char text[400];
   // Whole numbers in plain digits, as a host shows them; others in their shortest form.
   bool whole = std::trunc(value) == value && std::fabs(value) < 1e15;
   auto [end, error] = whole ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 0)
                             : std::to_chars(text, text + sizeof text, value);
   return error == std::errc() ? std::string(text, end) : "?";
}

}  // namespace

// The search compares a std::string with the C string by content, so the pointer passed in need
// not come from the list.
bool TestStringList::contains(const char* text) const {
   return std::find(values.begin(), values.end(), text) != values.end();
}

std::size_t TestLog::count(Severity severity, const std::string& text) const {
   return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), LoggedMessage{severity, text}));
}

bool TestLog::contains(const std::string& text) const {
   return std::any_of(messages.begin(), messages.end(), [&](const LoggedMessage& m) { return m.text == text; });
}

// Each lookup is recorded before the search, so failed ones appear in lookups too. The answer
// depends on the setting alone; keyword and typeName only show up in the record. With keyword K,
// type T and setting S the record reads K|T|S.
bool TestKeywords::fetchText(const char* keyword, const char* typeName, const char* setting, HostString& value) {
   lookups.push_back(std::string(keyword) + "|" + typeName + "|" + setting);
   auto found = settings.find(setting);
   if (found == settings.end()) return false;
   value.set(found->second.c_str());
   return true;
}

// Goes through fetchText, so integer lookups land in the same record as text ones.
bool TestKeywords::fetchInteger(const char* keyword, const char* typeName, const char* setting, std::int32_t& value) {
   TestString text;
   if (!fetchText(keyword, typeName, setting, text)) return false;
   char* end = nullptr;
   long number = std::strtol(text.value.c_str(), &end, 10);
   // The whole text has to be a number: 12 is accepted, while 12a leaves end on the a and is
   // refused, as is an empty text. On refusal value keeps what the caller had in it.
   if (text.value.empty() || *end != '\0') return false;
   value = static_cast<std::int32_t>(number);
   return true;
}

// Unlike fetchText this looks up by keyword, leaves no record, and adds nothing when the keyword
// is unknown.
void TestKeywords::fetchValues(const char* keyword, HostStringList& values) {
   auto found = keywordValues.find(keyword);
   if (found == keywordValues.end()) return;
   for (const std::string& value : found->second) values.append(value.c_str());
}

// The directive is copied by length rather than up to the first null character, and is recorded
// even when the answer is false. An unset definitionNames means no answer at all, whereas a set
// but empty one returns true with no names.
bool TestKeywords::definedFeatureTypes(const HostStringList&, const HostString& directive, HostStringList& names) {
   directives.emplace_back(directive.text(), directive.length());
   if (!definitionNames) return false;
   for (const std::string& name : *definitionNames) names.append(name.c_str());
   return true;
}

// One tally shared by all geometries, whoever owns them; comparing it before and after a test
// shows whether geometries were left behind.
long TestGeometry::alive = 0;

// Deep copy: the outer geometry, parts and holes are cloned recursively, so the copy shares no
// children with the source. The derived cache is left out on purpose of the member list, and the
// copy builds its own when asked. Because the list is written by hand, a newly added field has to
// be named here or copies will start with its default.
TestGeometry::TestGeometry(const TestGeometry& other)
    : geometryKind(other.geometryKind), geometryName(other.geometryName), traits(other.traits),
      outer(other.outer ? std::make_unique<TestGeometry>(*other.outer) : nullptr), coordinates(other.coordinates),
      measures(other.measures), appearances(other.appearances), libraryReferenceValue(other.libraryReferenceValue),
      referencePointValue(other.referencePointValue), matrix(other.matrix), shape(other.shape),
      triangles(other.triangles), rasterSource(other.rasterSource),
      rasterFormat(other.rasterFormat), rasterBands(other.rasterBands), rasterBandsPass(other.rasterBandsPass) {
   ++alive;
   for (const auto& part : other.parts) parts.push_back(std::make_unique<TestGeometry>(*part));
   for (const auto& hole : other.holes) holes.push_back(std::make_unique<TestGeometry>(*hole));
}

// solidCollection is a question rather than a stored kind: it holds for a multi-solid and for a
// composite solid. Other kinds must match exactly.
bool TestGeometry::isKind(GeometryKind kind) const {
   if (kind == GeometryKind::solidCollection) return geometryKind == GeometryKind::multiSolid || geometryKind == GeometryKind::compositeSolid;
   return geometryKind == kind;
}

bool TestGeometry::name(HostString& into) const {
   if (!geometryName) return false;
   into.set(geometryName->c_str());
   return true;
}

// Names come out sorted, since the traits are kept in a std::map.
void TestGeometry::traitNames(HostStringList& into) const {
   for (const auto& [name, value] : traits) into.append(name.c_str());
}

ValueKind TestGeometry::traitKind(const char* name) const {
   auto found = traits.find(name);
   if (found == traits.end()) return ValueKind::missing;
   // The case numbers are positions in the TraitValue variant, so reordering its alternatives
   // silently changes the reported kinds.
   switch (found->second.index()) {
      case 0: return ValueKind::text;
      case 1: return ValueKind::real64;
      case 2: return ValueKind::int64;
      default: return ValueKind::boolean;
   }
}

// Works for whatever type the trait holds, unlike the typed getters below. A real 2.0 becomes 2, a
// real 0.5 becomes 0.5 and a boolean becomes true or false. A missing trait returns false and
// leaves into alone.
bool TestGeometry::traitText(const char* name, HostString& into) const {
   auto found = traits.find(name);
   if (found == traits.end()) return false;
   std::visit([&](const auto& value) {
      using T = std::decay_t<decltype(value)>;
      if constexpr (std::is_same_v<T, std::string>) into.set(value.c_str());
      else if constexpr (std::is_same_v<T, bool>) into.set(value ? "true" : "false");
      else if constexpr (std::is_same_v<T, double>) into.set(number(value).c_str());
      else into.set(std::to_string(value).c_str());
   }, found->second);
   return true;
}

// Reads a trait only if it holds exactly type T; nothing is converted. An integer trait asked for
// as a real returns false, and into stays unchanged.
template <typename T>
static bool readTrait(const std::map<std::string, TraitValue>& traits, const char* name, T& into) {
   auto found = traits.find(name);
   if (found == traits.end() || !std::holds_alternative<T>(found->second)) return false;
   into = std::get<T>(found->second);
   return true;
}

bool TestGeometry::traitReal(const char* name, double& into) const { return readTrait(traits, name, into); }
bool TestGeometry::traitInteger(const char* name, std::int64_t& into) const { return readTrait(traits, name, into); }
bool TestGeometry::traitBoolean(const char* name, bool& into) const { return readTrait(traits, name, into); }

// Ownership passes to the caller. The pointer must be released before pop_back, because popping
// first would destroy the part that is being handed out.
HostGeometry* TestGeometry::detachLastPart() {
   if (parts.empty()) return nullptr;
   TestGeometry* last = parts.back().release();
   parts.pop_back();
   return last;
}

// A face stores a polygon, which in turn stores the ring, so for faces the polygon level is
// skipped and the ring line is returned. For other kinds it is the direct outer geometry. The
// result stays owned by this geometry and is null when nothing was set.
const HostGeometry* TestGeometry::boundary() const {
   if (geometryKind == GeometryKind::face && outer) return outer->outer.get();
   return outer.get();
}

bool TestGeometry::measure(const char* name, double& into) const {
   auto found = measures.find(name);
   if (found == measures.end()) return false;
   into = found->second;
   return true;
}

// Front and back sides have separate entries, keyed by the flag, so one side may have an
// appearance while the other returns false.
bool TestGeometry::appearanceReference(bool front, std::uint32_t& into) const {
   auto found = appearances.find(front);
   if (found == appearances.end()) return false;
   into = found->second;
   return true;
}

bool TestGeometry::libraryReference(std::uint32_t& into) const {
   if (!libraryReferenceValue) return false;
   into = *libraryReferenceValue;
   return true;
}

bool TestGeometry::referencePoint(double into[3]) const {
   if (!referencePointValue) return false;
   std::copy(referencePointValue->begin(), referencePointValue->end(), into);
   return true;
}

// emplace creates the matrix if there was none and replaces an earlier one; after that
// transformation starts to return true. The twelve values are kept in the order given.
void TestGeometry::setTransformation(const double values[12]) {
   matrix.emplace();
   std::copy(values, values + 12, matrix->begin());
}

bool TestGeometry::transformation(double into[12]) const {
   if (!matrix) return false;
   std::copy(matrix->begin(), matrix->end(), into);
   return true;
}

namespace {

using Position = std::array<double, 3>;

// This and the builders after it return a raw pointer that the caller must put into an owner or
// delete.
TestGeometry* pointAt(const Position& position) {
   auto* point = new TestGeometry(GeometryKind::point);
   point->coordinates = position;
   return point;
}

TestGeometry* lineThrough(const std::vector<Position>& positions) {
   auto* line = new TestGeometry(GeometryKind::line);
   for (const Position& position : positions) line->parts.emplace_back(pointAt(position));
   return line;
}

/// A face whose one ring runs through the corners and back to the first.
TestGeometry* faceThrough(std::vector<Position> corners) {
   // Callers pass each corner once and the ring is closed here, so a triangle becomes a line of
   // four points. The list must hold at least one corner, because front is read unconditionally.
   corners.push_back(corners.front());
   auto* polygon = new TestGeometry(GeometryKind::polygon);
   polygon->outer.reset(lineThrough(corners));
   auto* face = new TestGeometry(GeometryKind::face);
   face->outer.reset(polygon);
   return face;
}

// Nests the result as the rest of the code expects it: a solid whose outer is a composite surface,
// whose parts are faces.
TestGeometry* solidOfFaces(const std::vector<std::vector<Position>>& faces) {
   auto* shell = new TestGeometry(GeometryKind::compositeSurface);
   for (const auto& corners : faces) shell->parts.emplace_back(faceThrough(corners));
   auto* solid = new TestGeometry(GeometryKind::solid);
   solid->outer.reset(shell);
   return solid;
}

Position plus(const Position& a, const Position& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

std::vector<Position> positionsOf(const std::vector<std::unique_ptr<TestGeometry>>& points) {
   std::vector<Position> positions;
   for (const auto& point : points) positions.push_back(point->coordinates);
   return positions;
}

/// The six faces of an axis-parallel box, each turning counter-clockwise seen from outside.
TestGeometry* boxSolid(const Position& low, const Position& high) {
   double x0 = low[0], y0 = low[1], z0 = low[2], x1 = high[0], y1 = high[1], z1 = high[2];
   // For low 0,0,0 and high 1,1,1 the first face runs (0,0,0), (0,1,0), (1,1,0), (1,0,0). That is
   // clockwise from above and therefore counter-clockwise from below, which is the outside of the
   // bottom. Keep the corner order when editing, since it alone carries the orientation.
   return solidOfFaces({{{x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}}, {{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}},
      {{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}}, {{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}},
      {{x1, y1, z0}, {x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}}, {{x0, y1, z0}, {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}}});
}

/// A base ring (counter-clockwise, closed) swept along a vector: bottom, top and one side per edge.
TestGeometry* extrusionSolid(std::vector<Position> base, const Position& height) {
   // The repeated closing corner is removed because faceThrough closes each ring itself, and
   // keeping it would also produce a side face of zero width.
   if (base.size() > 1 && base.front() == base.back()) base.pop_back();
   // The bottom takes the base in reverse so that it faces away from the body. The second, still
   // empty entry is the top, which keeps the direction of the base.
   std::vector<std::vector<Position>> faces{{base.rbegin(), base.rend()}, {}};
   for (const Position& corner : base) faces[1].push_back(plus(corner, height));
   // Each edge gives one side face, and the modulo joins the last corner to the first, so a square
   // base yields four sides and six faces in total. With height (0,0,2) the edge (0,0,0) to
   // (1,0,0) becomes (0,0,0), (1,0,0), (1,0,2), (0,0,2), which faces outward.
   for (std::size_t edge = 0; edge < base.size(); ++edge) {
      const Position& from = base[edge];
      const Position& to = base[(edge + 1) % base.size()];
      faces.push_back({from, to, plus(to, height), plus(from, height)});
   }
   return solidOfFaces(faces);
}

}  // namespace

// Only ellipses with at least two shape values have a describing line; everything else returns
// null. The line is built on the first call and kept in derived, so this geometry owns it, and
// changes to coordinates or shape after that call no longer show.
const HostGeometry* TestGeometry::describingGeometry() const {
   if (geometryKind != GeometryKind::ellipse || shape.size() < 2) return nullptr;
   if (!derived) {
      std::vector<Position> positions;
      for (int step = 0; step < ellipseSegments; ++step) {
         // Coordinates are the centre, and shape[0] and shape[1] the half axes along x and y. With
         // half axes 3 and 2 a quarter turn lands on centre + (0, 2); z stays constant.
         double angle = 2 * M_PI * step / ellipseSegments;
         positions.push_back({coordinates[0] + shape[0] * std::cos(angle), coordinates[1] + shape[1] * std::sin(angle), coordinates[2]});
      }
      // The first position is repeated instead of being computed at a full turn, where rounding
      // would leave the ring not exactly closed.
      positions.push_back(positions.front());
      derived.reset(lineThrough(positions));
   }
   return derived.get();
}

// Builds the solid once and caches it in derived, with the same consequence for later edits as in
// describingGeometry. A box reads coordinates as its low corner and shape as its high corner, not
// as a size. An extrusion reads the points of outer as its base ring and shape as the sweep
// vector. If shape does not hold three values, the result is null.
const HostGeometry* TestGeometry::boundaryRepresentation() const {
   if (!derived && geometryKind == GeometryKind::box && shape.size() == 3)
      derived.reset(boxSolid(coordinates, {shape[0], shape[1], shape[2]}));
   if (!derived && geometryKind == GeometryKind::extrusion && outer && shape.size() == 3)
      derived.reset(extrusionSolid(positionsOf(outer->parts), {shape[0], shape[1], shape[2]}));
   // The kind is tested again because derived can also hold the line of an ellipse, which must not
   // be returned as a solid.
   return geometryKind == GeometryKind::box || geometryKind == GeometryKind::extrusion ? derived.get() : nullptr;
}

// The result tells whether this is a raster, not whether a source was set: a raster with an empty
// source still returns true.
bool TestGeometry::sourceName(HostString& into) const {
   if (geometryKind != GeometryKind::raster) return false;
   into.set(rasterSource.c_str());
   return true;
}

bool TestGeometry::sourceFormatName(HostString& into) const {
   if (geometryKind != GeometryKind::raster) return false;
   into.set(rasterFormat.c_str());
   return true;
}

// Each case returns straight after the visitor call, so the status the visitor set survives. The
// assignment at the end is reached only by kinds without a visit method. A new kind needs its own
// case here, otherwise visiting it reports failure.
void TestGeometry::accept(IGeometryVisitorConst& visitor, HostStatus& status) const {
   switch (geometryKind) {
      case GeometryKind::null: return visitor.visitNull(status, *this);
      case GeometryKind::point: return visitor.visitPoint(status, *this);
      case GeometryKind::line: return visitor.visitLine(status, *this);
      case GeometryKind::polygon: return visitor.visitPolygon(status, *this);
      case GeometryKind::face: return visitor.visitFace(status, *this);
      case GeometryKind::multiPoint: return visitor.visitMultiPoint(status, *this);
      case GeometryKind::multiCurve: return visitor.visitMultiCurve(status, *this);
      case GeometryKind::multiSurface: return visitor.visitMultiSurface(status, *this);
      case GeometryKind::compositeSurface: return visitor.visitCompositeSurface(status, *this);
      case GeometryKind::solid: return visitor.visitBRepSolid(status, *this);
      case GeometryKind::multiSolid: return visitor.visitMultiSolid(status, *this);
      case GeometryKind::compositeSolid: return visitor.visitCompositeSolid(status, *this);
      case GeometryKind::raster: return visitor.visitRaster(status, *this);
      case GeometryKind::aggregate: return visitor.visitAggregate(status, *this);
      case GeometryKind::arc: return visitor.visitArc(status, *this);
      case GeometryKind::path: return visitor.visitPath(status, *this);
      case GeometryKind::clothoid: return visitor.visitClothoid(status, *this);
      case GeometryKind::bezier: return visitor.visitBezier(status, *this);
      case GeometryKind::text: return visitor.visitText(status, *this);
      case GeometryKind::multiText: return visitor.visitMultiText(status, *this);
      case GeometryKind::ellipse: return visitor.visitEllipse(status, *this);
      case GeometryKind::triangleStrip: return visitor.visitTriangleStrip(status, *this);
      case GeometryKind::triangleFan: return visitor.visitTriangleFan(status, *this);
      case GeometryKind::mesh: return visitor.visitMesh(status, *this);
      case GeometryKind::rectangleFace: return visitor.visitRectangleFace(status, *this);
      case GeometryKind::box: return visitor.visitBox(status, *this);
      case GeometryKind::extrusion: return visitor.visitExtrusion(status, *this);
      case GeometryKind::constructiveSolid: return visitor.visitCSGSolid(status, *this);
      // Only asked for, never visited.
      case GeometryKind::definitionWithoutInstance:
      case GeometryKind::solidCollection: break;
   }
   status = statusFailure;
}

namespace {

const char* kindName(GeometryKind kind) {
   switch (kind) {
      case GeometryKind::null: return "Null";
      case GeometryKind::point: return "Point";
      case GeometryKind::line: return "Line";
      case GeometryKind::polygon: return "Polygon";
      case GeometryKind::face: return "Face";
      case GeometryKind::multiPoint: return "MultiPoint";
      case GeometryKind::multiCurve: return "MultiCurve";
      case GeometryKind::multiSurface: return "MultiSurface";
      case GeometryKind::compositeSurface: return "CompositeSurface";
      case GeometryKind::solid: return "Solid";
      case GeometryKind::multiSolid: return "MultiSolid";
      case GeometryKind::compositeSolid: return "CompositeSolid";
      case GeometryKind::raster: return "Raster";
      case GeometryKind::aggregate: return "Aggregate";
      case GeometryKind::definitionWithoutInstance: return "DefinitionWithoutInstance";
      case GeometryKind::arc: return "Arc";
      case GeometryKind::path: return "Path";
      case GeometryKind::clothoid: return "Clothoid";
      case GeometryKind::bezier: return "Bezier";
      case GeometryKind::text: return "Text";
      case GeometryKind::multiText: return "MultiText";
      case GeometryKind::ellipse: return "Ellipse";
      case GeometryKind::triangleStrip: return "TriangleStrip";
      case GeometryKind::triangleFan: return "TriangleFan";
      case GeometryKind::mesh: return "Mesh";
      case GeometryKind::rectangleFace: return "RectangleFace";
      case GeometryKind::box: return "Box";
      case GeometryKind::extrusion: return "Extrusion";
      case GeometryKind::constructiveSolid: return "ConstructiveSolid";
      case GeometryKind::solidCollection: return "SolidCollection";
   }
   // Reached only for a value outside the listed kinds.
   return "?";
}


// Fixed number of decimals, or the form given by number when digits is negative. With two digits
// 3.14159 becomes 3.14, and -0.004 lies below the limit of 0.005 and becomes 0.00 instead of
// -0.00.
std::string rounded(double value, int digits) {
   if (digits < 0) return number(value);
   // Values that round to zero print as 0, whatever their sign.
   if (std::fabs(value) < 0.5 * std::pow(10.0, -digits)) value = 0;
   char text[400];
   auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
   return std::string(text, end);
}

// Appends one geometry and recurses into its children. A triangular face comes out as Face[Line[(0
// 0 0) (1 0 0) (1 1 0) (0 0 0)]], and a solid with a name and a library reference starts as
// Solid{name=a template=3}[. Tests compare this text literally, so any change of spacing or order
// changes their expected strings.
void describeInto(const TestGeometry& geometry, std::string& out, int digits) {
   // Hides the outer number function on purpose, so that every coordinate printed below obeys
   // digits.
   auto number = [digits](double value) { return rounded(value, digits); };
   if (geometry.geometryKind == GeometryKind::point) {
      out += "(" + number(geometry.coordinates[0]) + " " + number(geometry.coordinates[1]) + " " +
         number(geometry.coordinates[2]);
      // Only the last character of a measure's name is printed, so a measure called abc_m with
      // value 5 appears as m=5 before the closing bracket.
      for (const auto& [name, value] : geometry.measures) out += " " + name.substr(name.size() - 1) + "=" + number(value);
      out += ")";
      // Points end here, so a name, trait or appearance set on a point does not appear in the
      // text.
      return;
   }
   out += kindName(geometry.geometryKind);
   std::string details;
   if (geometry.geometryName) details += " name=" + *geometry.geometryName;
   for (const auto& [name, value] : geometry.traits) {
      details += " " + name + "=";
      TestString text;
      // Trait values go through traitText and are therefore not rounded to digits.
      geometry.traitText(name.c_str(), text);
      details += text.value;
   }
   // Only the front appearance is described; one set for the back leaves no mark in the text.
   if (auto found = geometry.appearances.find(true); found != geometry.appearances.end())
      details += " appearance=" + std::to_string(found->second);
   if (geometry.libraryReferenceValue) details += " template=" + std::to_string(*geometry.libraryReferenceValue);
   if (geometry.referencePointValue)
      details += " at=" + number((*geometry.referencePointValue)[0]) + "," + number((*geometry.referencePointValue)[1]) +
         "," + number((*geometry.referencePointValue)[2]);
   if (geometry.matrix) {
      details += " matrix=";
      for (double value : *geometry.matrix) details += number(value) + ",";
      // Removes the comma left behind by the last matrix value.
      details.pop_back();
   }
   // Every detail starts with a space, so dropping the first character leaves them separated by
   // single spaces. Without details the braces are omitted altogether.
   if (!details.empty()) out += "{" + details.substr(1) + "}";
   out += "[";
   bool first = true;
   // Puts a space before each child except the first, with outer, holes and parts counted as one
   // sequence.
   auto separate = [&] {
      if (!first) out += " ";
      first = false;
   };
   if (geometry.outer) {
      separate();
      // As in boundary, a face shows its ring directly and the polygon in between is not
      // mentioned, including anything set on that polygon. A polygon without a ring is printed
      // itself.
      describeInto(geometry.geometryKind == GeometryKind::face && geometry.outer->outer ? *geometry.outer->outer
                                                                                         : *geometry.outer,
         out, digits);
   }
   for (const auto& hole : geometry.holes) {
      separate();
      out += "hole:";
      describeInto(*hole, out, digits);
   }
   for (const auto& part : geometry.parts) {
      separate();
      describeInto(*part, out, digits);
   }
   out += "]";
}

}  // namespace

// The cast is unchecked, so the geometry must have been made by this test host.
std::string describe(const HostGeometry& geometry, int digits) {
   std::string out;
   describeInto(static_cast<const TestGeometry&>(geometry), out, digits);
   return out;
}

bool TestAppearance::name(HostString& into) const {
   if (!appearanceName) return false;
   into.set(appearanceName->c_str());
   return true;
}

// refuseTextures lets a test play a host that rejects the reference; the texture set before then
// stays in place.
HostStatus TestAppearance::setTextureReference(std::uint32_t reference) {
   if (refuseTextures) return statusFailure;
   texture = reference;
   return statusSuccess;
}

bool TestAppearance::textureReference(std::uint32_t& into) const {
   if (!texture) return false;
   into = *texture;
   return true;
}

// The three outputs are written together or, if the colour is unset, not at all, so a caller's
// defaults survive.
bool TestAppearance::read(const std::optional<Color>& color, double& r, double& g, double& b) {
   if (!color) return false;
   r = (*color)[0];
   g = (*color)[1];
   b = (*color)[2];
   return true;
}

bool TestAppearance::read(const std::optional<double>& value, double& into) {
   if (!value) return false;
   into = *value;
   return true;
}

bool TestTexture::rasterReference(std::uint32_t& into) const {
   if (!raster) return false;
   into = *raster;
   return true;
}

bool TestTexture::wrapMode(std::int32_t& into) const {
   if (!wrap) return false;
   into = *wrap;
   return true;
}

bool TestTexture::borderColor(double& r, double& g, double& b) const {
   if (!border) return false;
   r = (*border)[0];
   g = (*border)[1];
   b = (*border)[2];
   return true;
}

TestGeometry* TestFactory::make(GeometryKind kind) {
   return new TestGeometry(kind);
}

HostGeometry* TestFactory::createPoint(double x, double y, double z) {
   TestGeometry* point = make(GeometryKind::point);
   point->coordinates = {x, y, z};
   return point;
}

// The polygon takes over the line, so the caller must not destroy it afterwards. createFace and
// createSolid take over their argument in the same way.
HostGeometry* TestFactory::createPolygon(HostGeometry* line) {
   TestGeometry* polygon = make(GeometryKind::polygon);
   polygon->outer.reset(static_cast<TestGeometry*>(line));
   return polygon;
}

HostGeometry* TestFactory::createFace(HostGeometry* polygon, bool) {
   TestGeometry* face = make(GeometryKind::face);
   face->outer.reset(static_cast<TestGeometry*>(polygon));
   return face;
}

HostGeometry* TestFactory::createSolid(HostGeometry* outerShell) {
   TestGeometry* solid = make(GeometryKind::solid);
   solid->outer.reset(static_cast<TestGeometry*>(outerShell));
   return solid;
}

// Returns a new line owned by the caller and leaves the curve untouched. Which numbers shape must
// hold depends on the kind; an unsupported kind or a wrong count gives null.
HostGeometry* TestFactory::lineFromCurve(const HostGeometry& curve) {
   const auto& given = static_cast<const TestGeometry&>(curve);
   const std::vector<double>& shape = given.shape;
   std::vector<Position> positions;
   if (given.geometryKind == GeometryKind::path) {
      // Consecutive lines of a path usually share their joint, so a position equal to the one
      // before it is skipped. Lines (0,0,0)-(1,0,0) and (1,0,0)-(1,1,0) give three points, not
      // four. The comparison is exact, so joints that differ by rounding remain as two points.
      for (const auto& line : given.parts)
         for (const Position& position : positionsOf(line->parts))
            if (positions.empty() || positions.back() != position) positions.push_back(position);
      return lineThrough(positions);
   }
   const Position& origin = given.coordinates;
   // The loop includes curveSegments itself, so t runs from 0 to exactly 1 and the line has one
   // point more than it has segments.
   for (int step = 0; step <= curveSegments; ++step) {
      double t = static_cast<double>(step) / curveSegments;
      if (given.geometryKind == GeometryKind::arc && shape.size() == 3) {
         // An arc holds its radius, start angle and sweep in radians, with coordinates as centre.
         // For radius 2, start 0 and sweep pi, t = 0.5 gives centre + (0, 2). A negative sweep
         // runs clockwise.
         double angle = shape[1] + t * shape[2];
         positions.push_back({origin[0] + shape[0] * std::cos(angle), origin[1] + shape[0] * std::sin(angle), origin[2]});
      } else if (given.geometryKind == GeometryKind::clothoid && shape.size() == 2) {
         // The heading at arc length s is curvature * s^2 / (2 * length); positions by the midpoint rule.
         constexpr int substeps = 64;
         // shape[0] is the total length and shape[1] the curvature reached at its end; the curve
         // leaves the origin along the x axis. Each point is integrated afresh from the start, so
         // errors do not pile up from point to point. For length 10 and curvature 0.1 the heading
         // at the end is 0.1 * 100 / 20 = 0.5 radians.
         double length = shape[0] * t, x = 0, y = 0, h = length / substeps;
         for (int k = 0; k < substeps; ++k) {
            double s = (k + 0.5) * h;
            double heading = shape[1] * s * s / (2 * shape[0]);
            x += h * std::cos(heading);
            y += h * std::sin(heading);
         }
         positions.push_back({origin[0] + x, origin[1] + y, origin[2]});
      } else if (given.geometryKind == GeometryKind::bezier && !given.parts.empty()) {
         // De Casteljau's scheme overwrites the control points, hence the fresh copy for every t.
         // Each level blends neighbours and leaves one point fewer until the first entry is the
         // curve point. For x values 0, 1, 4 at t = 0.5 the levels are 0.5, 2.5 and then 1.5.
         std::vector<Position> control = positionsOf(given.parts);
         for (std::size_t level = control.size() - 1; level > 0; --level)
            for (std::size_t i = 0; i < level; ++i)
               for (int axis = 0; axis < 3; ++axis) control[i][axis] = (1 - t) * control[i][axis] + t * control[i + 1][axis];
         positions.push_back(control.front());
      } else {
         // The kind and shape do not change between steps, so this is taken in the first round if
         // at all, before any geometry has been allocated.
         return nullptr;
      }
   }
   return lineThrough(positions);
}

HostGeometry* TestFactory::locationPointOf(const HostGeometry& text) {
   if (!text.isKind(GeometryKind::text)) return nullptr;
   return pointAt(static_cast<const TestGeometry&>(text).coordinates);
}

// Accepts strips and fans only and returns null otherwise. The mesh gets its own copies of the
// points in the same order, so triangle indices refer to positions in parts. Fewer than three
// points give a mesh without triangles.
HostGeometry* TestFactory::meshFromTriangles(const HostGeometry& triangles) {
   const auto& given = static_cast<const TestGeometry&>(triangles);
   bool strip = given.geometryKind == GeometryKind::triangleStrip;
   if (!strip && given.geometryKind != GeometryKind::triangleFan) return nullptr;
   auto* mesh = new TestGeometry(GeometryKind::mesh);
   for (const auto& point : given.parts) mesh->parts.emplace_back(pointAt(point->coordinates));
   for (std::uint32_t i = 2; i < given.parts.size(); ++i) {
      if (strip) {
         // Neighbouring triangles in a strip turn in opposite directions, so the first two indices
         // are swapped for odd i to keep one orientation. Four points give (0,1,2) and (2,1,3).
         mesh->triangles.push_back(i % 2 == 0 ? std::array<std::uint32_t, 3>{i - 2, i - 1, i} : std::array<std::uint32_t, 3>{i - 1, i - 2, i});
      } else {
         // All triangles of a fan share the first point: four points give (0,1,2) and (0,2,3).
         mesh->triangles.push_back({0, i - 1, i});
      }
   }
   return mesh;
}

// Each triangle becomes a separate closed face with its own points, so corners shared in the mesh
// are duplicated in the surface.
HostGeometry* TestFactory::compositeSurfaceFromMesh(const HostGeometry& mesh) {
   const auto& given = static_cast<const TestGeometry&>(mesh);
   if (given.geometryKind != GeometryKind::mesh) return nullptr;
   auto* surface = new TestGeometry(GeometryKind::compositeSurface);
   for (const auto& triangle : given.triangles) {
      std::vector<Position> corners;
      for (std::uint32_t corner : triangle) corners.push_back(given.parts.at(corner)->coordinates);
      surface->parts.emplace_back(faceThrough(corners));
   }
   return surface;
}

HostGeometry* TestFactory::faceFromRectangleFace(const HostGeometry& rectangle) {
   const auto& given = static_cast<const TestGeometry&>(rectangle);
   if (given.geometryKind != GeometryKind::rectangleFace || given.shape.size() != 6) return nullptr;
   // The six shape values are two edge vectors starting at coordinates. From the origin with u =
   // (2,0,0) and v = (0,1,0) the corners are (0,0,0), (2,0,0), (2,1,0), (0,1,0), so the face turns
   // from u towards v.
   Position u{given.shape[0], given.shape[1], given.shape[2]}, v{given.shape[3], given.shape[4], given.shape[5]};
   return faceThrough({given.coordinates, plus(given.coordinates, u), plus(plus(given.coordinates, u), v), plus(given.coordinates, v)});
}

// The operands are copied side by side into a multi-solid and are neither merged nor cut, which
// makes the result predictable for a test. The given solid keeps its own operands.
HostGeometry* TestFactory::evaluateConstructiveSolid(const HostGeometry& solid) {
   const auto& given = static_cast<const TestGeometry&>(solid);
   if (given.geometryKind != GeometryKind::constructiveSolid) return nullptr;
   auto* solids = new TestGeometry(GeometryKind::multiSolid);
   for (const auto& operand : given.parts) solids->parts.push_back(std::make_unique<TestGeometry>(*operand));
   return solids;
}

HostAppearance* TestFactory::createAppearance() {
   ++live.appearances;
   return new TestAppearance;
}

HostTexture* TestFactory::createTexture() {
   ++live.textures;
   return new TestTexture;
}

// Touches no live counter, since geometries are tallied in TestGeometry::alive instead. Null is
// fine because delete ignores it.
void TestFactory::destroyGeometry(HostGeometry* geometry) {
   delete static_cast<TestGeometry*>(geometry);
}

// Null returns before the counter is touched, so a needless call does not upset the balance with
// createAppearance.
void TestFactory::destroyAppearance(HostAppearance* appearance) {
   if (!appearance) return;
   --live.appearances;
   delete static_cast<TestAppearance*>(appearance);
}

void TestFactory::destroyTexture(HostTexture* texture) {
   if (!texture) return;
   --live.textures;
   delete static_cast<TestTexture*>(texture);
}

HostStatus TestLibrary::addGeometry(HostGeometry* geometry, std::uint32_t& reference) {
   // Ownership is taken before anything can fail, so a refused geometry is destroyed here and the
   // caller must not destroy it again.
   std::unique_ptr<TestGeometry> kept(static_cast<TestGeometry*>(geometry));
   // The addition count moves only while refuseGeometryAt is set, and it is compared before being
   // raised, so a count of 2 means the value 2 refuses this addition. A refusal consumes no
   // reference and leaves the output unchanged.
   if (refuseGeometryAt && geometryAdditions++ == *refuseGeometryAt) return statusFailure;
   reference = nextReference++;
   geometries[reference] = std::move(kept);
   return statusSuccess;
}

HostStatus TestLibrary::addAppearance(HostAppearance* appearance, std::uint32_t& reference) {
   // The object now belongs to the library, so it leaves the count of those callers still have to
   // destroy. addTexture does the same.
   --live.appearances;
   reference = nextReference++;
   appearances[reference].reset(static_cast<TestAppearance*>(appearance));
   return statusSuccess;
}

HostStatus TestLibrary::addTexture(HostTexture* texture, std::uint32_t& reference) {
   --live.textures;
   reference = nextReference++;
   textures[reference].reset(static_cast<TestTexture*>(texture));
   return statusSuccess;
}

HostStatus TestLibrary::addRaster(HostGeometry* raster, std::uint32_t& reference) {
   // All four add methods draw from the same nextReference, so a number identifies one entry
   // across geometries, appearances, textures and rasters.
   reference = nextReference++;
   rasters[reference].reset(static_cast<TestGeometry*>(raster));
   return statusSuccess;
}

// Hands out a deep copy that the caller owns, so editing it does not change the library entry. An
// unknown reference gives null.
HostGeometry* TestLibrary::geometry(std::uint32_t reference) {
   auto found = geometries.find(reference);
   if (found == geometries.end()) return nullptr;
   return new TestGeometry(*found->second);
}

HostAppearance* TestLibrary::appearance(std::uint32_t reference) {
   auto found = appearances.find(reference);
   if (found == appearances.end()) return nullptr;
   // The copy is the caller's to destroy, so it enters the live count just like a newly created
   // appearance; texture follows the same rule.
   ++live.appearances;
   return new TestAppearance(*found->second);
}

HostTexture* TestLibrary::texture(std::uint32_t reference) {
   auto found = textures.find(reference);
   if (found == textures.end()) return nullptr;
   ++live.textures;
   return new TestTexture(*found->second);
}

HostGeometry* TestLibrary::raster(std::uint32_t reference) {
   auto found = rasters.find(reference);
   if (found == rasters.end()) return nullptr;
   return new TestGeometry(*found->second);
}

// Replaces any earlier value under this name, whatever its type. The entries are copied, so the
// given list may be destroyed afterwards.
void TestFeature::setTextList(const char* name, const HostStringList& values) {
   std::vector<std::string> list;
   for (std::uint32_t position = 0; position < values.count(); ++position) list.emplace_back(values.entry(position));
   attributes[name] = std::move(list);
}

void TestFeature::attributeNames(HostStringList& into) const {
   for (const auto& [name, value] : attributes) into.append(name.c_str());
}

ValueKind TestFeature::attributeKind(const char* name) const {
   auto found = attributes.find(name);
   if (found == attributes.end()) return ValueKind::missing;
   // As in traitKind, the numbers follow the order of alternatives in the Value variant; here the
   // integer is 32 bits wide and the remaining case is a list of texts.
   switch (found->second.index()) {
      case 0: return ValueKind::text;
      case 1: return ValueKind::real64;
      case 2: return ValueKind::int32;
      case 3: return ValueKind::boolean;
      default: return ValueKind::textList;
   }
}

// Gives a text for every kind of attribute, which the typed getters do not. A list with a and b
// becomes a,b.
bool TestFeature::text(const char* name, HostString& into) const {
   auto found = attributes.find(name);
   if (found == attributes.end()) return false;
   std::visit([&](const auto& value) {
      using T = std::decay_t<decltype(value)>;
      if constexpr (std::is_same_v<T, std::string>) into.set(value.c_str());
      else if constexpr (std::is_same_v<T, bool>) into.set(value ? "true" : "false");
      else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
         std::string joined;
         for (const std::string& entry : value) joined += (joined.empty() ? "" : ",") + entry;
         into.set(joined.c_str());
      } else {
         // Serves both reals and integers. A 32-bit integer fits a double exactly and is far below
         // 1e15, so it prints in plain digits.
         into.set(number(value).c_str());
      }
   }, found->second);
   return true;
}

// Counterpart of readTrait for features: the stored type has to be exactly T, so an integer
// attribute cannot be read as a real.
template <typename T>
static bool readAttribute(const std::map<std::string, TestFeature::Value>& attributes, const char* name, T& into) {
   auto found = attributes.find(name);
   if (found == attributes.end() || !std::holds_alternative<T>(found->second)) return false;
   into = std::get<T>(found->second);
   return true;
}

bool TestFeature::real(const char* name, double& into) const { return readAttribute(attributes, name, into); }
bool TestFeature::integer(const char* name, std::int32_t& into) const { return readAttribute(attributes, name, into); }

// Returns 0 for false, for a missing attribute and for one of another type alike; attributeKind
// tells these cases apart.
std::uint8_t TestFeature::boolean(const char* name) const {
   bool value = false;
   return readAttribute(attributes, name, value) && value ? 1 : 0;
}

// A single text does not count as a list and returns false. Entries are added to whatever into
// already holds.
bool TestFeature::textList(const char* name, HostStringList& into) const {
   std::vector<std::string> values;
   if (!readAttribute(attributes, name, values)) return false;
   for (const std::string& value : values) into.append(value.c_str());
   return true;
}

// Definitions keep the order in which names first appeared, because attributeDefinition addresses
// them by position. Defining a, then b, then a with a new type leaves a first and only changes its
// type.
void TestFeature::defineAttribute(const char* name, const char* type) {
   auto found = std::find_if(definitions.begin(), definitions.end(), [&](const auto& entry) { return entry.first == name; });
   if (found != definitions.end()) {
      found->second = type;
   } else {
      definitions.emplace_back(name, type);
   }
}

void TestFeature::defineAttribute(const HostString& name, const HostString& type, const char* encoding) {
   // The encoding is noted in the list of the session that created the feature, and is not kept
   // with the definition. Features without such a list skip this step.
   if (definitionEncodings) definitionEncodings->push_back(encoding);
   defineAttribute(std::string(name.text(), name.length()).c_str(), std::string(type.text(), type.length()).c_str());
}

bool TestFeature::attributeDefinition(std::uint32_t position, HostString& name, HostString& type) const {
   if (position >= definitions.size()) return false;
   name.set(definitions[position].first.c_str());
   type.set(definitions[position].second.c_str());
   return true;
}

// Takes ownership and destroys the geometry held before; passing null just clears it.
void TestFeature::setGeometry(HostGeometry* geometry) { geometryValue.reset(static_cast<TestGeometry*>(geometry)); }

// Overwrites the target instead of merging into it, and clones the geometry so that each feature
// owns its own. definitionEncodings is left as it is, so the target goes on reporting to its own
// list. The other feature must be a TestFeature.
void TestFeature::copyInto(HostFeature& other) const {
   auto& target = static_cast<TestFeature&>(other);
   target.typeName = typeName;
   target.coordinateSystemName = coordinateSystemName;
   target.attributes = attributes;
   target.definitions = definitions;
   target.geometryValue = geometryValue ? std::make_unique<TestGeometry>(*geometryValue) : nullptr;
}

std::optional<TestFeature::Value> TestFeature::attribute(const std::string& name) const {
   auto found = attributes.find(name);
   if (found == attributes.end()) return std::nullopt;
   return found->second;
}

std::vector<std::string> TestFeature::definitionTexts() const {
   std::vector<std::string> texts;
   for (const auto& [name, type] : definitions) texts.push_back(name + ":" + type);
   return texts;
}

namespace {

/// Reads an image file as a raster that remembers where it came from.
class ImageReader : public HostFormatReader {
   public:
   ImageReader(TestSession& session, std::string format) : session(session), format(std::move(format)) {}
   HostStatus open(const char* path, const HostStringList&) override {
      // Recorded before the file is checked, so a test also sees attempts to open a missing file.
      session.imageReads.emplace_back(format, path);
      source = path;
      return fs::exists(source) ? statusSuccess : statusFailure;
   }
   // The image is not decoded: the raster carries just its path and format, which is what
   // ImageWriter needs later. Each call delivers a new raster, and the feature owns it.
   HostStatus read(HostFeature& feature) override {
      TestGeometry* raster = session.factory.make(GeometryKind::raster);
      raster->rasterSource = source;
      raster->rasterFormat = format;
      feature.setGeometry(raster);
      return statusSuccess;
   }
   HostStatus close() override { return statusSuccess; }

   private:
   TestSession& session;
   std::string format;
   std::string source;
};

/// Writes the raster of each feature into the folder it was opened on, as a file named after the
/// feature type, by copying the image file the raster came from.
class ImageWriter : public HostFormatWriter {
   public:
   ImageWriter(TestSession& session, std::string format) : session(session), format(std::move(format)) {}
   HostStatus open(const char* path, const HostStringList&) override {
      target = path;
      return statusSuccess;
   }
   HostStatus write(const HostFeature& feature) override {
      const HostGeometry* raster = feature.geometry();
      // Checked before the cast and before anything is recorded, so a feature without a raster
      // fails and leaves no entry in imageWrites.
      if (!raster || !raster->isKind(GeometryKind::raster)) return statusFailure;
      const auto& image = static_cast<const TestGeometry&>(*raster);
      // For target out, feature type roof and format JPEG the file is out/roof.jpg; every other
      // format gets .png. Two features of the same type write to the same file and the later one
      // wins.
      std::string file = target + "/" + feature.featureType() + (format == "JPEG" ? ".jpg" : ".png");
      // Passing an error code makes copy_file report through it instead of throwing, so a failed
      // copy reaches the plug-in as a status. The write is recorded either way.
      std::error_code error;
      fs::copy_file(image.rasterSource, file, fs::copy_options::overwrite_existing, error);
      session.imageWrites.emplace_back(format, file);
      return error ? statusFailure : statusSuccess;
   }
   HostStatus close() override { return statusSuccess; }

   private:
   TestSession& session;
   std::string format;
   std::string target;
};

// Answers every request without touching the raster and notes it in the session as text, for
// example convert 1 2. The order of calls can thus be compared as a plain list.
class RecordingRasterTools : public HostRasterTools {
   public:
   explicit RecordingRasterTools(TestSession& session) : session(session) {}
   HostStatus convert(HostGeometry&, std::int32_t mode, std::int32_t target) override {
      session.rasterToolCalls.push_back("convert " + std::to_string(mode) + " " + std::to_string(target));
      return statusSuccess;
   }
   HostStatus prepare(HostGeometry&) override {
      session.rasterToolCalls.push_back("prepare");
      return statusSuccess;
   }
   bool passesBandTest(const HostGeometry& raster, std::uint32_t band) override {
      session.rasterToolCalls.push_back("band test " + std::to_string(band));
      // The outcome is a flag on the raster set by the test, the same for every band.
      return static_cast<const TestGeometry&>(raster).rasterBandsPass;
   }

   private:
   TestSession& session;
};

}  // namespace

TestSession::TestSession() : installation(std::string(URBANFORM_TEST_DATA) + "/host") {}

HostString* TestSession::createString() {
   ++live.strings;
   return new TestString;
}

// Clears the caller's pointer after deletion, so a second call with it does nothing and the count
// drops once. The other destroy methods of the session follow the same pattern.
void TestSession::destroyString(HostString*& string) {
   if (!string) return;
   --live.strings;
   delete string;
   string = nullptr;
}

HostStringList* TestSession::createStringList() {
   ++live.stringLists;
   return new TestStringList;
}

void TestSession::destroyStringList(HostStringList*& list) {
   if (!list) return;
   --live.stringLists;
   delete list;
   list = nullptr;
}

HostFeature* TestSession::createFeature() {
   ++live.features;
   auto* feature = new TestFeature;
   // The feature keeps a plain pointer to the session's list, so the session has to outlive it.
   feature->definitionEncodings = &definitionEncodings;
   return feature;
}

void TestSession::destroyFeature(HostFeature*& feature) {
   if (!feature) return;
   --live.features;
   delete feature;
   feature = nullptr;
}

HostFeatureVector* TestSession::createFeatureVector() {
   ++live.featureVectors;
   return new TestFeatureVector;
}

void TestSession::destroyFeatureVector(HostFeatureVector*& vector) {
   if (!vector) return;
   --live.featureVectors;
   delete vector;
   vector = nullptr;
}

// Built on first use and owned by the session, so repeated calls return the same object and
// callers must not delete it.
HostRasterTools* TestSession::rasterTools() {
   if (!rasterToolsObject) rasterToolsObject = std::make_unique<RecordingRasterTools>(*this);
   return rasterToolsObject.get();
}

HostFormatReader* TestSession::createFormatReader(const char* formatName, void*, void*) {
   // Lets a test play a host without format readers. Null is returned before counting, so there is
   // nothing to destroy in that case.
   if (!formatReadersAvailable) return nullptr;
   ++live.formatReaders;
   return new ImageReader(*this, formatName);
}

void TestSession::destroyFormatReader(HostFormatReader*& reader) {
   if (!reader) return;
   --live.formatReaders;
   delete reader;
   reader = nullptr;
}

HostFormatWriter* TestSession::createFormatWriter(const char* formatName, void*, void*) {
   ++live.formatWriters;
   return new ImageWriter(*this, formatName);
}

void TestSession::destroyFormatWriter(HostFormatWriter*& writer) {
   if (!writer) return;
   --live.formatWriters;
   delete writer;
   writer = nullptr;
}

// RTLD_NOW resolves all functions at load time, so an undefined one shows up here rather than in
// the middle of a test. RTLD_LOCAL keeps the plug-in's symbols from serving libraries loaded
// later.
PluginLibrary::PluginLibrary() : handle(::dlopen(URBANFORM_PLUGIN, RTLD_NOW | RTLD_LOCAL)) {
   if (!handle) ADD_FAILURE() << "dlopen failed: " << ::dlerror();
}

// Function pointers and objects whose code lies in the library must no longer be used once it is
// closed.
PluginLibrary::~PluginLibrary() {
   if (handle) ::dlclose(handle);
}

// A missing export is reported as a test failure but does not stop the test, and null is returned.
// The same happens when the library could not be loaded.
void* PluginLibrary::symbol(const char* name) const {
   void* address = handle ? ::dlsym(handle, name) : nullptr;
   if (!address) ADD_FAILURE() << "the plug-in does not export " << name;
   return address;
}

// Runs the plug-in's entry points in start-up order, with the session handed over last, before any
// reader or writer is created. The expectations do not abort, so later steps run even after a
// mismatch.
Host::Host() {
   EXPECT_EQ(plugin.function<HostStatus()>("QLX_initialize")(), statusSuccess);
   EXPECT_STREQ(plugin.function<const char*()>("QLX_apiVersion")(), "4.0 20220317");
   EXPECT_NE(plugin.function<QLXPluginCapabilities*()>("QLX_getPluginCapabilities")(), nullptr);
   plugin.function<void(HostSession*)>("QLX_acceptSession")(&session);
}

// Withdraws the session while the library is still loaded, so the plug-in is not left with a
// pointer to a session that is about to vanish.
Host::~Host() { plugin.function<void(HostSession*)>("QLX_acceptSession")(nullptr); }

// The log and keywords are passed by address and have to remain valid for as long as the reader
// may use them. If creation fails, the expectation records it and the result may be null. Give the
// reader back through destroy, so that the plug-in frees what it allocated.
IReader* Host::createReader(TestLog& log, TestKeywords& keywords) {
   IReader* reader = nullptr;
   auto create = plugin.function<HostStatus(HostLog*, HostKeywordSource*, void*, IReader**, const char*, const char*)>(
      "QLX_createReader");
   EXPECT_EQ(create(&log, &keywords, this, &reader, "CITYJSON", "CITYJSON_1"), statusSuccess);
   return reader;
}

IWriter* Host::createWriter(TestLog& log, TestKeywords& keywords) {
   IWriter* writer = nullptr;
   auto create = plugin.function<HostStatus(HostLog*, HostKeywordSource*, void*, IWriter**, const char*, const char*)>(
      "QLX_createWriter");
   EXPECT_EQ(create(&log, &keywords, this, &writer, "CITYJSON", "CITYJSON_2"), statusSuccess);
   return writer;
}

// The address of the caller's pointer is passed on, which lets the plug-in change the pointer
// itself.
void Host::destroy(IReader*& reader) {
   EXPECT_EQ(plugin.function<HostStatus(IReader**)>("QLX_destroyReader")(&reader), statusSuccess);
}

void Host::destroy(IWriter*& writer) {
   EXPECT_EQ(plugin.function<HostStatus(IWriter**)>("QLX_destroyWriter")(&writer), statusSuccess);
}

// Reads with a fresh feature per call until the reader signals the end or fails. The feature
// passed in the closing call is dropped, so two delivered features take three calls. After a
// failure, which is recorded in the test, the features read so far are returned.
std::vector<std::unique_ptr<TestFeature>> readAll(IReader& reader) {
   std::vector<std::unique_ptr<TestFeature>> features;
   while (true) {
      auto feature = std::make_unique<TestFeature>();
      bool end = false;
      HostStatus status = reader.read(*feature, end);
      EXPECT_EQ(status, statusSuccess);
      if (status != statusSuccess || end) return features;
      features.push_back(std::move(feature));
   }
}

TestStringList parameterList(const std::vector<std::string>& entries) {
   TestStringList list;
   list.values = entries;
   return list;
}

std::string writeFile(const std::string& path, const std::string& text) {
   fs::create_directories(fs::path(path).parent_path());
   // Binary mode writes line endings exactly as given on every platform.
   std::ofstream file(path, std::ios::binary);
   file << text;
   return path;
}

std::string freshFolder(const std::string& name) {
   fs::path folder = fs::temp_directory_path() / name;
   // Deletes whatever an earlier run left under this name, so tests that run at the same time need
   // different names.
   fs::remove_all(folder);
   fs::create_directories(folder);
   return folder.string();
}

}  // namespace urbanform::test
