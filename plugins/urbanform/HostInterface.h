// The data-integration host's plug-in interface, as far as urbanform relies on it.
//
// The host is a program of its own that loads the plug-in by name. These declarations are the
// plug-in's view of the objects the host hands over: every host object is reached through a pure
// interface, so the plug-in never depends on how the host keeps its data. Texts are null-terminated
// 8-bit strings. Objects a call makes belong to the caller, except where a comment says ownership
// passes (a part appended to a geometry, a geometry set on a feature, an item added to the library).
#pragma once

#include <cstddef>
#include <cstdint>

#define QLX_EXPORT __attribute__((visibility("default")))

namespace qlx::v1_1 {

/// The one-byte answer of every operation: 0 success, 1 failure (the reason is already logged).
using HostStatus = std::uint8_t;
inline constexpr HostStatus statusSuccess = 0;
inline constexpr HostStatus statusFailure = 1;

/// The host's message-number value type; exported by every plug-in because the host declares it so.
class QLX_EXPORT MsgNum {
   public:
   MsgNum();
   explicit MsgNum(std::uint32_t number);
   MsgNum(const MsgNum&) = default;
   MsgNum& operator=(const MsgNum& other);
   MsgNum& operator=(MsgNum&& other);
   bool good() const;
   bool bad() const;
   std::uint32_t value() const;
   std::uint64_t hash() const;

