// A small data-integration host for the plug-in's tests: it implements the host objects the plug-in
// relies on, loads the built plug-in with dlopen and reaches it through its exported entry points only.
#pragma once

#include "plugins/urbanform/HostInterface.h"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace urbanform::test {

using namespace qlx::v1_1;

class TestString : public HostString {
   public:
   void set(const char* text) override { value = text; }
   void set(const char* text, std::size_t length) override { value.assign(text, length); }
   const char* text() const override { return value.c_str(); }
   std::size_t length() const override { return value.size(); }
   std::string value;
};

class TestStringList : public HostStringList {
   public:
   void append(const char* text) override { values.emplace_back(text); }
   std::uint32_t count() const override { return static_cast<std::uint32_t>(values.size()); }
   const char* entry(std::uint32_t position) const override { return values.at(position).c_str(); }
   void copyEntry(std::uint32_t position, HostString& into) const override { into.set(values.at(position).c_str()); }
   bool contains(const char* text) const override;
   std::vector<std::string> values;
};

struct LoggedMessage {
   Severity severity;
   std::string text;
   bool operator==(const LoggedMessage&) const = default;
};

class TestLog : public HostLog {
   public:
   void logMessage(Severity severity, const char* text) override { messages.push_back({severity, text}); }
   bool mode() const override { return modeFlag; }
   void setMode(bool on) override {
      modeFlag = on;
      modeChanges.push_back(on);
   }
   /// How many messages equal this one.
   std::size_t count(Severity severity, const std::string& text) const;
   bool contains(const std::string& text) const;
   std::vector<LoggedMessage> messages;
   bool modeFlag = false;
   std::vector<bool> modeChanges;
};

class TestKeywords : public HostKeywordSource {
   public:
   bool fetchText(const char* keyword, const char* typeName, const char* setting, HostString& value) override;
   bool fetchInteger(const char* keyword, const char* typeName, const char* setting, std::int32_t& value) override;
   void fetchValues(const char* keyword, HostStringList& values) override;
   bool definedFeatureTypes(const HostStringList& values, const HostString& directive, HostStringList& names) override;
   std::map<std::string, std::string> settings;
   std::map<std::string, std::vector<std::string>> keywordValues;
   std::optional<std::vector<std::string>> definitionNames;
   std::vector<std::string> lookups;
   /// The directives the defined feature types were asked under.
   std::vector<std::string> directives;
};

using TraitValue = std::variant<std::string, double, std::int64_t, bool>;

class TestGeometry : public HostGeometry {
   public:
   explicit TestGeometry(GeometryKind kind) : geometryKind(kind) { ++alive; }
   TestGeometry(const TestGeometry& other);
   ~TestGeometry() override { --alive; }
   /// Geometries in existence, wherever they are held.
   static long alive;

