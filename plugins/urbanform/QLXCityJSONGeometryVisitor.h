// The writer's walk over host geometries: each outermost geometry of a CityJSON type becomes one
// CityJSON geometry object; nested visits hand their boundary lists up to the visit that owns it.
#pragma once

#include "plugins/urbanform/AppearanceTables.h"
#include "plugins/urbanform/HostInterface.h"
#include "plugins/urbanform/JsonAccess.h"

#include <limits>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace urbanform {

// Turns host geometries into CityJSON geometry objects and gathers the vertices they index. The
// public visit methods report through a status argument, while the private ones do the work and
// return their status; guarded takes one of the latter as a member pointer and joins the two
// styles. Results of nested visits travel through one set of pending lists, so a parent has to
// collect them before it visits the next child. Vertices, templates and extent build up across
// features, whereas targetGeometries, lod and cityObjectType belong to the feature at hand and
// must be set before its visit.
class QLXCityJSONGeometryVisitor : public qlx::v1_1::IGeometryVisitorConst {
   public:
   // The factory, the session and both tables are held as reference members, so all four must
   // outlive the visitor.
   QLXCityJSONGeometryVisitor(qlx::v1_1::HostGeometryFactory& geometryFactory, qlx::v1_1::HostSession& hostSession,
      bool removeDuplicates, std::int32_t importantDigits, TextureTable& textureTable, MaterialTable& materialTable);
   ~QLXCityJSONGeometryVisitor() override;

   std::int32_t kindCount() const override { return 8; }
   void visitAggregate(qlx::v1_1::HostStatus& status, const qlx::v1_1::HostGeometry& geometry) override;
   void visitPoint(qlx::v1_1::HostStatus& status, const qlx::v1_1::HostGeometry& geometry) override;
   void visitMultiPoint(qlx::v1_1::HostStatus& status, const qlx::v1_1::HostGeometry& geometry) override;
   void visitArc(qlx::v1_1::HostStatus& status, const qlx::v1_1::HostGeometry& geometry) override;
   void visitLine(qlx::v1_1::HostStatus& status, const qlx::v1_1::HostGeometry& geometry) override;
   void visitPath(qlx::v1_1::HostStatus& status, const qlx::v1_1::HostGeometry& geometry) override;
   void visitMultiCurve(qlx::v1_1::HostStatus& status, const qlx::v1_1::HostGeometry& geometry) override;
   void visitMultiArea(qlx::v1_1::HostStatus& status, const qlx::v1_1::HostGeometry& geometry) override;
   void visitPolygon(qlx::v1_1::HostStatus& status, const qlx::v1_1::HostGeometry& geometry) override;
   void visitDonut(qlx::v1_1::HostStatus& status, const qlx::v1_1::HostGeometry& geometry) override;
   void visitText(qlx::v1_1::HostStatus& status, const qlx::v1_1::HostGeometry& geometry) override;
   void visitMultiText(qlx::v1_1::HostStatus& status, const qlx::v1_1::HostGeometry& geometry) override;
   void visitEllipse(qlx::v1_1::HostStatus& status, const qlx::v1_1::HostGeometry& geometry) override;
   void visitNull(qlx::v1_1::HostStatus& status, const qlx::v1_1::HostGeometry& geometry) override;
   void visitRaster(qlx::v1_1::HostStatus& status, const qlx::v1_1::HostGeometry& geometry) override;
   void visitFace(qlx::v1_1::HostStatus& status, const qlx::v1_1::HostGeometry& geometry) override;
   void visitTriangleStrip(qlx::v1_1::HostStatus& status, const qlx::v1_1::HostGeometry& geometry) override;
   void visitTriangleFan(qlx::v1_1::HostStatus& status, const qlx::v1_1::HostGeometry& geometry) override;
   void visitBox(qlx::v1_1::HostStatus& status, const qlx::v1_1::HostGeometry& geometry) override;
   void visitExtrusion(qlx::v1_1::HostStatus& status, const qlx::v1_1::HostGeometry& geometry) override;
   void visitBRepSolid(qlx::v1_1::HostStatus& status, const qlx::v1_1::HostGeometry& geometry) override;
   void visitCompositeSurface(qlx::v1_1::HostStatus& status, const qlx::v1_1::HostGeometry& geometry) override;
   void visitRectangleFace(qlx::v1_1::HostStatus& status, const qlx::v1_1::HostGeometry& geometry) override;
   void visitMultiSurface(qlx::v1_1::HostStatus& status, const qlx::v1_1::HostGeometry& geometry) override;
   void visitMultiSolid(qlx::v1_1::HostStatus& status, const qlx::v1_1::HostGeometry& geometry) override;
   void visitCompositeSolid(qlx::v1_1::HostStatus& status, const qlx::v1_1::HostGeometry& geometry) override;
   void visitCSGSolid(qlx::v1_1::HostStatus& status, const qlx::v1_1::HostGeometry& geometry) override;
   void visitMesh(qlx::v1_1::HostStatus& status, const qlx::v1_1::HostGeometry& geometry) override;
   void visitPointCloud(qlx::v1_1::HostStatus& status, const qlx::v1_1::HostGeometry& geometry) override;
   void visitFeatureTable(qlx::v1_1::HostStatus& status, const qlx::v1_1::HostGeometry& geometry) override;
   void visitClothoid(qlx::v1_1::HostStatus& status, const qlx::v1_1::HostGeometry& geometry) override;
   void visitBezier(qlx::v1_1::HostStatus& status, const qlx::v1_1::HostGeometry& geometry) override;
   void visitVoxelGrid(qlx::v1_1::HostStatus& status, const qlx::v1_1::HostGeometry& geometry) override;
   void visitPipe(qlx::v1_1::HostStatus& status, const qlx::v1_1::HostGeometry& geometry) override;