   private:
   std::uint32_t number;
};

/// Message severities of the log.
enum Severity : std::int32_t { severityInformation = 0, severityWarning = 1, severityError = 2 };

class HostString {
   public:
   virtual ~HostString() = default;
   virtual void set(const char* text) = 0;
   virtual void set(const char* text, std::size_t length) = 0;
   virtual const char* text() const = 0;
   virtual std::size_t length() const = 0;
};

class HostStringList {
   public:
   virtual ~HostStringList() = default;
   virtual void append(const char* text) = 0;
   virtual std::uint32_t count() const = 0;
   /// The entry at a position below count().
   virtual const char* entry(std::uint32_t position) const = 0;
   virtual void copyEntry(std::uint32_t position, HostString& into) const = 0;
   virtual bool contains(const char* text) const = 0;
};

class HostLog {
   public:
   virtual ~HostLog() = default;
   virtual void logMessage(Severity severity, const char* text) = 0;
   /// A mode flag of the host's own meaning; the plug-in switches it on around texture image work.
   virtual bool mode() const = 0;
   virtual void setMode(bool on) = 0;
};

class HostKeywordSource {
   public:
   virtual ~HostKeywordSource() = default;
   /// The setting of a reader or writer as text; false when it is not set.
   virtual bool fetchText(const char* keyword, const char* typeName, const char* setting, HostString& value) = 0;
   /// The setting as a 32-bit integer; false when it is not set or not a number.
   virtual bool fetchInteger(const char* keyword, const char* typeName, const char* setting, std::int32_t& value) = 0;
   /// Every value of a keyword, in order.
   virtual void fetchValues(const char* keyword, HostStringList& values) = 0;
   /// The feature-type names that a list of keyword values defines under a directive.
   /// False when the host cannot tell them.
   virtual bool definedFeatureTypes(const HostStringList& values, const HostString& directive, HostStringList& names) = 0;
};

/// Kinds of host geometries. The raster kind is 12 because the host numbers it so.
enum class GeometryKind : std::int32_t {
   null = 0,
   point = 1,
   line = 2,
   polygon = 3,
   face = 4,
   multiPoint = 5,
   multiCurve = 6,
   multiSurface = 7,
   compositeSurface = 8,
   solid = 9,
   multiSolid = 10,
   compositeSolid = 11,
   raster = 12,
   aggregate = 13,
   /// A shared definition that is not instanced: an aggregate referring to it is an aggregate.
   definitionWithoutInstance = 14,
   /// Kinds the writer turns into CityJSON through the host's conversions.
   arc = 15,
   path = 16,
   clothoid = 17,
   bezier = 18,
   text = 19,
   multiText = 20,
   ellipse = 21,
   triangleStrip = 22,
   triangleFan = 23,
   mesh = 24,
   rectangleFace = 25,
   box = 26,
   extrusion = 27,
   constructiveSolid = 28,
   /// Asked of a member of a multi or composite solid: a collection of solids (the host's multi and
   /// composite solids are such collections), whose solids join the enclosing collection.
   solidCollection = 33,
};

/// Kinds of feature attributes and geometry traits.
enum class ValueKind : std::int32_t { missing = 0, text = 1, real64 = 2, int32 = 3, int64 = 4, boolean = 5, textList = 6 };

class HostGeometry;
class HostAppearance;
class HostTexture;

/// The writer's walk over a host geometry: the geometry calls the visit of its own kind with a status
/// to fill and itself. Each visit writes 0 (success) or 1 (failure).
class IGeometryVisitorConst {
   public:
   virtual ~IGeometryVisitorConst() = default;
   virtual std::int32_t kindCount() const = 0;
   virtual void visitAggregate(HostStatus& status, const HostGeometry& geometry) = 0;
   virtual void visitPoint(HostStatus& status, const HostGeometry& geometry) = 0;
   virtual void visitMultiPoint(HostStatus& status, const HostGeometry& geometry) = 0;
   virtual void visitArc(HostStatus& status, const HostGeometry& geometry) = 0;
   virtual void visitLine(HostStatus& status, const HostGeometry& geometry) = 0;
   virtual void visitPath(HostStatus& status, const HostGeometry& geometry) = 0;
   virtual void visitMultiCurve(HostStatus& status, const HostGeometry& geometry) = 0;
   virtual void visitMultiArea(HostStatus& status, const HostGeometry& geometry) = 0;
   virtual void visitPolygon(HostStatus& status, const HostGeometry& geometry) = 0;
   virtual void visitDonut(HostStatus& status, const HostGeometry& geometry) = 0;
   virtual void visitText(HostStatus& status, const HostGeometry& geometry) = 0;
   virtual void visitMultiText(HostStatus& status, const HostGeometry& geometry) = 0;
   virtual void visitEllipse(HostStatus& status, const HostGeometry& geometry) = 0;
   virtual void visitNull(HostStatus& status, const HostGeometry& geometry) = 0;
   virtual void visitRaster(HostStatus& status, const HostGeometry& geometry) = 0;
   virtual void visitFace(HostStatus& status, const HostGeometry& geometry) = 0;
   virtual void visitTriangleStrip(HostStatus& status, const HostGeometry& geometry) = 0;
   virtual void visitTriangleFan(HostStatus& status, const HostGeometry& geometry) = 0;
   virtual void visitBox(HostStatus& status, const HostGeometry& geometry) = 0;
   virtual void visitExtrusion(HostStatus& status, const HostGeometry& geometry) = 0;
   virtual void visitBRepSolid(HostStatus& status, const HostGeometry& geometry) = 0;
   virtual void visitCompositeSurface(HostStatus& status, const HostGeometry& geometry) = 0;
   virtual void visitRectangleFace(HostStatus& status, const HostGeometry& geometry) = 0;
   virtual void visitMultiSurface(HostStatus& status, const HostGeometry& geometry) = 0;
   virtual void visitMultiSolid(HostStatus& status, const HostGeometry& geometry) = 0;
   virtual void visitCompositeSolid(HostStatus& status, const HostGeometry& geometry) = 0;
   virtual void visitCSGSolid(HostStatus& status, const HostGeometry& geometry) = 0;
   virtual void visitMesh(HostStatus& status, const HostGeometry& geometry) = 0;
   virtual void visitPointCloud(HostStatus& status, const HostGeometry& geometry) = 0;
   virtual void visitFeatureTable(HostStatus& status, const HostGeometry& geometry) = 0;
   virtual void visitClothoid(HostStatus& status, const HostGeometry& geometry) = 0;
   virtual void visitBezier(HostStatus& status, const HostGeometry& geometry) = 0;
   virtual void visitVoxelGrid(HostStatus& status, const HostGeometry& geometry) = 0;
   virtual void visitPipe(HostStatus& status, const HostGeometry& geometry) = 0;
};

/// One host geometry. A single interface serves every kind; an operation that does not fit the
/// geometry's kind does nothing and answers zero, none or false.
class HostGeometry {
   public:
   virtual ~HostGeometry() = default;
   virtual GeometryKind kind() const = 0;
   virtual bool isKind(GeometryKind kind) const = 0;
   virtual bool isNull() const = 0;

   virtual void setName(const HostString& name, const HostString* encoding) = 0;
   virtual bool name(HostString& into) const = 0;