   GeometryKind kind() const override { return geometryKind; }
   bool isKind(GeometryKind kind) const override;
   bool isNull() const override { return geometryKind == GeometryKind::null; }
   void setName(const HostString& name, const HostString*) override { geometryName = name.text(); }
   bool name(HostString& into) const override;
   void setTraitText(const HostString& name, const HostString& value) override { traits[name.text()] = std::string(value.text()); }
   void setTraitReal(const HostString& name, double value) override { traits[name.text()] = value; }
   void setTraitInteger(const HostString& name, std::int64_t value) override { traits[name.text()] = value; }
   void setTraitBoolean(const HostString& name, bool value) override { traits[name.text()] = value; }
   void traitNames(HostStringList& into) const override;
   ValueKind traitKind(const char* name) const override;
   bool traitText(const char* name, HostString& into) const override;
   bool traitReal(const char* name, double& into) const override;
   bool traitInteger(const char* name, std::int64_t& into) const override;
   bool traitBoolean(const char* name, bool& into) const override;
   void appendPart(HostGeometry* part) override { parts.emplace_back(static_cast<TestGeometry*>(part)); }
   std::uint32_t partCount() const override { return static_cast<std::uint32_t>(parts.size()); }
   const HostGeometry* part(std::uint32_t position) const override { return parts.at(position).get(); }
   HostGeometry* detachLastPart() override;
   void appendFace(HostGeometry* face) override { appendPart(face); }
   std::uint32_t faceCount() const override { return partCount(); }
   const HostGeometry* face(std::uint32_t position) const override { return part(position); }
   void appendSolid(HostGeometry* solid) override { appendPart(solid); }
   std::uint32_t solidCount() const override { return partCount(); }
   const HostGeometry* solid(std::uint32_t position) const override { return part(position); }
   const HostGeometry* outerShell() const override { return outer.get(); }
   void addInnerShell(HostGeometry* shell) override { holes.emplace_back(static_cast<TestGeometry*>(shell)); }
   std::uint32_t innerShellCount() const override { return static_cast<std::uint32_t>(holes.size()); }
   const HostGeometry* innerShell(std::uint32_t position) const override { return holes.at(position).get(); }
   const HostGeometry* boundary() const override;
   void addHole(HostGeometry* line, bool) override { holes.emplace_back(static_cast<TestGeometry*>(line)); }
   std::uint32_t holeCount() const override { return static_cast<std::uint32_t>(holes.size()); }
   const HostGeometry* hole(std::uint32_t position) const override { return holes.at(position).get(); }
   void appendPoint(HostGeometry* point) override { appendPart(point); }
   std::uint32_t pointCount() const override { return partCount(); }
   const HostGeometry* point(std::uint32_t position) const override { return part(position); }
   double x() const override { return coordinates[0]; }
   double y() const override { return coordinates[1]; }
   double z() const override { return coordinates[2]; }
   void setMeasure(const HostString& name, double value) override { measures[name.text()] = value; }
   bool measure(const char* name, double& into) const override;
   void setAppearanceReference(bool front, std::uint32_t reference) override { appearances[front] = reference; }
   bool appearanceReference(bool front, std::uint32_t& into) const override;
   void setLibraryReference(std::uint32_t reference) override { libraryReferenceValue = reference; }
   bool libraryReference(std::uint32_t& into) const override;
   void setReferencePoint(double x, double y, double z) override { referencePointValue = {x, y, z}; }
   bool referencePoint(double into[3]) const override;
   void setTransformation(const double matrix[12]) override;
   bool transformation(double into[12]) const override;
   const HostGeometry* describingGeometry() const override;
   const HostGeometry* boundaryRepresentation() const override;
   bool sourceName(HostString& into) const override;
   bool sourceFormatName(HostString& into) const override;
   std::uint32_t bandCount() const override { return rasterBands; }
   void accept(IGeometryVisitorConst& visitor, HostStatus& status) const override;

   GeometryKind geometryKind;
   std::optional<std::string> geometryName;
   std::map<std::string, TraitValue> traits;
   /// Parts, faces, solids or points, by kind; the outer shell of a solid or the boundary of a face.
   std::vector<std::unique_ptr<TestGeometry>> parts;
   std::unique_ptr<TestGeometry> outer;
   /// Holes of a face or inner shells of a solid.
   std::vector<std::unique_ptr<TestGeometry>> holes;
   std::array<double, 3> coordinates{};
   std::map<std::string, double> measures;
   std::map<bool, std::uint32_t> appearances;
   std::optional<std::uint32_t> libraryReferenceValue;
   std::optional<std::array<double, 3>> referencePointValue;
   std::optional<std::array<double, 12>> matrix;
   /// The measures of curves, ellipses, rectangle faces, boxes and extrusions (see TestFactory).
   std::vector<double> shape;
   /// The faces of a mesh, as positions of its points.
   std::vector<std::array<std::uint32_t, 3>> triangles;
   /// What the host made of an ellipse, a box or an extrusion when first asked; kept by the geometry.
   mutable std::unique_ptr<TestGeometry> derived;
   std::string rasterSource;
   std::string rasterFormat;
   std::uint32_t rasterBands = 3;
   /// What the host's band test answers for the raster's bands.
   bool rasterBandsPass = false;
};

/// The steps at which the test host samples a curve.
inline constexpr int curveSegments = 8;
/// The steps at which the test host samples an ellipse (centre at the coordinates; shape: half axes
/// along x and y).
inline constexpr int ellipseSegments = 16;

/// A readable outline of a geometry, for comparisons in tests; with digits, coordinates and measures
/// are rounded to that many decimals.
std::string describe(const HostGeometry& geometry, int digits = -1);