   /// Fills value with the "vertices-texture" array (null when there are none) and forgets them.
   void takeTextureVertices(Json& value);

   /// Set by the writer before each feature's geometry is visited.
   Json* targetGeometries = nullptr;
   // NaN marks a level that has not been set; 0 could not, because it is a valid level of detail.
   // NaN is unequal even to itself, so test for it with std::isnan and not with ==.
   double lod = std::numeric_limits<double>::quiet_NaN();
   /// Schema versions from 1.1 on write "lod" as text.
   bool lodAsText = false;
   std::string cityObjectType;

   /// Read by the writer's close.
   std::vector<Vertex> vertices;
   // An empty entry keeps an extent without any coordinate apart from one that lies at zero. The
   // writer's quantizeVertices takes a reference to an array of exactly six, so the two lengths
   // must change together.
   std::optional<double> extent[6];
   Json templates = Json::array();
   // Template boundaries in CityJSON index a vertex list of their own: index 5 here and index 5 in
   // vertices are different points.
   std::vector<Vertex> templateVertices;

   private:
   using Visit = qlx::v1_1::HostStatus (QLXCityJSONGeometryVisitor::*)(const qlx::v1_1::HostGeometry&);
   // The Visit type allows one geometry in and a status out. Methods with further parameters, such
   // as surfaces and solids, cannot be passed here; compositeSurface, multiSurface, multiSolid and
   // compositeSolid have the form that fits.
   void guarded(qlx::v1_1::HostStatus& status, const qlx::v1_1::HostGeometry& geometry, Visit visit);
   qlx::v1_1::HostStatus visitChild(const qlx::v1_1::HostGeometry* child);
   qlx::v1_1::HostStatus nothing(const qlx::v1_1::HostGeometry& geometry);
   /// Visits a geometry the host made for this visit and releases it; none fails the visit.
   qlx::v1_1::HostStatus visitConverted(qlx::v1_1::HostGeometry* converted);
   /// Visits a converted geometry as a surface or solid: rings leave out their closing point.
   qlx::v1_1::HostStatus visitInsideSurface(qlx::v1_1::HostGeometry* converted);

   /// Members that each hand their lists up, nested one level or appended.
   qlx::v1_1::HostStatus collection(const qlx::v1_1::HostGeometry& geometry, const char* type, bool nest);
   qlx::v1_1::HostStatus point(const qlx::v1_1::HostGeometry& geometry);
   qlx::v1_1::HostStatus multiPoint(const qlx::v1_1::HostGeometry& geometry);
   qlx::v1_1::HostStatus text(const qlx::v1_1::HostGeometry& geometry);
   qlx::v1_1::HostStatus line(const qlx::v1_1::HostGeometry& geometry);
   qlx::v1_1::HostStatus curve(const qlx::v1_1::HostGeometry& geometry);
   qlx::v1_1::HostStatus ellipse(const qlx::v1_1::HostGeometry& geometry);
   qlx::v1_1::HostStatus multiCurve(const qlx::v1_1::HostGeometry& geometry);
   qlx::v1_1::HostStatus multiArea(const qlx::v1_1::HostGeometry& geometry);
   qlx::v1_1::HostStatus polygon(const qlx::v1_1::HostGeometry& geometry);
   qlx::v1_1::HostStatus face(const qlx::v1_1::HostGeometry& geometry);
   qlx::v1_1::HostStatus rectangleFace(const qlx::v1_1::HostGeometry& geometry);
   qlx::v1_1::HostStatus mesh(const qlx::v1_1::HostGeometry& geometry);
   qlx::v1_1::HostStatus triangles(const qlx::v1_1::HostGeometry& geometry);
   qlx::v1_1::HostStatus surfaces(const qlx::v1_1::HostGeometry& geometry, bool composite);
   qlx::v1_1::HostStatus compositeSurface(const qlx::v1_1::HostGeometry& geometry);
   qlx::v1_1::HostStatus multiSurface(const qlx::v1_1::HostGeometry& geometry);
   qlx::v1_1::HostStatus solid(const qlx::v1_1::HostGeometry& geometry);
   qlx::v1_1::HostStatus boxOrExtrusion(const qlx::v1_1::HostGeometry& geometry);
   qlx::v1_1::HostStatus constructiveSolid(const qlx::v1_1::HostGeometry& geometry);
   qlx::v1_1::HostStatus solids(const qlx::v1_1::HostGeometry& geometry, bool composite);
   qlx::v1_1::HostStatus multiSolid(const qlx::v1_1::HostGeometry& geometry);
   qlx::v1_1::HostStatus compositeSolid(const qlx::v1_1::HostGeometry& geometry);
   qlx::v1_1::HostStatus aggregate(const qlx::v1_1::HostGeometry& geometry);
   /// The shared definition as the library handed it out (none when it is not there); only used when the
   /// definition has no template yet.
   qlx::v1_1::HostStatus instance(const qlx::v1_1::HostGeometry& geometry, std::uint32_t definition,
      const qlx::v1_1::HostGeometry* shared);