   virtual void setTraitText(const HostString& name, const HostString& value) = 0;
   virtual void setTraitReal(const HostString& name, double value) = 0;
   virtual void setTraitInteger(const HostString& name, std::int64_t value) = 0;
   virtual void setTraitBoolean(const HostString& name, bool value) = 0;
   virtual void traitNames(HostStringList& into) const = 0;
   virtual ValueKind traitKind(const char* name) const = 0;
   virtual bool traitText(const char* name, HostString& into) const = 0;
   virtual bool traitReal(const char* name, double& into) const = 0;
   virtual bool traitInteger(const char* name, std::int64_t& into) const = 0;
   virtual bool traitBoolean(const char* name, bool& into) const = 0;

   /// Parts of aggregates and multi geometries; an appended part passes to this geometry.
   virtual void appendPart(HostGeometry* part) = 0;
   virtual std::uint32_t partCount() const = 0;
   virtual const HostGeometry* part(std::uint32_t position) const = 0;
   /// Gives up the last part to the caller; none when there are no parts.
   virtual HostGeometry* detachLastPart() = 0;

   /// Faces of a composite surface; solids of a composite solid.
   virtual void appendFace(HostGeometry* face) = 0;
   virtual std::uint32_t faceCount() const = 0;
   virtual const HostGeometry* face(std::uint32_t position) const = 0;
   virtual void appendSolid(HostGeometry* solid) = 0;
   virtual std::uint32_t solidCount() const = 0;
   virtual const HostGeometry* solid(std::uint32_t position) const = 0;

   /// Shells of a solid (composite surfaces).
   virtual const HostGeometry* outerShell() const = 0;
   virtual void addInnerShell(HostGeometry* shell) = 0;
   virtual std::uint32_t innerShellCount() const = 0;
   virtual const HostGeometry* innerShell(std::uint32_t position) const = 0;

   /// Boundary and holes of a face or polygon (lines).
   virtual const HostGeometry* boundary() const = 0;
   virtual void addHole(HostGeometry* line, bool closed) = 0;
   virtual std::uint32_t holeCount() const = 0;
   virtual const HostGeometry* hole(std::uint32_t position) const = 0;

   /// Points of a line; an appended point passes to the line.
   virtual void appendPoint(HostGeometry* point) = 0;
   virtual std::uint32_t pointCount() const = 0;
   virtual const HostGeometry* point(std::uint32_t position) const = 0;

   /// Coordinates and named measures of a point.
   virtual double x() const = 0;
   virtual double y() const = 0;
   virtual double z() const = 0;
   virtual void setMeasure(const HostString& name, double value) = 0;
   virtual bool measure(const char* name, double& into) const = 0;

   /// The appearance of one side of a face (a library reference).
   virtual void setAppearanceReference(bool front, std::uint32_t reference) = 0;
   virtual bool appearanceReference(bool front, std::uint32_t& into) const = 0;

   /// An aggregate that instantiates a template: the template's library reference, the reference
   /// point and the first three rows of the row-major 4x4 transformation.
   virtual void setLibraryReference(std::uint32_t reference) = 0;
   virtual bool libraryReference(std::uint32_t& into) const = 0;
   virtual void setReferencePoint(double x, double y, double z) = 0;
   virtual bool referencePoint(double into[3]) const = 0;
   virtual void setTransformation(const double matrix[12]) = 0;
   virtual bool transformation(double into[12]) const = 0;

   /// The geometry that describes an ellipse; it stays the ellipse's. None for other kinds.
   virtual const HostGeometry* describingGeometry() const = 0;
   /// The boundary-representation solid of a box or an extrusion, made by the host on first request;
   /// it stays the box's or extrusion's. None for other kinds.
   virtual const HostGeometry* boundaryRepresentation() const = 0;

   /// Rasters: where the image came from.
   virtual bool sourceName(HostString& into) const = 0;
   virtual bool sourceFormatName(HostString& into) const = 0;
   virtual std::uint32_t bandCount() const = 0;