class TestAppearance : public HostAppearance {
   public:
   using Color = std::array<double, 3>;
   void setName(const HostString& name, const char*) override { appearanceName = name.text(); }
   bool name(HostString& into) const override;
   void setDiffuse(double r, double g, double b) override { diffuseColor = Color{r, g, b}; }
   bool diffuse(double& r, double& g, double& b) const override { return read(diffuseColor, r, g, b); }
   void setAmbient(double r, double g, double b) override { ambientColor = Color{r, g, b}; }
   bool ambient(double& r, double& g, double& b) const override { return read(ambientColor, r, g, b); }
   void setSpecular(double r, double g, double b) override { specularColor = Color{r, g, b}; }
   bool specular(double& r, double& g, double& b) const override { return read(specularColor, r, g, b); }
   void setEmissive(double r, double g, double b) override { emissiveColor = Color{r, g, b}; }
   bool emissive(double& r, double& g, double& b) const override { return read(emissiveColor, r, g, b); }
   void setAlpha(double value) override { alphaValue = value; }
   bool alpha(double& into) const override { return read(alphaValue, into); }
   void setShininess(double value) override { shininessValue = value; }
   bool shininess(double& into) const override { return read(shininessValue, into); }
   HostStatus setTextureReference(std::uint32_t reference) override;
   bool textureReference(std::uint32_t& into) const override;

   static bool read(const std::optional<Color>& color, double& r, double& g, double& b);
   static bool read(const std::optional<double>& value, double& into);

   std::optional<std::string> appearanceName;
   std::optional<Color> diffuseColor, ambientColor, specularColor, emissiveColor;
   std::optional<double> alphaValue, shininessValue;
   std::optional<std::uint32_t> texture;
   bool refuseTextures = false;
};

class TestTexture : public HostTexture {
   public:
   void setRasterReference(std::uint32_t reference) override { raster = reference; }
   bool rasterReference(std::uint32_t& into) const override;
   void setWrapMode(std::int32_t code) override { wrap = code; }
   bool wrapMode(std::int32_t& into) const override;
   void setBorderColor(double r, double g, double b) override { border = std::array<double, 3>{r, g, b}; }
   bool borderColor(double& r, double& g, double& b) const override;
   std::optional<std::uint32_t> raster;
   std::optional<std::int32_t> wrap;
   std::optional<std::array<double, 3>> border;
};

/// Counts the host objects that are alive, so tests can see that the plug-in gives back what it made.
struct LiveObjects {
   long strings = 0, stringLists = 0, features = 0, featureVectors = 0, appearances = 0, textures = 0,
        formatReaders = 0, formatWriters = 0;
};

class TestFactory : public HostGeometryFactory {
   public:
   explicit TestFactory(LiveObjects& live) : live(live) {}
   HostGeometry* createAggregate() override { return make(GeometryKind::aggregate); }
   HostGeometry* createLine(std::int32_t) override { return make(GeometryKind::line); }
   HostGeometry* createMultiPoint() override { return make(GeometryKind::multiPoint); }
   HostGeometry* createMultiCurve() override { return make(GeometryKind::multiCurve); }
   HostGeometry* createMultiSurface() override { return make(GeometryKind::multiSurface); }
   HostGeometry* createCompositeSurface() override { return make(GeometryKind::compositeSurface); }
   HostGeometry* createMultiSolid() override { return make(GeometryKind::multiSolid); }
   HostGeometry* createCompositeSolid() override { return make(GeometryKind::compositeSolid); }
   HostGeometry* createPoint(double x, double y, double z) override;
   HostGeometry* createPolygon(HostGeometry* line) override;
   HostGeometry* createFace(HostGeometry* polygon, bool) override;
   HostGeometry* createSolid(HostGeometry* outerShell) override;
   /// Arcs (centre at the coordinates; shape: radius, start angle, sweep), clothoids (from the
   /// coordinates along x; shape: length, curvature at the end, growing evenly) and Bezier curves (control
   /// points as parts) are sampled at curveSegments even steps; paths join their lines.
   HostGeometry* lineFromCurve(const HostGeometry& curve) override;
   HostGeometry* locationPointOf(const HostGeometry& text) override;
   /// Strips keep the orientation of their first triangle; fans turn around their first point.
   HostGeometry* meshFromTriangles(const HostGeometry& triangles) override;
   HostGeometry* compositeSurfaceFromMesh(const HostGeometry& mesh) override;
   /// The corner at the coordinates; shape: the two edge vectors.
   HostGeometry* faceFromRectangleFace(const HostGeometry& rectangle) override;
   /// The union of the operands (the parts), the one operation of this host: a multi solid of them.
   HostGeometry* evaluateConstructiveSolid(const HostGeometry& solid) override;
   HostAppearance* createAppearance() override;
   HostTexture* createTexture() override;
   void destroyGeometry(HostGeometry* geometry) override;
   void destroyAppearance(HostAppearance* appearance) override;
   void destroyTexture(HostTexture* texture) override;
   TestGeometry* make(GeometryKind kind);

