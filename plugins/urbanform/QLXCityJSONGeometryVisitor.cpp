/*
 * Turns host geometries into CityJSON geometry objects while collecting vertices, texture
 * vertices, templates and semantic surfaces. A host accept call enters a visit slot, guarded runs
 * the matching operation, and visitChild sends parts back through accept. An operation that finds
 * currentGeometry empty can claim it and write the result; nested ones hand their index lists up
 * through the pending members, which the parent must take before it visits the next part.
 * Appearance, texture index and the insideSurface and inTemplate flags travel downwards as members
 * set before the children are visited.
 */
#include "plugins/urbanform/QLXCityJSONGeometryVisitor.h"

#include "plugins/urbanform/NumberText.h"
#include "plugins/urbanform/SemanticSurfaceTypes.h"
#include "plugins/urbanform/SessionObjects.h"

#include <algorithm>
#include <cmath>
#include <exception>

using namespace qlx::v1_1;

namespace urbanform {

namespace {

constexpr const char* semanticsLink = "https://www.cityjson.org/specs/#semantic-of-geometric-primitives";
constexpr std::int32_t rejectedNameWarnings = 3;

// Looks through nested arrays for a value other than null: [] and [[null, null]] hold none,
// [[null, 0]] holds one.
bool holdsValue(const Json& values) {
   if (values.is_array()) return std::any_of(values.begin(), values.end(), holdsValue);
   return !values.is_null();
}

// Null, {} and [] count as empty, but an array of nulls does not, unlike in holdsValue.
bool isEmptyValue(const Json& value) { return value.is_null() || ((value.is_object() || value.is_array()) && value.empty()); }

}  // namespace

QLXCityJSONGeometryVisitor::QLXCityJSONGeometryVisitor(HostGeometryFactory& geometryFactory, HostSession& hostSession,
   bool removeDuplicates, std::int32_t importantDigits, TextureTable& textureTable, MaterialTable& materialTable)
    : geometryFactory(geometryFactory), hostSession(hostSession), warningLog(hostSession.warningLog()),
      currentGeometry(Json::object()), removeDuplicates(removeDuplicates), importantDigits(importantDigits),
      textureTable(textureTable), materialTable(materialTable), textureCoordinateU(hostSession.createString()),
      textureCoordinateV(hostSession.createString()) {
   textureCoordinateU->set("qlx_texture_coordinate_u");
   textureCoordinateV->set("qlx_texture_coordinate_v");
}

QLXCityJSONGeometryVisitor::~QLXCityJSONGeometryVisitor() {
   hostSession.destroyString(textureCoordinateU);
   hostSession.destroyString(textureCoordinateV);
}

void QLXCityJSONGeometryVisitor::warn(const std::string& text) {
   if (warningLog) warningLog->logMessage(severityWarning, text.c_str());
}

void QLXCityJSONGeometryVisitor::guarded(HostStatus& status, const HostGeometry& geometry, Visit visit) {
   // Nothing may escape into the host's accept call: a refused value fails the visit with its reason.
   try {
      status = (this->*visit)(geometry);
   } catch (const std::exception& error) {
      warn(error.what());
      status = statusFailure;
   }
}

// The status starts as failure, so a part that is null, or whose accept leaves the status
// untouched, counts as failed for the parent.
HostStatus QLXCityJSONGeometryVisitor::visitChild(const HostGeometry* child) {
   if (!child) return statusFailure;
   HostStatus status = statusFailure;
   child->accept(*this, status);
   return status;
}

HostStatus QLXCityJSONGeometryVisitor::nothing(const HostGeometry&) { return statusSuccess; }

HostStatus QLXCityJSONGeometryVisitor::visitConverted(HostGeometry* converted) {
   PendingGeometry held(geometryFactory, converted);
   return visitChild(held.get());
}

HostStatus QLXCityJSONGeometryVisitor::visitInsideSurface(HostGeometry* converted) {
   insideSurface = true;
   HostStatus status = visitConverted(converted);
   if (status == statusSuccess) insideSurface = false;
   return status;
}

std::string QLXCityJSONGeometryVisitor::formatCoordinate(double value) const { return roundedText(value, importantDigits); }

// Rounds the coordinates to text and returns the vertex's index in the template list or the
// ordinary one. With duplicate removal the text is the key, so points that differ only past the
// written digits share an index: with two digits, 1.001 and 1.004 both become 1.
std::uint32_t QLXCityJSONGeometryVisitor::addVertex(double x, double y, double z) {
   std::string text = formatCoordinate(x) + " " + formatCoordinate(y) + " " + formatCoordinate(z);
   std::vector<Vertex>& list = inTemplate ? templateVertices : vertices;
   auto& keys = inTemplate ? templateVertexKeys : vertexKeys;
   auto candidate = static_cast<std::uint32_t>(list.size());
   if (removeDuplicates) {
      auto [entry, inserted] = keys.try_emplace(text, candidate);
      if (!inserted) return entry->second;
   }
   std::size_t first = text.find(' ');
   std::size_t second = text.find(' ', first + 1);
   // The stored values are parsed back from the rounded text, so that the list and the extent hold
   // the rounded numbers, not the host's input.
   Vertex vertex{realFromText(text.substr(0, first)), realFromText(text.substr(first + 1, second - first - 1)),
      realFromText(text.substr(second + 1))};
   list.push_back(vertex);
   // Template vertices are placed by each instance's matrix, so they do not count towards the
   // extent. Slots 0 to 2 hold the minima and 3 to 5 the maxima; an unset slot takes the first
   // value.
   if (!inTemplate) {
      const double coordinates[3] = {vertex.x, vertex.y, vertex.z};
      for (int axis = 0; axis < 3; ++axis) {
         if (!extent[axis] || coordinates[axis] < *extent[axis]) extent[axis] = coordinates[axis];
         if (!extent[axis + 3] || coordinates[axis] > *extent[axis + 3]) extent[axis + 3] = coordinates[axis];
      }
   }
   return candidate;
}

// Texture coordinates are shared by rounded text whatever removeDuplicates says. The stored text
// is itself a JSON array, such as [0.5, 1], which takeTextureVertices parses.
std::uint32_t QLXCityJSONGeometryVisitor::addTextureVertex(double u, double v) {
   std::string text = formatCoordinate(u) + ", " + formatCoordinate(v);
   auto [entry, inserted] = textureVertexKeys.try_emplace(text, static_cast<std::uint32_t>(textureVertexTexts.size()));
   if (inserted) textureVertexTexts.push_back("[" + text + "]");
   return entry->second;
}

// Hands over the collected texture vertices and starts a new list, so later indices count from 0
// again. With none collected, value stays as it was.
void QLXCityJSONGeometryVisitor::takeTextureVertices(Json& value) {
   if (textureVertexTexts.empty()) return;
   value = Json::array();
   for (const std::string& text : textureVertexTexts) value.push_back(Json::parse(text));
   textureVertexTexts.clear();
   textureVertexKeys.clear();
}

// Makes the caller the owner of the geometry if none is under way. False means that an enclosing
// geometry owns it and the caller's lists go to that parent. The result must be passed on to
// finishGeometryPart.
bool QLXCityJSONGeometryVisitor::claimGeometry(const char* type) {
   if (!isEmptyValue(currentGeometry)) return false;
   currentGeometry = Json{{"type", type}};
   return true;
}

// Ends an operation. A nested part leaves its lists in the pending members for its parent; the
// owner completes currentGeometry, stores it and resets the state kept per geometry. Semantics
// must therefore be written before this call.
void QLXCityJSONGeometryVisitor::finishGeometryPart(bool owns, Json boundaries, Json textures, Json materials) {
   if (!owns) {
      pendingBoundaries = std::move(boundaries);
      if (!textures.is_null()) pendingTextures = std::move(textures);
      if (!materials.is_null()) pendingMaterials = std::move(materials);
      return;
   }
   currentGeometry["boundaries"] = std::move(boundaries);
   // The values refer to the shared tables, so they are left out while a table is empty. Materials
   // also need at least one entry that is not null.
   if (!isEmptyValue(textures) && !textureTable.empty())
      currentGeometry["texture"] = {{"default_theme", {{"values", std::move(textures)}}}};
   if (holdsValue(materials) && !materialTable.empty())
      currentGeometry["material"] = {{"default_theme", {{"values", std::move(materials)}}}};
   // An instance takes its level of detail from its template; the schemas give it no "lod".
   if (currentGeometry["type"] != "GeometryInstance") {
      if (lodAsText) {
         currentGeometry["lod"] = oneDecimalText(lod);
      } else {
         currentGeometry["lod"] = lod;
      }
   }
   // A template goes to the template list even when a target list is set; with neither, the
   // finished geometry is dropped.
   if (inTemplate) {
      templates.push_back(currentGeometry);
   } else if (targetGeometries) {
      targetGeometries->push_back(currentGeometry);
   }
   currentGeometry = Json::object();
   semanticSurfaces.clear();
   surfaceValues = Json::array();
   pendingBoundaries = nullptr;
   pendingTextures = nullptr;
   pendingMaterials = nullptr;
}

// Adds each pending list as one element, which keeps the part as a level of its own: [0, 1] added
// to [] gives [[0, 1]]. Nulls are added too, so each call lengthens all three lists by one.
void QLXCityJSONGeometryVisitor::nestPending(Json& boundaries, Json& textures, Json& materials) {
   boundaries.push_back(std::move(pendingBoundaries));
   textures.push_back(std::move(pendingTextures));
   materials.push_back(std::move(pendingMaterials));
   pendingBoundaries = pendingTextures = pendingMaterials = nullptr;
}

// Adds the elements of the pending lists without their outer level: [2, 3] added to [0, 1] gives
// [0, 1, 2, 3]. A pending value that is not an array adds nothing.
void QLXCityJSONGeometryVisitor::appendPending(Json& boundaries, Json& textures, Json& materials) {
   auto append = [](Json& target, Json& pending) {
      if (pending.is_array())
         for (Json& element : pending) target.push_back(std::move(element));
      pending = nullptr;
   };
   append(boundaries, pendingBoundaries);
   append(textures, pendingTextures);
   append(materials, pendingMaterials);
}

HostStatus QLXCityJSONGeometryVisitor::point(const HostGeometry& geometry) {
   bool owns = claimGeometry("MultiPoint");
   finishGeometryPart(owns, Json::array({addVertex(geometry.x(), geometry.y(), geometry.z())}), nullptr, nullptr);
   return statusSuccess;
}

// The nest flag decides whether members keep their own level: two lines with vertices 0, 1 and 2,
// 3 give [[0, 1], [2, 3]] with it. Without it, points 0 and 1 give [0, 1]. One failed member fails
// the collection.
HostStatus QLXCityJSONGeometryVisitor::collection(const HostGeometry& geometry, const char* type, bool nest) {
   bool owns = claimGeometry(type);
   Json boundaries = Json::array(), textures = Json::array(), materials = Json::array();
   for (std::uint32_t member = 0; member < geometry.partCount(); ++member) {
      if (visitChild(geometry.part(member)) != statusSuccess) return statusFailure;
      if (nest) {
         nestPending(boundaries, textures, materials);
      } else {
         appendPending(boundaries, textures, materials);
      }
   }
   finishGeometryPart(owns, std::move(boundaries), std::move(textures), std::move(materials));
   return statusSuccess;
}

HostStatus QLXCityJSONGeometryVisitor::multiPoint(const HostGeometry& geometry) { return collection(geometry, "MultiPoint", false); }

/// One line of vertex indices per curve.
HostStatus QLXCityJSONGeometryVisitor::multiCurve(const HostGeometry& geometry) {
   return collection(geometry, "MultiLineString", true);
}

/// The rings of all areas in one list.
HostStatus QLXCityJSONGeometryVisitor::multiArea(const HostGeometry& geometry) {
   return collection(geometry, "MultiLineString", false);
}

/// A text is written as the point it is placed at.
HostStatus QLXCityJSONGeometryVisitor::text(const HostGeometry& geometry) {
   return visitConverted(geometryFactory.locationPointOf(geometry));
}

/// Arcs, paths, clothoids and Bezier curves are written as the lines the host makes of them.
HostStatus QLXCityJSONGeometryVisitor::curve(const HostGeometry& geometry) {
   return visitConverted(geometryFactory.lineFromCurve(geometry));
}

/// The geometry that describes an ellipse stays the ellipse's.
HostStatus QLXCityJSONGeometryVisitor::ellipse(const HostGeometry& geometry) { return visitChild(geometry.describingGeometry()); }

// Writes the points as vertex indices, with a parallel texture list that starts with the texture
// index and continues with one texture vertex per point, such as [0, 4, 5, 6] for three points
// with texture 0.
HostStatus QLXCityJSONGeometryVisitor::line(const HostGeometry& geometry) {
   bool owns = claimGeometry("MultiLineString");
   // A ring of a surface leaves out a closing point that repeats its first one; CityJSON rings are
   // closed implicitly. A ring without it keeps all its points.
   std::int64_t written = geometry.pointCount();
   if (insideSurface && written >= 2) {
      const HostGeometry* first = geometry.point(0);
      const HostGeometry* last = geometry.point(static_cast<std::uint32_t>(written - 1));
      if (first->x() == last->x() && first->y() == last->y() && first->z() == last->z()) --written;
   }
   Json boundaries = Json::array();
   Json textures = Json::array({currentTextureIndex});
   bool textured = written > 0;
   for (std::int64_t position = 0; position < written; ++position) {
      const HostGeometry* point = geometry.point(static_cast<std::uint32_t>(position));
      boundaries.push_back(addVertex(point->x(), point->y(), point->z()));
      double u = 0, v = 0;
      if (textured && point->measure(textureCoordinateU->text(), u) && point->measure(textureCoordinateV->text(), v)) {
         textures.push_back(addTextureVertex(u, v));
      } else {
         textured = false;
      }
   }
   // A line is textured completely or not at all: if one point lacks either coordinate, the list
   // is replaced by [null].
   if (!textured) textures = Json::array({nullptr});
   // A line on its own is a MultiLineString of one line and needs the extra level, [[0, 1]]; a
   // nested line leaves that level to its parent.
   if (owns) boundaries = Json::array({std::move(boundaries)});
   finishGeometryPart(owns, std::move(boundaries), std::move(textures), nullptr);
   return statusSuccess;
}

// A polygon, and the area of a face: the boundary ring, then one ring per hole.
HostStatus QLXCityJSONGeometryVisitor::polygon(const HostGeometry& geometry) {
   // When face calls this directly, a geometry is already claimed and the rings only go to the
   // pending members. Visited on its own, a polygon owns a MultiLineString of its rings.
   bool owns = claimGeometry("MultiLineString");
   const HostGeometry* boundary = geometry.boundary();
   if (!boundary) return statusFailure;
   Json boundaries = Json::array(), textures = Json::array(), materials = Json::array();
   if (visitChild(boundary) != statusSuccess) return statusFailure;
   nestPending(boundaries, textures, materials);
   for (std::uint32_t hole = 0; hole < geometry.holeCount(); ++hole) {
      if (visitChild(geometry.hole(hole)) != statusSuccess) return statusFailure;
      nestPending(boundaries, textures, materials);
   }
   finishGeometryPart(owns, std::move(boundaries), std::move(textures), nullptr);
   return statusSuccess;
}

// Wraps the polygon's rings in a list of one surface, so that a parent can append it and a face on
// its own forms a CompositeSurface: a single ring 0, 1, 2 gives [[[0, 1, 2]]].
HostStatus QLXCityJSONGeometryVisitor::face(const HostGeometry& geometry) {
   insideSurface = true;
   if (!geometry.boundary()) return statusFailure;
   // The appearance must come before the polygon, because it sets currentTextureIndex, which line
   // copies into each ring's texture list.
   std::int32_t material = faceAppearance(geometry);
   bool owns = claimGeometry("CompositeSurface");
   if (polygon(geometry) != statusSuccess) return statusFailure;
   Json boundaries = Json::array({std::move(pendingBoundaries)});
   Json textures = Json::array({std::move(pendingTextures)});
   Json materials = pendingMaterials.is_null() ? Json::array() : std::move(pendingMaterials);
   pendingBoundaries = pendingTextures = pendingMaterials = nullptr;
   // Each face adds one material entry here and one semantic value below, null where it has none,
   // so that both lists stay parallel to the faces.
   materials.push_back(material < 0 ? Json(nullptr) : Json(material));
   faceSemanticValue(geometry);
   finishGeometryPart(owns, std::move(boundaries), std::move(textures), std::move(materials));
   insideSurface = false;
   return statusSuccess;
}

HostStatus QLXCityJSONGeometryVisitor::rectangleFace(const HostGeometry& geometry) {
   return visitInsideSurface(geometryFactory.faceFromRectangleFace(geometry));
}

HostStatus QLXCityJSONGeometryVisitor::mesh(const HostGeometry& geometry) {
   return visitInsideSurface(geometryFactory.compositeSurfaceFromMesh(geometry));
}

/// A triangle strip or fan becomes a mesh first, which is then written as a mesh.
HostStatus QLXCityJSONGeometryVisitor::triangles(const HostGeometry& geometry) {
   insideSurface = true;
   PendingGeometry triangleMesh(geometryFactory, geometryFactory.meshFromTriangles(geometry));
   if (!triangleMesh.get()) return statusFailure;
   return mesh(*triangleMesh.get());
}

// Writes a composite or multi surface, or a shell of a solid, as a flat list of faces.
// surfaceValues restarts here and stays filled when the surface is nested, because solid reads it
// right after the visit.
HostStatus QLXCityJSONGeometryVisitor::surfaces(const HostGeometry& geometry, bool composite) {
   std::uint32_t savedAppearance = currentAppearance;
   passAppearanceDown(geometry);
   insideSurface = true;
   surfaceValues = Json::array();
   bool owns = claimGeometry(composite ? "CompositeSurface" : "MultiSurface");
   Json boundaries = Json::array(), textures = Json::array(), materials = Json::array();
   // Composite surfaces inside a composite surface add their faces to the same lists.
   auto walk = [&](const HostGeometry& surface, auto& self) -> HostStatus {
      std::uint32_t count = composite ? surface.faceCount() : surface.partCount();
      for (std::uint32_t member = 0; member < count; ++member) {
         const HostGeometry* child = composite ? surface.face(member) : surface.part(member);
         // A nested composite is walked here instead of visited: a visit would enter surfaces
         // again and restart surfaceValues, losing the values of the faces before it.
         if (composite && child && child->isKind(GeometryKind::compositeSurface)) {
            if (self(*child, self) != statusSuccess) return statusFailure;
            continue;
         }
         if (visitChild(child) != statusSuccess) return statusFailure;
         appendPending(boundaries, textures, materials);
      }
      return statusSuccess;
   };
   if (walk(geometry, walk) != statusSuccess) return statusFailure;
   // Inside a solid this writes a flat list, which solid later replaces with values nested per
   // shell.
   if (!semanticSurfaces.empty()) writeSemantics(surfaceValues);
   finishGeometryPart(owns, std::move(boundaries), std::move(textures), std::move(materials));
   insideSurface = false;
   currentAppearance = savedAppearance;
   return statusSuccess;
}

HostStatus QLXCityJSONGeometryVisitor::compositeSurface(const HostGeometry& geometry) { return surfaces(geometry, true); }
HostStatus QLXCityJSONGeometryVisitor::multiSurface(const HostGeometry& geometry) { return surfaces(geometry, false); }

// Builds one level per shell, the required outer shell first. A single shell whose first face has
// semantic surface 0 and whose second has no name gives the semantic values [[0, null]]; a shell
// without any semantic gives a plain null.
HostStatus QLXCityJSONGeometryVisitor::solid(const HostGeometry& geometry) {
   std::uint32_t savedAppearance = currentAppearance;
   passAppearanceDown(geometry);
   insideSurface = true;
   shellValues = Json::array();
   bool owns = claimGeometry("Solid");
   Json boundaries = Json::array(), textures = Json::array(), materials = Json::array();
   auto shell = [&](const HostGeometry* surface) {
      if (visitChild(surface) != statusSuccess) return statusFailure;
      nestPending(boundaries, textures, materials);
      shellValues.push_back(holdsValue(surfaceValues) ? surfaceValues : Json(nullptr));
      return statusSuccess;
   };
   if (!geometry.outerShell() || shell(geometry.outerShell()) != statusSuccess) return statusFailure;
   for (std::uint32_t inner = 0; inner < geometry.innerShellCount(); ++inner)
      if (shell(geometry.innerShell(inner)) != statusSuccess) return statusFailure;
   if (!semanticSurfaces.empty()) writeSemantics(shellValues);
   finishGeometryPart(owns, std::move(boundaries), std::move(textures), std::move(materials));
   insideSurface = false;
   currentAppearance = savedAppearance;
   return statusSuccess;
}

/// The solid the host makes of a box or an extrusion stays the host's.
HostStatus QLXCityJSONGeometryVisitor::boxOrExtrusion(const HostGeometry& geometry) {
   insideSurface = true;
   HostStatus status = visitChild(geometry.boundaryRepresentation());
   if (status == statusSuccess) insideSurface = false;
   return status;
}

/// The evaluated geometry claims its own type; the constructive solid claims none.
HostStatus QLXCityJSONGeometryVisitor::constructiveSolid(const HostGeometry& geometry) {
   return visitInsideSurface(geometryFactory.evaluateConstructiveSolid(geometry));
}

// Adds one level per solid. The shellValues of a member are copied right after its visit, because
// the next solid starts that list anew.
HostStatus QLXCityJSONGeometryVisitor::solids(const HostGeometry& geometry, bool composite) {
   std::uint32_t savedAppearance = currentAppearance;
   passAppearanceDown(geometry);
   insideSurface = true;
   solidValues = Json::array();
   bool owns = claimGeometry(composite ? "CompositeSolid" : "MultiSolid");
   Json boundaries = Json::array(), textures = Json::array(), materials = Json::array();
   std::uint32_t count = composite ? geometry.solidCount() : geometry.partCount();
   for (std::uint32_t member = 0; member < count; ++member) {
      const HostGeometry* child = composite ? geometry.solid(member) : geometry.part(member);
      if (visitChild(child) != statusSuccess) return statusFailure;
      // visitChild has already refused a null child, so it can be read here. A solid collection
      // brings a whole list of solids, which are added without their outer level; a single solid
      // becomes one element.
      if (child->isKind(GeometryKind::solidCollection)) {
         appendPending(boundaries, textures, materials);
      } else {
         nestPending(boundaries, textures, materials);
         solidValues.push_back(shellValues);
      }
   }
   if (!semanticSurfaces.empty()) writeSemantics(solidValues);
   finishGeometryPart(owns, std::move(boundaries), std::move(textures), std::move(materials));
   insideSurface = false;
   currentAppearance = savedAppearance;
   return statusSuccess;
}

HostStatus QLXCityJSONGeometryVisitor::multiSolid(const HostGeometry& geometry) { return solids(geometry, false); }
HostStatus QLXCityJSONGeometryVisitor::compositeSolid(const HostGeometry& geometry) { return solids(geometry, true); }

// Claims no geometry itself, so outside a claimed geometry the parts are written as geometries of
// their own. A library reference becomes an instance only outside a template and with no
// appearance in force; otherwise the parts are written out in place.
HostStatus QLXCityJSONGeometryVisitor::aggregate(const HostGeometry& geometry) {
   std::uint32_t savedAppearance = currentAppearance;
   passAppearanceDown(geometry);
   std::uint32_t definition = 0;
   // Templates are remembered by definition alone, so an appearance passed down from one use would
   // otherwise be built into the template for later uses.
   if (!inTemplate && currentAppearance == 0 && geometry.libraryReference(definition)) {
      PendingGeometry shared(geometryFactory, hostSession.library()->geometry(definition));
      if (!shared.get() || !shared->isKind(GeometryKind::definitionWithoutInstance)) {
         HostStatus status = instance(geometry, definition, shared.get());
         currentAppearance = savedAppearance;
         return status;
      }
   }
   for (std::uint32_t part = 0; part < geometry.partCount(); ++part)
      if (visitChild(geometry.part(part)) != statusSuccess) return statusFailure;
   currentAppearance = savedAppearance;
   return statusSuccess;
}

// Writes a template index, a reference point and a matrix. The first use of a definition also
// writes the template itself; later uses find its index in templateIndexByDefinition.
HostStatus QLXCityJSONGeometryVisitor::instance(const HostGeometry& geometry, std::uint32_t definition, const HostGeometry* shared) {
   // An instance is a geometry object of its own; inside a claimed geometry it has no place.
   if (!isEmptyValue(currentGeometry)) return statusFailure;
   std::uint32_t templateIndex = 0;
   if (auto known = templateIndexByDefinition.find(definition); known != templateIndexByDefinition.end()) {
      templateIndex = known->second;
   } else {
      if (!shared) {
         warn("The geometry template " + std::to_string(definition) + " of a geometry instance is not in the library");
         return statusFailure;
      }
      templateIndex = static_cast<std::uint32_t>(templates.size());
      // A template keeps its own level of detail, not that of the feature that uses it first.
      double featureLod = lod;
      SessionString templateLod(hostSession);
      // A trait text such as 2.2 sets the level of detail for the template; without the trait or a
      // leading number, the feature's value applies.
      if (shared->traitText("cityjson_lod", *templateLod))
         if (std::optional<double> parsed = leadingReal(templateLod.value())) lod = *parsed;
      // While this is set, vertices go to templateVertices, the finished geometry goes to
      // templates, and aggregate writes nested references out in place.
      inTemplate = true;
      HostStatus status = visitChild(shared);
      inTemplate = false;
      lod = featureLod;
      if (status != statusSuccess) return statusFailure;
      templateIndexByDefinition.emplace(definition, templateIndex);
   }
   double point[3];
   if (!geometry.referencePoint(point)) return statusFailure;
   // Three rows of four values that start as the identity, which stands if the host fills in
   // nothing. The row 0, 0, 0, 1 added below completes the sixteen values of the matrix.
   double rows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
   geometry.transformation(rows);
   // Claimed only now, because the template visit above needs currentGeometry empty to claim it
   // for itself.
   if (!claimGeometry("GeometryInstance")) return statusFailure;
   currentGeometry["template"] = templateIndex;
   Json matrix = Json::array();
   for (double value : rows) {
      if (!std::isfinite(value)) throw DataError("A transformation that is not finite cannot be written");
      matrix.push_back(value);
   }
   for (double value : {0.0, 0.0, 0.0, 1.0}) matrix.push_back(value);
   currentGeometry["transformationMatrix"] = std::move(matrix);
   finishGeometryPart(true, Json::array({addVertex(point[0], point[1], point[2])}), nullptr, nullptr);
   return statusSuccess;
}

// A reference of 0 leaves the inherited appearance in force. Callers save currentAppearance first
// and put it back, so that siblings do not inherit it.
void QLXCityJSONGeometryVisitor::passAppearanceDown(const HostGeometry& geometry) {
   std::uint32_t reference = 0;
   if (geometry.appearanceReference(true, reference) && reference != 0) currentAppearance = reference;
}

// Returns the material index, -1 for none, and leaves the texture index in currentTextureIndex for
// line. A face whose appearance reference is 0 takes the one passed down from its parents.
std::int32_t QLXCityJSONGeometryVisitor::faceAppearance(const HostGeometry& face) {
   std::int32_t textureIndex = -1;
   std::int32_t materialIndex = -1;
   std::uint32_t reference = 0;
   if (face.appearanceReference(true, reference)) {
      if (reference == 0) reference = currentAppearance;
      if (HostAppearance* appearance = hostSession.library()->appearance(reference)) {
         std::uint32_t texture = 0;
         if (appearance->textureReference(texture)) textureIndex = static_cast<std::int32_t>(textureTable.indexOf(texture));
         materialIndex = materialTable.indexOf(*appearance, hostSession);
         geometryFactory.destroyAppearance(appearance);
      }
   }
   currentTextureIndex = textureIndex;
   return materialIndex;
}

// Appends a value for the face to surfaceValues: the index of its semantic surface, or null when
// it has no name or a rejected one. The early returns push null as well, so that later values stay
// beside their faces.
void QLXCityJSONGeometryVisitor::faceSemanticValue(const HostGeometry& face) {
   SessionString name(hostSession);
   if (!face.name(*name)) {
      surfaceValues.push_back(nullptr);
      return;
   }
   std::string surfaceType = name.value();
   if (!isValidSemanticSurfaceType(cityObjectType, surfaceType)) {
      // The count is compared before it is raised, so 0, 1 and 2 still warn and the fourth
      // rejection of the same pairing is silent.
      if (messageCounts[cityObjectType + surfaceType]++ < rejectedNameWarnings)
         warn("CityJSON Semantic of '" + surfaceType + "' is not valid for Surface Type '" + cityObjectType +
            "'.  Consult the official CityJSON types(" + semanticsLink + ") or an Extension ('+').");
      surfaceValues.push_back(nullptr);
      return;
   }
   Json semantic = {{"type", surfaceType}};
   SessionStringList traits(hostSession);
   face.traitNames(*traits);
   for (std::uint32_t position = 0; position < traits->count(); ++position) {
      std::string trait = traits->entry(position);
      if (trait.rfind("cityjson_", 0) == 0) continue;
      switch (face.traitKind(trait.c_str())) {
         case ValueKind::boolean: {
            bool value = false;
            face.traitBoolean(trait.c_str(), value);
            semantic[trait] = value;
            break;
         }
         case ValueKind::real64: {
            double value = 0;
            face.traitReal(trait.c_str(), value);
            if (!std::isfinite(value)) throw DataError("The surface attribute " + trait + " is not a finite number");
            semantic[trait] = value;
            break;
         }
         case ValueKind::text: {
            SessionString text(hostSession);
            face.traitText(trait.c_str(), *text);
            semantic[trait] = text.value();
            break;
         }
         case ValueKind::int64:
         case ValueKind::int32: {
            std::int64_t value = 0;
            face.traitInteger(trait.c_str(), value);
            semantic[trait] = value;
            break;
         }
         default:
            warn("Semantic Surface attribute type '" + std::to_string(static_cast<std::int32_t>(face.traitKind(trait.c_str()))) +
               "' is not allowed.");
      }
   }
   // Type and attributes are compared together: two faces with equal ones share an entry, and a
   // single differing attribute makes a new entry.
   auto known = std::find(semanticSurfaces.begin(), semanticSurfaces.end(), semantic);
   if (known == semanticSurfaces.end()) {
      semanticSurfaces.push_back(std::move(semantic));
      // push_back may move the entries, so the iterator is taken anew before the index is computed
      // from it.
      known = std::prev(semanticSurfaces.end());
   }
   surfaceValues.push_back(static_cast<std::uint32_t>(known - semanticSurfaces.begin()));
}

// Replaces what a nested surface or solid wrote earlier, so the outermost geometry, which writes
// last, decides how deeply the values are nested.
void QLXCityJSONGeometryVisitor::writeSemantics(const Json& values) {
   currentGeometry["semantics"]["surfaces"] = Json(semanticSurfaces);
   currentGeometry["semantics"]["values"] = values;
}

#define URBANFORM_VISIT(slot, operation) \
   void QLXCityJSONGeometryVisitor::slot(HostStatus& status, const HostGeometry& geometry) { \
      guarded(status, geometry, &QLXCityJSONGeometryVisitor::operation); \
   }

// Kinds handled alike share an operation: a donut is written like a polygon, and a multi text like
// a multi point, because each text is written as its location point. Kinds mapped to nothing
// succeed without output.
URBANFORM_VISIT(visitAggregate, aggregate)
URBANFORM_VISIT(visitPoint, point)
URBANFORM_VISIT(visitMultiPoint, multiPoint)
URBANFORM_VISIT(visitArc, curve)
URBANFORM_VISIT(visitLine, line)
URBANFORM_VISIT(visitPath, curve)
URBANFORM_VISIT(visitMultiCurve, multiCurve)
URBANFORM_VISIT(visitMultiArea, multiArea)
URBANFORM_VISIT(visitPolygon, polygon)
URBANFORM_VISIT(visitDonut, polygon)
URBANFORM_VISIT(visitText, text)
URBANFORM_VISIT(visitMultiText, multiPoint)
URBANFORM_VISIT(visitEllipse, ellipse)
URBANFORM_VISIT(visitNull, nothing)
URBANFORM_VISIT(visitRaster, nothing)
URBANFORM_VISIT(visitFace, face)
URBANFORM_VISIT(visitTriangleStrip, triangles)
URBANFORM_VISIT(visitTriangleFan, triangles)
URBANFORM_VISIT(visitBox, boxOrExtrusion)
URBANFORM_VISIT(visitExtrusion, boxOrExtrusion)
URBANFORM_VISIT(visitBRepSolid, solid)
URBANFORM_VISIT(visitCompositeSurface, compositeSurface)
URBANFORM_VISIT(visitRectangleFace, rectangleFace)
URBANFORM_VISIT(visitMultiSurface, multiSurface)
URBANFORM_VISIT(visitMultiSolid, multiSolid)
URBANFORM_VISIT(visitCompositeSolid, compositeSolid)
URBANFORM_VISIT(visitCSGSolid, constructiveSolid)
URBANFORM_VISIT(visitMesh, mesh)
URBANFORM_VISIT(visitPointCloud, nothing)
URBANFORM_VISIT(visitFeatureTable, nothing)
URBANFORM_VISIT(visitClothoid, curve)
URBANFORM_VISIT(visitBezier, curve)
URBANFORM_VISIT(visitVoxelGrid, nothing)
URBANFORM_VISIT(visitPipe, nothing)

#undef URBANFORM_VISIT

}  // namespace urbanform