   virtual void accept(IGeometryVisitorConst& visitor, HostStatus& status) const = 0;
};

class HostAppearance {
   public:
   virtual ~HostAppearance() = default;
   virtual void setName(const HostString& name, const char* encoding) = 0;
   virtual bool name(HostString& into) const = 0;
   virtual void setDiffuse(double red, double green, double blue) = 0;
   virtual bool diffuse(double& red, double& green, double& blue) const = 0;
   virtual void setAmbient(double red, double green, double blue) = 0;
   virtual bool ambient(double& red, double& green, double& blue) const = 0;
   virtual void setSpecular(double red, double green, double blue) = 0;
   virtual bool specular(double& red, double& green, double& blue) const = 0;
   virtual void setEmissive(double red, double green, double blue) = 0;
   virtual bool emissive(double& red, double& green, double& blue) const = 0;
   virtual void setAlpha(double alpha) = 0;
   virtual bool alpha(double& into) const = 0;
   virtual void setShininess(double shininess) = 0;
   virtual bool shininess(double& into) const = 0;
   /// Refused (status 1) when the host does not hold a texture under the reference.
   virtual HostStatus setTextureReference(std::uint32_t reference) = 0;
   virtual bool textureReference(std::uint32_t& into) const = 0;
};

class HostTexture {
   public:
   virtual ~HostTexture() = default;
   virtual void setRasterReference(std::uint32_t reference) = 0;
   virtual bool rasterReference(std::uint32_t& into) const = 0;
   virtual void setWrapMode(std::int32_t code) = 0;
   virtual bool wrapMode(std::int32_t& into) const = 0;
   virtual void setBorderColor(double red, double green, double blue) = 0;
   virtual bool borderColor(double& red, double& green, double& blue) const = 0;
};

class HostGeometryFactory {
   public:
   virtual ~HostGeometryFactory() = default;
   virtual HostGeometry* createAggregate() = 0;
   virtual HostGeometry* createLine(std::int32_t flags) = 0;
   virtual HostGeometry* createMultiPoint() = 0;
   virtual HostGeometry* createMultiCurve() = 0;
   virtual HostGeometry* createMultiSurface() = 0;
   virtual HostGeometry* createCompositeSurface() = 0;
   virtual HostGeometry* createMultiSolid() = 0;
   virtual HostGeometry* createCompositeSolid() = 0;
   virtual HostGeometry* createPoint(double x, double y, double z) = 0;
   /// The line passes to the polygon, the polygon to the face, the shell to the solid.
   virtual HostGeometry* createPolygon(HostGeometry* line) = 0;
   virtual HostGeometry* createFace(HostGeometry* polygon, bool closed) = 0;
   virtual HostGeometry* createSolid(HostGeometry* outerShell) = 0;
   /// Conversions of geometries the writer cannot write as they are. Each answers a new geometry that
   /// the caller releases, or none when the geometry is not of the kind the conversion takes.
   /// An arc, path, clothoid or Bezier curve as a line of points along it.
   virtual HostGeometry* lineFromCurve(const HostGeometry& curve) = 0;
   /// The point at which a text is placed.
   virtual HostGeometry* locationPointOf(const HostGeometry& text) = 0;
   /// A triangle strip or fan as a mesh of its triangles.
   virtual HostGeometry* meshFromTriangles(const HostGeometry& triangles) = 0;
   /// A mesh as a composite surface of one face per mesh face.
   virtual HostGeometry* compositeSurfaceFromMesh(const HostGeometry& mesh) = 0;
   /// A rectangle face as a face with its four corners.
   virtual HostGeometry* faceFromRectangleFace(const HostGeometry& rectangle) = 0;
   /// The geometry a constructive solid evaluates to.
   virtual HostGeometry* evaluateConstructiveSolid(const HostGeometry& solid) = 0;
   virtual HostAppearance* createAppearance() = 0;
   virtual HostTexture* createTexture() = 0;
   virtual void destroyGeometry(HostGeometry* geometry) = 0;
   virtual void destroyAppearance(HostAppearance* appearance) = 0;
   virtual void destroyTexture(HostTexture* texture) = 0;
};

/// The session's store of shared items, each kept under a 32-bit reference. Adding passes the item
/// to the library; fetching hands out a copy that the caller releases through the geometry factory.
class IQLXLibrary {
   public:
   virtual ~IQLXLibrary() = default;
   virtual HostStatus addGeometry(HostGeometry* geometry, std::uint32_t& reference) = 0;
   virtual HostStatus addAppearance(HostAppearance* appearance, std::uint32_t& reference) = 0;
   virtual HostStatus addTexture(HostTexture* texture, std::uint32_t& reference) = 0;
   virtual HostStatus addRaster(HostGeometry* raster, std::uint32_t& reference) = 0;
   virtual HostGeometry* geometry(std::uint32_t reference) = 0;
   virtual HostAppearance* appearance(std::uint32_t reference) = 0;
   virtual HostTexture* texture(std::uint32_t reference) = 0;
   virtual HostGeometry* raster(std::uint32_t reference) = 0;
};

class HostFeature;
class HostFeatureVector;

class HostFormatReader {
   public:
   virtual ~HostFormatReader() = default;
   virtual HostStatus open(const char* path, const HostStringList& parameters) = 0;
   virtual HostStatus read(HostFeature& feature) = 0;
   virtual HostStatus close() = 0;
};

class HostFormatWriter {
   public:
   virtual ~HostFormatWriter() = default;
   virtual HostStatus open(const char* path, const HostStringList& parameters) = 0;
   virtual HostStatus write(const HostFeature& feature) = 0;
   virtual HostStatus close() = 0;
};

class HostRasterTools {
   public:
   virtual ~HostRasterTools() = default;
   /// Converts a raster in place by a mode and a target code.
   virtual HostStatus convert(HostGeometry& raster, std::int32_t mode, std::int32_t target) = 0;
   /// The step before a conversion into the target code 10.
   virtual HostStatus prepare(HostGeometry& raster) = 0;
   /// The host's test of one band of a raster.
   virtual bool passesBandTest(const HostGeometry& raster, std::uint32_t band) = 0;
};

class HostFeature {
   public:
   virtual ~HostFeature() = default;
   virtual void setFeatureType(const char* type) = 0;
   virtual const char* featureType() const = 0;
   virtual void setCoordinateSystem(const char* name) = 0;
   virtual const char* coordinateSystem() const = 0;

