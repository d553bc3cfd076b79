// Geometry construction: one CityJSON geometry object becomes one host geometry of the chosen level.
#include "plugins/urbanform/QLXCityJSONReader.h"
#include "plugins/urbanform/SessionObjects.h"

using namespace qlx::v1_1;

namespace urbanform {

namespace {

// Turns a CityJSON geometry object into a host geometry by descending through its nested
// boundaries: solids, shells, surfaces, rings and vertex indices. The semantic, texture and
// material lists are nested in parallel, so each step down takes the entry at the same position
// from all of them. Textures are attached while the rings are built, and materials are applied to
// the finished face, where the two may be merged into one appearance. Unfinished parts sit in
// PendingGeometry holders until they are released to their parent, because many steps can throw.
const Json listOfOneNull = Json::array({nullptr});

/// The "values" of the theme whose name sorts first, or a list holding one null when there is no theme.
const Json& firstThemeValues(const Json& themes) {
   // An empty theme object is taken like a missing one: no texture or material.
   if (themes.is_null() || (themes.is_object() && themes.empty())) return listOfOneNull;
   // Only an object iterator has a key and a theme, so an array or plain value is refused here.
   if (!themes.is_object()) throw DataError("cannot use key() for non-object iterators");
   return memberOrNull(themes.begin().value(), "values");
}

}  // namespace

void QLXCityJSONReader::setLodTrait(HostGeometry& geometry, const std::string& lod) {
   SessionString name(session(), "cityjson_lod");
   SessionString value(session(), lod);
   geometry.setTraitText(*name, *value);
}

// Returns null for a geometry that is not an object, has no type, has an unknown type or is of
// another level; the caller then leaves it out. Setting anyLod switches the level comparison off.
// The vertex list is a parameter, so the same code can build from a list other than the reader's
// own.
HostGeometry* QLXCityJSONReader::buildGeometry(const Json& geometry, const std::vector<Vertex>& vertexList,
   const std::string& wantedLod, bool anyLod) {
   if (!geometry.is_object()) return nullptr;
   const Json& boundaries = memberOrNull(geometry, "boundaries");
   const Json& semantics = memberOrNull(geometry, "semantics");
   const Json& textureValues = firstThemeValues(memberOrNull(geometry, "texture"));
   const Json& materialValues = firstThemeValues(memberOrNull(geometry, "material"));
   std::string type;
   // A null or empty "type" leaves the text empty and leads to the warning below, while any other
   // value that is not a string makes get throw.
   if (const Json& typeMember = memberOrNull(geometry, "type"); !typeMember.is_null() &&
       !((typeMember.is_object() || typeMember.is_array()) && typeMember.empty()))
      type = typeMember.get<std::string>();
   std::string lod;
   std::int32_t templatePosition = 0;
   if (type == "GeometryInstance") {
      templatePosition = indexValue(geometry.at("template"));
      // An instance is judged by the level of the template it points to, even if it has a "lod" of
      // its own.
      lod = lodText(templateAt(templatePosition));
   } else {
      lod = lodText(geometry);
   }
   if (type.empty()) {
      log(severityWarning, "CityObject Geometry type is not set");
      return nullptr;
   }
   // The comparison is on exact text, so an empty wanted level matches geometries without a level.
   if (!anyLod && lod != wantedLod) return nullptr;

   HostGeometry* built = nullptr;
   // Leaves before the trait is set below. The instance takes its position in the template list
   // along, since that was already read for the level.
   if (type == "GeometryInstance") return buildInstance(geometry, templatePosition);
   if (type == "MultiPoint") {
      built = buildMultiPoint(boundaries, vertexList);
   } else if (type == "MultiLineString") {
      built = buildMultiLine(boundaries, vertexList);
   } else if (type == "MultiSurface" || type == "CompositeSurface") {
      bool composite = type == "CompositeSurface";
      PendingGeometry target(*geometryFactory,
         composite ? geometryFactory->createCompositeSurface() : geometryFactory->createMultiSurface());
      const Json& semanticValues = memberOrNull(semantics, "values");
      // A null pointer tells buildSurfaces that there are no semantic values, so it skips the
      // lookup for every surface.
      buildSurfaces(*target.get(), composite, boundaries, semantics, semanticValues.is_null() ? nullptr : &semanticValues,
         textureValues, materialValues, vertexList);
      built = target.release();
   } else if (type == "Solid") {
      const Json& semanticValues = memberOrNull(semantics, "values");
      built = buildSolid(boundaries, semantics, semanticValues.is_null() ? nullptr : &semanticValues, textureValues,
         materialValues, vertexList);
   } else if (type == "MultiSolid" || type == "CompositeSolid") {
      // Takes the whole geometry because buildSolids looks up the boundaries and semantics itself,
      // to hand each solid its own entry.
      built = buildSolids(type == "CompositeSolid", geometry, textureValues, materialValues, vertexList);
   } else {
      log(severityWarning, "Unknown geometry type " + type);
      return nullptr;
   }
   // Points and lines carry their level too, so that a writer gives it back; an instance has its template's.
   PendingGeometry result(*geometryFactory, built);
   setLodTrait(*result.get(), lod);
   return result.release();
}

// Flattens one level of nesting: [[4, 7], [9]] gives three points in a single multipoint, in that
// order.
HostGeometry* QLXCityJSONReader::buildMultiPoint(const Json& boundaries, const std::vector<Vertex>& vertexList) {
   PendingGeometry multiPoint(*geometryFactory, geometryFactory->createMultiPoint());
   forEachValue(boundaries, [&](const Json& member) {
      forEachValue(member, [&](const Json& index) {
         const Vertex& vertex = vertexAt(vertexList, index);
         multiPoint->appendPart(geometryFactory->createPoint(vertex.x, vertex.y, vertex.z));
      });
   });
   return multiPoint.release();
}

HostGeometry* QLXCityJSONReader::buildMultiLine(const Json& boundaries, const std::vector<Vertex>& vertexList) {
   PendingGeometry multiCurve(*geometryFactory, geometryFactory->createMultiCurve());
   forEachValue(boundaries, [&](const Json& member) {
      PendingGeometry line(*geometryFactory, geometryFactory->createLine(0));
      // Lines carry no texture. The one-entry list can never be one longer than a line that has
      // vertices, so buildLine treats them as untextured.
      buildLine(*line.get(), member, vertexList, listOfOneNull);
      multiCurve->appendPart(line.release());
   });
   return multiCurve.release();
}

// Appends one point per vertex index to the line and returns the texture reference of the ring, or
// nothing when it is untextured. The line stays with the caller.
std::optional<std::uint32_t> QLXCityJSONReader::buildLine(HostGeometry& line, const Json& ring,
   const std::vector<Vertex>& vertexList, const Json& ringTextures) {
   // A textured ring lists its texture first and then one texture vertex per ring vertex. For a
   // ring of four vertices, [2, 10, 11, 12, 13] means texture 2, with texture vertex 10 for the
   // first point and 13 for the last. With any other length the ring is built without texture.
   bool textured = memberCount(ringTextures) == memberCount(ring) + 1;
   std::optional<std::uint32_t> texture;
   std::int64_t k = 0;
   forEachValue(ring, [&](const Json& index) {
      if (textured && k == 0) texture = referenceOf(textureAppearances, indexValue(entryOrNull(ringTextures, 0)));
      const Vertex& vertex = vertexAt(vertexList, index);
      PendingGeometry point(*geometryFactory, geometryFactory->createPoint(vertex.x, vertex.y, vertex.z));
      if (textured) {
         std::int32_t position = indexValue(entryOrNull(ringTextures, k + 1));
         // A position outside the texture vertices leaves this point without texture coordinates;
         // the ring is still built.
         if (position >= 0 && static_cast<std::size_t>(position) < textureVertices.size()) {
            point->setMeasure(*textureCoordinateU, textureVertices[static_cast<std::size_t>(position)].u);
            point->setMeasure(*textureCoordinateV, textureVertices[static_cast<std::size_t>(position)].v);
         }
      }
      line.appendPoint(point.release());
      // Counts the vertices so that vertex k meets entry k + 1 of the ring's textures.
      ++k;
   });
   return texture;
}

// The first ring becomes the outer boundary and each later one a hole. A face has one appearance
// here, so the first ring that yields a texture decides it for the whole face.
HostGeometry* QLXCityJSONReader::buildFace(const Json& rings, const std::vector<Vertex>& vertexList,
   const Json& surfaceTextures) {
   std::size_t ringCount = memberCount(rings);
   // Without this check the loop would never create the face, and the code after it would work on
   // a null one.
   if (ringCount == 0) throw DataError("A surface has no rings");
   std::optional<std::uint32_t> firstTexture;
   PendingGeometry face(*geometryFactory, nullptr);
   for (std::size_t ring = 0; ring < ringCount; ++ring) {
      PendingGeometry line(*geometryFactory, geometryFactory->createLine(0));
      std::optional<std::uint32_t> texture = buildLine(*line.get(), entryOrNull(rings, static_cast<std::int64_t>(ring)),
         vertexList, entryOrNull(surfaceTextures, static_cast<std::int64_t>(ring)));
      if (texture && !firstTexture) firstTexture = texture;
      if (ring == 0) {
         HostGeometry* polygon = geometryFactory->createPolygon(line.release());
         // From here on the face exists, which the hole branch of the later rings relies on.
         face.reset(geometryFactory->createFace(polygon, true));
      } else {
         face->addHole(line.release(), true);
      }
   }
   // Set under the same true flag with which applyMaterial later asks for the current appearance,
   // so that it finds this texture.
   if (firstTexture) face->setAppearanceReference(true, *firstTexture);
   return face.release();
}

// Builds one face per surface and appends it to the target, which the caller owns. Surfaces,
// semantic values, textures and materials are matched by position.
void QLXCityJSONReader::buildSurfaces(HostGeometry& target, bool composite, const Json& surfaces, const Json& semantics,
   const Json* semanticValues, const Json& textureValues, const Json& materialValues,
   const std::vector<Vertex>& vertexList) {
   std::size_t surfaceCount = memberCount(surfaces);
   for (std::size_t surface = 0; surface < surfaceCount; ++surface) {
      auto position = static_cast<std::int64_t>(surface);
      const Json* semanticSurface = nullptr;
      if (semanticValues) {
         const Json& value = entryOrNull(*semanticValues, position);
         // The value is an index into the "surfaces" of the semantics. With values [0, null, 1],
         // the first face takes entry 0, the second none and the third entry 1.
         if (!value.is_null()) semanticSurface = &entryOrNull(memberOrNull(semantics, "surfaces"), indexValue(value));
      }
      const Json& materialValue = entryOrNull(materialValues, position);
      const Json& surfaceTextures = entryOrNull(textureValues, position);
      PendingGeometry face(*geometryFactory, buildFace(entryOrNull(surfaces, position), vertexList, surfaceTextures));
      if (semanticSurface) applySemanticSurface(*face.get(), *semanticSurface);
      // Must follow buildFace, which sets the texture: applyMaterial reads it back from the face
      // to combine it with the material.
      applyMaterial(*face.get(), materialValue);
      if (composite) {
         target.appendFace(face.release());
      } else {
         target.appendPart(face.release());
      }
   }
}

// Shell 0 is the outer boundary and the solid is made from it; later shells are added to that
// solid as inner ones. The semantic values are nested by shell, and the entry for shell 0 is the
// one used.
HostGeometry* QLXCityJSONReader::buildSolid(const Json& shells, const Json& semantics, const Json* semanticValues,
   const Json& textureValues, const Json& materialValues, const std::vector<Vertex>& vertexList) {
   PendingGeometry outer(*geometryFactory, geometryFactory->createCompositeSurface());
   PendingGeometry solid(*geometryFactory, nullptr);
   std::size_t shellCount = memberCount(shells);
   for (std::size_t shell = 0; shell < shellCount; ++shell) {
      auto position = static_cast<std::int64_t>(shell);
      // Shell 0 goes into the outer surface made above, so it needs no inner one.
      PendingGeometry inner(*geometryFactory, shell == 0 ? nullptr : geometryFactory->createCompositeSurface());
      HostGeometry& target = shell == 0 ? *outer.get() : *inner.get();
      const Json* shellSemantics = nullptr;
      if (shell == 0 && semanticValues) {
         const Json& first = entryOrNull(*semanticValues, 0);
         if (!first.is_null()) shellSemantics = &first;
      }
      buildSurfaces(target, true, entryOrNull(shells, position), semantics, shellSemantics,
         entryOrNull(textureValues, position), entryOrNull(materialValues, position), vertexList);
      if (shell == 0) {
         // Has to happen in the first pass, since the next shells are added to this solid.
         solid.reset(geometryFactory->createSolid(outer.release()));
      } else {
         solid->addInnerShell(inner.release());
      }
   }
   // Without shells the loop never made a solid, so one is made from the still empty outer
   // surface.
   if (shellCount == 0) return geometryFactory->createSolid(outer.release());
   return solid.release();
}

// Works one nesting level above buildSolid: entry n of the boundaries, semantic values, textures
// and materials belongs to solid n.
HostGeometry* QLXCityJSONReader::buildSolids(bool composite, const Json& geometry, const Json& textureValues,
   const Json& materialValues, const std::vector<Vertex>& vertexList) {
   const Json& boundaries = memberOrNull(geometry, "boundaries");
   const Json& semantics = memberOrNull(geometry, "semantics");
   const Json& semanticValues = memberOrNull(semantics, "values");
   PendingGeometry target(*geometryFactory,
      composite ? geometryFactory->createCompositeSolid() : geometryFactory->createMultiSolid());
   std::size_t solidCount = memberCount(boundaries);
   for (std::size_t solid = 0; solid < solidCount; ++solid) {
      auto position = static_cast<std::int64_t>(solid);
      const Json* solidSemantics = nullptr;
      // The bound is checked first because a constant JSON array must not be indexed past its end.
      // A solid beyond the list is built without semantics.
      if (semanticValues.is_array() && solid < semanticValues.size()) solidSemantics = &semanticValues[solid];
      PendingGeometry built(*geometryFactory, buildSolid(entryOrNull(boundaries, position), semantics, solidSemantics,
         entryOrNull(textureValues, position), entryOrNull(materialValues, position), vertexList));
      if (composite) {
         target->appendSolid(built.release());
      } else {
         target->appendPart(built.release());
      }
   }
   return target.release();
}

// Makes an aggregate that refers to the registered template instead of copying its shape, and
// places it with a reference point and a transformation.
HostGeometry* QLXCityJSONReader::buildInstance(const Json& geometry, std::int32_t templatePosition) {
   PendingGeometry aggregate(*geometryFactory, geometryFactory->createAggregate());
   aggregate->setLibraryReference(referenceOf(templateGeometries, templatePosition));
   // The reference point comes from the vertices of the file itself, whichever list the caller of
   // buildGeometry passed.
   const Vertex& point = vertexAt(vertices, entryOrNull(memberOrNull(geometry, "boundaries"), 0));
   aggregate->setReferencePoint(point.x, point.y, point.z);
   const Json& matrix = geometry.at("transformationMatrix");
   if (!matrix.is_array()) throw DataError(std::string("type must be array, but is ") + matrix.type_name());
   // Twelve entries are read below, so a shorter matrix is refused before indexing. In a matrix of
   // sixteen, the last four are not read.
   if (matrix.size() < 12) throw DataError("A 'transformationMatrix' must hold at least twelve numbers");
   double rows[12];
   for (std::size_t entry = 0; entry < 12; ++entry) rows[entry] = realValue(matrix[entry]);
   aggregate->setTransformation(rows);
   return aggregate.release();
}

// Gives the face its material without losing a texture it already has. A face with no texture
// simply takes the material's reference. Otherwise material and texture are merged into one
// appearance, which is added to the library once per pair and reused. A null value leaves the face
// as it is.
void QLXCityJSONReader::applyMaterial(HostGeometry& face, const Json& materialValue) {
   if (materialValue.is_null()) return;
   std::uint32_t material = referenceOf(materialAppearances, indexValue(materialValue));
   IQLXLibrary& library = *session().library();
   SessionString name(session());
   std::uint32_t texture = 0;
   std::uint32_t current = 0;
   if (face.appearanceReference(true, current)) {
      if (HostAppearance* textureAppearance = library.appearance(current)) {
         // Zero stands for "no texture" from here on, so a failed lookup resets it.
         if (!textureAppearance->textureReference(texture)) texture = 0;
         // Keeps the texture's name for the combined appearance, as this object is destroyed on
         // the next line.
         textureAppearance->name(*name);
         geometryFactory->destroyAppearance(textureAppearance);
      }
   }
   if (texture == 0) {
      face.setAppearanceReference(true, material);
      return;
   }
   auto key = std::make_pair(material, texture);
   // If a hundred faces share material 3 and texture 8, the first adds the combined appearance and
   // the other ninety-nine find it here.
   if (auto cached = combinedAppearances.find(key); cached != combinedAppearances.end()) {
      face.setAppearanceReference(true, cached->second);
      return;
   }
   HostAppearance* combined = library.appearance(material);
   if (!combined) {
      face.setAppearanceReference(true, material);
      return;
   }
   // If the texture cannot be set, the new object is destroyed and the face keeps the textured
   // appearance it had.
   if (combined->setTextureReference(texture) != statusSuccess) {
      geometryFactory->destroyAppearance(combined);
      return;
   }
   combined->setName(*name, "qlx-system");
   std::uint32_t reference = 0;
   library.addAppearance(combined, reference);
   // Stored under the pair so that the next face with the same material and texture skips the
   // merge.
   combinedAppearances.emplace(key, reference);
   face.setAppearanceReference(true, reference);
}

}  // namespace urbanform