   LiveObjects& live;
};

class TestLibrary : public IQLXLibrary {
   public:
   explicit TestLibrary(LiveObjects& live) : live(live) {}
   HostStatus addGeometry(HostGeometry* geometry, std::uint32_t& reference) override;
   HostStatus addAppearance(HostAppearance* appearance, std::uint32_t& reference) override;
   HostStatus addTexture(HostTexture* texture, std::uint32_t& reference) override;
   HostStatus addRaster(HostGeometry* raster, std::uint32_t& reference) override;
   HostGeometry* geometry(std::uint32_t reference) override;
   HostAppearance* appearance(std::uint32_t reference) override;
   HostTexture* texture(std::uint32_t reference) override;
   HostGeometry* raster(std::uint32_t reference) override;

   /// References start at 1 and count every item added, of whatever kind.
   std::uint32_t nextReference = 1;
   std::map<std::uint32_t, std::unique_ptr<TestGeometry>> geometries;
   std::map<std::uint32_t, std::unique_ptr<TestAppearance>> appearances;
   std::map<std::uint32_t, std::unique_ptr<TestTexture>> textures;
   std::map<std::uint32_t, std::unique_ptr<TestGeometry>> rasters;
   /// The position (from 0) of the geometry addition to refuse, for failure tests.
   std::optional<std::size_t> refuseGeometryAt;
   std::size_t geometryAdditions = 0;
   LiveObjects& live;
};

class TestFeature : public HostFeature {
   public:
   using Value = std::variant<std::string, double, std::int32_t, bool, std::vector<std::string>>;
   void setFeatureType(const char* type) override { typeName = type; }
   const char* featureType() const override { return typeName.c_str(); }
   void setCoordinateSystem(const char* name) override { coordinateSystemName = name; }
   const char* coordinateSystem() const override { return coordinateSystemName.c_str(); }
   void setText(const char* name, const char* value) override { attributes[name] = std::string(value); }
   void setReal(const char* name, double value) override { attributes[name] = value; }
   void setInteger(const char* name, std::int32_t value) override { attributes[name] = value; }
   void setBoolean(const char* name, bool value) override { attributes[name] = value; }
   void setTextList(const char* name, const HostStringList& values) override;
   void attributeNames(HostStringList& into) const override;
   ValueKind attributeKind(const char* name) const override;
   bool text(const char* name, HostString& into) const override;
   bool real(const char* name, double& into) const override;
   bool integer(const char* name, std::int32_t& into) const override;
   std::uint8_t boolean(const char* name) const override;
   bool textList(const char* name, HostStringList& into) const override;
   void defineAttribute(const char* name, const char* type) override;
   void defineAttribute(const HostString& name, const HostString& type, const char* encoding) override;
   std::uint32_t attributeDefinitionCount() const override { return static_cast<std::uint32_t>(definitions.size()); }
   bool attributeDefinition(std::uint32_t position, HostString& name, HostString& type) const override;
   void setGeometry(HostGeometry* geometry) override;
   const HostGeometry* geometry() const override { return geometryValue.get(); }
   HostGeometry* releaseGeometry() override { return geometryValue.release(); }
   void copyInto(HostFeature& other) const override;

   /// The attribute's value; none when absent.
   std::optional<Value> attribute(const std::string& name) const;
   /// The attribute definitions as "name:type" texts, in order.
   std::vector<std::string> definitionTexts() const;