   virtual void setText(const char* name, const char* value) = 0;
   virtual void setReal(const char* name, double value) = 0;
   virtual void setInteger(const char* name, std::int32_t value) = 0;
   virtual void setBoolean(const char* name, bool value) = 0;
   virtual void setTextList(const char* name, const HostStringList& values) = 0;
   virtual void attributeNames(HostStringList& into) const = 0;
   virtual ValueKind attributeKind(const char* name) const = 0;
   /// Any attribute as text (numbers in their shortest decimal form); false when absent.
   virtual bool text(const char* name, HostString& into) const = 0;
   virtual bool real(const char* name, double& into) const = 0;
   virtual bool integer(const char* name, std::int32_t& into) const = 0;
   /// 1 when the attribute is true, 0 otherwise.
   virtual std::uint8_t boolean(const char* name) const = 0;
   virtual bool textList(const char* name, HostStringList& into) const = 0;

   /// Schema features: attribute definitions as name and type text, in the order first defined.
   virtual void defineAttribute(const char* name, const char* type) = 0;
   /// A definition given by the host's own texts, with the encoding of the texts.
   virtual void defineAttribute(const HostString& name, const HostString& type, const char* encoding) = 0;
   virtual std::uint32_t attributeDefinitionCount() const = 0;
   virtual bool attributeDefinition(std::uint32_t position, HostString& name, HostString& type) const = 0;

   /// The geometry passes to the feature.
   virtual void setGeometry(HostGeometry* geometry) = 0;
   virtual const HostGeometry* geometry() const = 0;
   /// Gives up the geometry to the caller; none when the feature has none.
   virtual HostGeometry* releaseGeometry() = 0;

   virtual void copyInto(HostFeature& other) const = 0;
};

class HostFeatureVector {
   public:
   virtual ~HostFeatureVector() = default;
   /// The feature passes to the vector.
   virtual void append(HostFeature* feature) = 0;
   virtual std::uint32_t count() const = 0;
   virtual HostFeature* entry(std::uint32_t position) const = 0;
   virtual bool empty() const = 0;
};

class HostSession {
   public:
   virtual ~HostSession() = default;
   virtual HostString* createString() = 0;
   /// Every destroy call releases the object, sets the reference to none and ignores a null one.
   virtual void destroyString(HostString*& string) = 0;
   virtual HostStringList* createStringList() = 0;
   virtual void destroyStringList(HostStringList*& list) = 0;
   virtual HostFeature* createFeature() = 0;
   virtual void destroyFeature(HostFeature*& feature) = 0;
   virtual HostFeatureVector* createFeatureVector() = 0;
   virtual void destroyFeatureVector(HostFeatureVector*& vector) = 0;