   std::string formatCoordinate(double value) const;
   std::uint32_t addVertex(double x, double y, double z);
   std::uint32_t addTextureVertex(double u, double v);
   // The answer tells a visit whether the geometry object is its own, and finishGeometryPart needs
   // the same answer as owns. currentGeometry holds a single object, so one visit in a nest may
   // own it: for a solid inside a multi solid that is the outer visit, and the inner one leaves
   // its lists pending.
   bool claimGeometry(const char* type);
   // The three lists run in parallel: textures and materials describe the surfaces in boundaries
   // by position, so they have to be built in step.
   void finishGeometryPart(bool owns, Json boundaries, Json textures, Json materials);
   // List depth carries meaning in CityJSON: a surface with the ring 0, 1, 2 is [[0,1,2]], and a
   // multi surface holding it is [[[0,1,2]]]. Nesting adds such a level, while appendPending keeps
   // the depth as it is.
   void nestPending(Json& boundaries, Json& textures, Json& materials);
   void appendPending(Json& boundaries, Json& textures, Json& materials);
   void passAppearanceDown(const qlx::v1_1::HostGeometry& geometry);
   std::int32_t faceAppearance(const qlx::v1_1::HostGeometry& face);
   void faceSemanticValue(const qlx::v1_1::HostGeometry& face);
   void writeSemantics(const Json& values);
   void warn(const std::string& text);

   qlx::v1_1::HostGeometryFactory& geometryFactory;
   qlx::v1_1::HostSession& hostSession;
   // Has no initializer, like textureCoordinateU and textureCoordinateV, so the constructor must
   // set it; an unset pointer is indeterminate, not null.
   qlx::v1_1::HostLog* warningLog;
   Json currentGeometry;
   Json pendingBoundaries;
   Json pendingTextures;
   Json pendingMaterials;
   bool removeDuplicates;
   std::int32_t importantDigits;
   std::map<std::string, std::int32_t> messageCounts;
   // A member and not a parameter, because the line methods receive only a geometry. A closed
   // triangle A, B, C, A gives three indices inside a surface but four as a plain line. The flag
   // has to be put back after a converted visit, or later closed lines would lose their last
   // point.
   bool insideSurface = false;
   std::vector<Json> semanticSurfaces;
   // Semantic values nest two levels less deep than boundaries: a multi surface has one flat list,
   // a solid one list per shell, a multi solid one list of shells per solid. An inner list must
   // therefore be handed on and emptied before the next shell or solid begins.
   Json surfaceValues = Json::array();
   Json shellValues = Json::array();
   Json solidValues = Json::array();
   TextureTable& textureTable;
   MaterialTable& materialTable;
   // Matching is by equal key text, not by distance: two points share a key exactly or count as
   // different, however close they lie.
   std::unordered_map<std::string, std::uint32_t> vertexKeys;
   std::unordered_map<std::string, std::uint32_t> textureVertexKeys;
   // Keeps the texts in a definite order, which the unordered key map beside it cannot give.
   std::vector<std::string> textureVertexTexts;
   // -1 lies outside the range of indices, so 0 remains usable for the first texture.
   std::int32_t currentTextureIndex = -1;
   qlx::v1_1::HostString* textureCoordinateU;
   qlx::v1_1::HostString* textureCoordinateV;
   std::uint32_t currentAppearance = 0;
   bool inTemplate = false;
   // Separate from vertexKeys because an index found there points into vertices, not into
   // templateVertices.
   std::unordered_map<std::string, std::uint32_t> templateVertexKeys;
   // Lets a definition that is placed a hundred times yield one template and a hundred references
   // to it.
   std::unordered_map<std::uint32_t, std::uint32_t> templateIndexByDefinition;
};

}  // namespace urbanform