   std::string typeName;
   std::string coordinateSystemName;
   std::map<std::string, Value> attributes;
   std::vector<std::pair<std::string, std::string>> definitions;
   std::unique_ptr<TestGeometry> geometryValue;
   /// Where the encodings of definitions given as host texts are recorded, when set.
   std::vector<std::string>* definitionEncodings = nullptr;
};

class TestFeatureVector : public HostFeatureVector {
   public:
   void append(HostFeature* feature) override { features.emplace_back(static_cast<TestFeature*>(feature)); }
   std::uint32_t count() const override { return static_cast<std::uint32_t>(features.size()); }
   HostFeature* entry(std::uint32_t position) const override { return features.at(position).get(); }
   bool empty() const override { return features.empty(); }
   std::vector<std::unique_ptr<TestFeature>> features;
};

/// The session: makes and releases host objects and hands out the factory, the library and the
/// format readers and writers of texture images (which copy image files as they are).
class TestSession : public HostSession {
   public:
   TestSession();
   HostString* createString() override;
   void destroyString(HostString*& string) override;
   HostStringList* createStringList() override;
   void destroyStringList(HostStringList*& list) override;
   HostFeature* createFeature() override;
   void destroyFeature(HostFeature*& feature) override;
   HostFeatureVector* createFeatureVector() override;
   void destroyFeatureVector(HostFeatureVector*& vector) override;
   HostGeometryFactory* geometryFactory() override { return &factory; }
   IQLXLibrary* library() override { return &libraryStore; }
   HostRasterTools* rasterTools() override;
   HostLog* warningLog() override { return &visitorLog; }
   HostFormatReader* createFormatReader(const char* formatName, void*, void*) override;
   void destroyFormatReader(HostFormatReader*& reader) override;
   HostFormatWriter* createFormatWriter(const char* formatName, void*, void*) override;
   void destroyFormatWriter(HostFormatWriter*& writer) override;
   const char* installationFolder() const override { return installation.c_str(); }

   LiveObjects live;
   TestFactory factory{live};
   TestLibrary libraryStore{live};
   TestLog visitorLog;
   std::string installation;
   /// Every image format reader opened: (format name, path).
   std::vector<std::pair<std::string, std::string>> imageReads;
   /// Every image written: (format name, path).
   std::vector<std::pair<std::string, std::string>> imageWrites;
   bool formatReadersAvailable = true;
   /// The encodings of every attribute definition given as host texts to a feature of the session.
   std::vector<std::string> definitionEncodings;
   /// Every call of the raster tools, as "prepare", "band test <band>" or "convert <mode> <target>".
   std::vector<std::string> rasterToolCalls;
   std::unique_ptr<HostRasterTools> rasterToolsObject;
};

/// The built plug-in, loaded with dlopen for one test and unloaded after it.
class PluginLibrary {
   public:
   PluginLibrary();
   PluginLibrary(const PluginLibrary&) = delete;
   PluginLibrary& operator=(const PluginLibrary&) = delete;
   ~PluginLibrary();
   /// The address of an exported symbol; fails the test when it is missing.
   void* symbol(const char* name) const;
   template <typename Function>
   Function* function(const char* name) const {
      return reinterpret_cast<Function*>(symbol(name));
   }

   private:
   void* handle;
};

/// A host session with the plug-in initialised: the exported calls in the order the host makes them.
class Host {
   public:
   Host();
   ~Host();
   /// A reader made through QLX_createReader with these logs and keywords.
   IReader* createReader(TestLog& log, TestKeywords& keywords);
   IWriter* createWriter(TestLog& log, TestKeywords& keywords);
   void destroy(IReader*& reader);
   void destroy(IWriter*& writer);

   PluginLibrary plugin;
   TestSession session;
};

/// Reads every feature of a reader until end of data; fails the test on a failure status.
std::vector<std::unique_ptr<TestFeature>> readAll(IReader& reader);

/// The parameters a host passes to open: a first entry and (name, value) pairs.
TestStringList parameterList(const std::vector<std::string>& entries);

/// Writes a text file and answers its path.
std::string writeFile(const std::string& path, const std::string& text);

/// A folder of the test's own under the program's private temporary folder.
std::string freshFolder(const std::string& name);

}  // namespace urbanform::test