   virtual HostGeometryFactory* geometryFactory() = 0;
   virtual IQLXLibrary* library() = 0;
   virtual HostRasterTools* rasterTools() = 0;
   virtual HostLog* warningLog() = 0;
   /// Readers and writers of other formats by name ("PNGRASTER", "JPEG", "GENERIC"); none when unknown.
   virtual HostFormatReader* createFormatReader(const char* formatName, void* reserved1, void* reserved2) = 0;
   virtual void destroyFormatReader(HostFormatReader*& reader) = 0;
   virtual HostFormatWriter* createFormatWriter(const char* formatName, void* reserved1, void* reserved2) = 0;
   virtual void destroyFormatWriter(HostFormatWriter*& writer) = 0;
   /// The folder the host is installed in.
   virtual const char* installationFolder() const = 0;
};

/// The host object that the reader interface's ninth operation receives. Of its operations the
/// interface calls only the one the host numbers sixth, which takes no arguments; its meaning is the host's.
class HostReaderObject {
   public:
   virtual ~HostReaderObject() = default;
   virtual void hostOperation6() = 0;
};

/// A reader of one dataset, driven by one host thread at a time.
class IReader {
   public:
   virtual ~IReader() = default;
   virtual HostStatus open(const char* datasetName, const HostStringList& parameters) = 0;
   virtual HostStatus abort() = 0;
   virtual HostStatus close() = 0;
   virtual HostStatus read(HostFeature& feature, bool& endOfData) = 0;
   virtual HostStatus readSchema(HostFeature& feature, bool& endOfSchema) = 0;
   /// Further operations of the host's reader interface (its slots 7 to 10), whose meaning is the
   /// host's: a reader that does not replace them gives these answers. The first argument of slot 9 is
   /// a value of the host's that the interface does not read.
   virtual bool hostQuery7() const { return false; }
   virtual HostStatus hostOperation8() { return statusSuccess; }
   virtual bool hostOperation9(void* /*hostValue*/, HostReaderObject& object) {
      object.hostOperation6();
      return false;
   }
   virtual bool hostQuery10() const { return false; }
};

/// A writer of one dataset, driven by one host thread at a time.
class IWriter {
   public:
   virtual ~IWriter() = default;
   virtual HostStatus open(const char* datasetName, const HostStringList& parameters) = 0;
   virtual HostStatus abort() = 0;
   virtual HostStatus close() = 0;
   virtual HostStatus write(const HostFeature& feature) = 0;
   /// Further operations of the host's writer interface (its slots 5 to 8), whose meaning is the
   /// host's: every writer answers slot 5; the others give these answers unless replaced.
   virtual bool hostQuery5() const = 0;
   virtual HostStatus hostOperation6() { return statusSuccess; }
   virtual bool hostQuery7() const { return false; }
   virtual HostStatus hostOperation8() { return statusFailure; }
};

}  // namespace qlx::v1_1

/// The capabilities object of the plug-in: one per process.
class QLXPluginCapabilities {
   public:
   explicit QLXPluginCapabilities(const char* apiVersion) : apiVersion(apiVersion) {}
   virtual ~QLXPluginCapabilities() = default;
   /// Sets the locale of the plug-in's own run-time library for a category and answers the
   /// resulting locale name, or the current one when the name is refused.
   virtual const char* setLocale(std::int32_t category, const char* name) const;

   const char* const apiVersion;
};

/// The plug-in's entry points, looked up by name.
extern "C" {
QLX_EXPORT qlx::v1_1::HostStatus QLX_initialize();
QLX_EXPORT const char* QLX_apiVersion();
QLX_EXPORT QLXPluginCapabilities* QLX_getPluginCapabilities();
QLX_EXPORT void QLX_acceptSession(qlx::v1_1::HostSession* session);
QLX_EXPORT qlx::v1_1::HostStatus QLX_createReader(qlx::v1_1::HostLog* log, qlx::v1_1::HostKeywordSource* keywords,
   void* hostValue, qlx::v1_1::IReader** reader, const char* typeName, const char* keyword);
QLX_EXPORT qlx::v1_1::HostStatus QLX_createWriter(qlx::v1_1::HostLog* log, qlx::v1_1::HostKeywordSource* keywords,
   void* hostValue, qlx::v1_1::IWriter** writer, const char* typeName, const char* keyword);
QLX_EXPORT qlx::v1_1::HostStatus QLX_destroyReader(qlx::v1_1::IReader** reader);
QLX_EXPORT qlx::v1_1::HostStatus QLX_destroyWriter(qlx::v1_1::IWriter** writer);
}
