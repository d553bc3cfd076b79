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
   char text[400];
   // Whole numbers in plain digits, as a host shows them; others in their shortest form.
   bool whole = std::trunc(value) == value && std::fabs(value) < 1e15;
   auto [end, error] = whole ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 0)
                             : std::to_chars(text, text + sizeof text, value);
   return error == std::errc() ? std::string(text, end) : "?";
}

}  // namespace

bool TestStringList::contains(const char* text) const {
   return std::find(values.begin(), values.end(), text) != values.end();
}

std::size_t TestLog::count(Severity severity, const std::string& text) const {
   return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), LoggedMessage{severity, text}));
}

bool TestLog::contains(const std::string& text) const {
   return std::any_of(messages.begin(), messages.end(), [&](const LoggedMessage& m) { return m.text == text; });
}

bool TestKeywords::fetchText(const char* keyword, const char* typeName, const char* setting, HostString& value) {
   lookups.push_back(std::string(keyword) + "|" + typeName + "|" + setting);
   auto found = settings.find(setting);
   if (found == settings.end()) return false;
   value.set(found->second.c_str());
   return true;
}

bool TestKeywords::fetchInteger(const char* keyword, const char* typeName, const char* setting, std::int32_t& value) {
   TestString text;
   if (!fetchText(keyword, typeName, setting, text)) return false;
   char* end = nullptr;
   long number = std::strtol(text.value.c_str(), &end, 10);
   if (text.value.empty() || *end != '\0') return false;
   value = static_cast<std::int32_t>(number);
   return true;
}

void TestKeywords::fetchValues(const char* keyword, HostStringList& values) {
   auto found = keywordValues.find(keyword);
   if (found == keywordValues.end()) return;
   for (const std::string& value : found->second) values.append(value.c_str());
}

bool TestKeywords::definedFeatureTypes(const HostStringList&, const HostString& directive, HostStringList& names) {
   directives.emplace_back(directive.text(), directive.length());
   if (!definitionNames) return false;
   for (const std::string& name : *definitionNames) names.append(name.c_str());
   return true;
}

long TestGeometry::alive = 0;

TestGeometry::TestGeometry(const TestGeometry& other)
    : geometryKind(other.geometryKind), geometryName(other.geometryName), traits(other.traits),
      outer(other.outer ? std::make_unique<TestGeometry>(*other.outer) : nullptr), coordinates(other.coordinates),
      measures(other.measures), appearances(other.appearances), libraryReferenceValue(other.libraryReferenceValue),
      referencePointValue(other.referencePointValue), matrix(other.matrix), rasterSource(other.rasterSource),
      rasterFormat(other.rasterFormat), rasterBands(other.rasterBands), rasterBandsPass(other.rasterBandsPass) {
   ++alive;
   for (const auto& part : other.parts) parts.push_back(std::make_unique<TestGeometry>(*part));
   for (const auto& hole : other.holes) holes.push_back(std::make_unique<TestGeometry>(*hole));
}

bool TestGeometry::isKind(GeometryKind kind) const {
   if (kind == GeometryKind::solidCollection) return geometryKind == GeometryKind::multiSolid || geometryKind == GeometryKind::compositeSolid;
   return geometryKind == kind;
}

bool TestGeometry::name(HostString& into) const {
   if (!geometryName) return false;
   into.set(geometryName->c_str());
   return true;
}

void TestGeometry::traitNames(HostStringList& into) const {
   for (const auto& [name, value] : traits) into.append(name.c_str());
}

ValueKind TestGeometry::traitKind(const char* name) const {
   auto found = traits.find(name);
   if (found == traits.end()) return ValueKind::missing;
   switch (found->second.index()) {
      case 0: return ValueKind::text;
      case 1: return ValueKind::real64;
      case 2: return ValueKind::int64;
      default: return ValueKind::boolean;
   }
}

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

HostGeometry* TestGeometry::detachLastPart() {
   if (parts.empty()) return nullptr;
   TestGeometry* last = parts.back().release();
   parts.pop_back();
   return last;
}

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

void TestGeometry::setTransformation(const double values[12]) {
   matrix.emplace();
   std::copy(values, values + 12, matrix->begin());
}

bool TestGeometry::transformation(double into[12]) const {
   if (!matrix) return false;
   std::copy(matrix->begin(), matrix->end(), into);
   return true;
}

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
      case GeometryKind::solidCollection: return "SolidCollection";
   }
   return "?";
}


std::string rounded(double value, int digits) {
   if (digits < 0) return number(value);
   // Values that round to zero print as 0, whatever their sign.
   if (std::fabs(value) < 0.5 * std::pow(10.0, -digits)) value = 0;
   char text[400];
   auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
   return std::string(text, end);
}

void describeInto(const TestGeometry& geometry, std::string& out, int digits) {
   auto number = [digits](double value) { return rounded(value, digits); };
   if (geometry.geometryKind == GeometryKind::point) {
      out += "(" + number(geometry.coordinates[0]) + " " + number(geometry.coordinates[1]) + " " +
         number(geometry.coordinates[2]);
      for (const auto& [name, value] : geometry.measures) out += " " + name.substr(name.size() - 1) + "=" + number(value);
      out += ")";
      return;
   }
   out += kindName(geometry.geometryKind);
   std::string details;
   if (geometry.geometryName) details += " name=" + *geometry.geometryName;
   for (const auto& [name, value] : geometry.traits) {
      details += " " + name + "=";
      TestString text;
      geometry.traitText(name.c_str(), text);
      details += text.value;
   }
   if (auto found = geometry.appearances.find(true); found != geometry.appearances.end())
      details += " appearance=" + std::to_string(found->second);
   if (geometry.libraryReferenceValue) details += " template=" + std::to_string(*geometry.libraryReferenceValue);
   if (geometry.referencePointValue)
      details += " at=" + number((*geometry.referencePointValue)[0]) + "," + number((*geometry.referencePointValue)[1]) +
         "," + number((*geometry.referencePointValue)[2]);
   if (geometry.matrix) {
      details += " matrix=";
      for (double value : *geometry.matrix) details += number(value) + ",";
      details.pop_back();
   }
   if (!details.empty()) out += "{" + details.substr(1) + "}";
   out += "[";
   bool first = true;
   auto separate = [&] {
      if (!first) out += " ";
      first = false;
   };
   if (geometry.outer) {
      separate();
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

HostAppearance* TestFactory::createAppearance() {
   ++live.appearances;
   return new TestAppearance;
}

HostTexture* TestFactory::createTexture() {
   ++live.textures;
   return new TestTexture;
}

void TestFactory::destroyGeometry(HostGeometry* geometry) {
   delete static_cast<TestGeometry*>(geometry);
}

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
   std::unique_ptr<TestGeometry> kept(static_cast<TestGeometry*>(geometry));
   if (refuseGeometryAt && geometryAdditions++ == *refuseGeometryAt) return statusFailure;
   reference = nextReference++;
   geometries[reference] = std::move(kept);
   return statusSuccess;
}

HostStatus TestLibrary::addAppearance(HostAppearance* appearance, std::uint32_t& reference) {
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
   reference = nextReference++;
   rasters[reference].reset(static_cast<TestGeometry*>(raster));
   return statusSuccess;
}

HostGeometry* TestLibrary::geometry(std::uint32_t reference) {
   auto found = geometries.find(reference);
   if (found == geometries.end()) return nullptr;
   return new TestGeometry(*found->second);
}

HostAppearance* TestLibrary::appearance(std::uint32_t reference) {
   auto found = appearances.find(reference);
   if (found == appearances.end()) return nullptr;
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
   switch (found->second.index()) {
      case 0: return ValueKind::text;
      case 1: return ValueKind::real64;
      case 2: return ValueKind::int32;
      case 3: return ValueKind::boolean;
      default: return ValueKind::textList;
   }
}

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
         into.set(number(value).c_str());
      }
   }, found->second);
   return true;
}

template <typename T>
static bool readAttribute(const std::map<std::string, TestFeature::Value>& attributes, const char* name, T& into) {
   auto found = attributes.find(name);
   if (found == attributes.end() || !std::holds_alternative<T>(found->second)) return false;
   into = std::get<T>(found->second);
   return true;
}

bool TestFeature::real(const char* name, double& into) const { return readAttribute(attributes, name, into); }
bool TestFeature::integer(const char* name, std::int32_t& into) const { return readAttribute(attributes, name, into); }

std::uint8_t TestFeature::boolean(const char* name) const {
   bool value = false;
   return readAttribute(attributes, name, value) && value ? 1 : 0;
}

bool TestFeature::textList(const char* name, HostStringList& into) const {
   std::vector<std::string> values;
   if (!readAttribute(attributes, name, values)) return false;
   for (const std::string& value : values) into.append(value.c_str());
   return true;
}

void TestFeature::defineAttribute(const char* name, const char* type) {
   auto found = std::find_if(definitions.begin(), definitions.end(), [&](const auto& entry) { return entry.first == name; });
   if (found != definitions.end()) {
      found->second = type;
   } else {
      definitions.emplace_back(name, type);
   }
}

void TestFeature::defineAttribute(const HostString& name, const HostString& type, const char* encoding) {
   if (definitionEncodings) definitionEncodings->push_back(encoding);
   defineAttribute(std::string(name.text(), name.length()).c_str(), std::string(type.text(), type.length()).c_str());
}

bool TestFeature::attributeDefinition(std::uint32_t position, HostString& name, HostString& type) const {
   if (position >= definitions.size()) return false;
   name.set(definitions[position].first.c_str());
   type.set(definitions[position].second.c_str());
   return true;
}

void TestFeature::setGeometry(HostGeometry* geometry) { geometryValue.reset(static_cast<TestGeometry*>(geometry)); }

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
      session.imageReads.emplace_back(format, path);
      source = path;
      return fs::exists(source) ? statusSuccess : statusFailure;
   }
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
      if (!raster || !raster->isKind(GeometryKind::raster)) return statusFailure;
      const auto& image = static_cast<const TestGeometry&>(*raster);
      std::string file = target + "/" + feature.featureType() + (format == "JPEG" ? ".jpg" : ".png");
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

HostRasterTools* TestSession::rasterTools() {
   if (!rasterToolsObject) rasterToolsObject = std::make_unique<RecordingRasterTools>(*this);
   return rasterToolsObject.get();
}

HostFormatReader* TestSession::createFormatReader(const char* formatName, void*, void*) {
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

PluginLibrary::PluginLibrary() : handle(::dlopen(URBANFORM_PLUGIN, RTLD_NOW | RTLD_LOCAL)) {
   if (!handle) ADD_FAILURE() << "dlopen failed: " << ::dlerror();
}

PluginLibrary::~PluginLibrary() {
   if (handle) ::dlclose(handle);
}

void* PluginLibrary::symbol(const char* name) const {
   void* address = handle ? ::dlsym(handle, name) : nullptr;
   if (!address) ADD_FAILURE() << "the plug-in does not export " << name;
   return address;
}

Host::Host() {
   EXPECT_EQ(plugin.function<HostStatus()>("QLX_initialize")(), statusSuccess);
   EXPECT_STREQ(plugin.function<const char*()>("QLX_apiVersion")(), "4.0 20220317");
   EXPECT_NE(plugin.function<QLXPluginCapabilities*()>("QLX_getPluginCapabilities")(), nullptr);
   plugin.function<void(HostSession*)>("QLX_acceptSession")(&session);
}

Host::~Host() { plugin.function<void(HostSession*)>("QLX_acceptSession")(nullptr); }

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

void Host::destroy(IReader*& reader) {
   EXPECT_EQ(plugin.function<HostStatus(IReader**)>("QLX_destroyReader")(&reader), statusSuccess);
}

void Host::destroy(IWriter*& writer) {
   EXPECT_EQ(plugin.function<HostStatus(IWriter**)>("QLX_destroyWriter")(&writer), statusSuccess);
}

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
   std::ofstream file(path, std::ios::binary);
   file << text;
   return path;
}

std::string freshFolder(const std::string& name) {
   fs::path folder = fs::temp_directory_path() / name;
   fs::remove_all(folder);
   fs::create_directories(folder);
   return folder.string();
}

}  // namespace urbanform::test
