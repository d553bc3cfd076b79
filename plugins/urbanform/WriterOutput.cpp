// Document output: close adds vertices, extent, transform, templates and appearance, writes the
// document to a temporary file and renames it to the dataset once it is complete.
#include "plugins/urbanform/PluginReferences.h"
#include "plugins/urbanform/QLXCityJSONWriter.h"

#include <cmath>
#include <cstdio>
#include <exception>

using namespace qlx::v1_1;

namespace urbanform {

namespace {

Json vertexArray(const std::vector<Vertex>& list) {
   Json array = Json::array();
   for (const Vertex& vertex : list) array.push_back({vertex.x, vertex.y, vertex.z});
   return array;
}

}  // namespace

HostStatus QLXCityJSONWriter::close() {
   try {
      return closeDataset();
   } catch (const std::exception& error) {
      log(severityError, error.what());
      return statusFailure;
   }
}

HostStatus QLXCityJSONWriter::closeDataset() {
   std::optional<double> extent[6];
   if (geometryVisitor) {
      vertices.insert(vertices.end(), geometryVisitor->vertices.begin(), geometryVisitor->vertices.end());
      geometryVisitor->vertices.clear();
      for (int i = 0; i < 6; ++i) extent[i] = geometryVisitor->extent[i];
   }
   if (!vertices.empty()) {
      if (extent[0] && extent[1] && extent[3] && extent[4]) {
         document["metadata"]["geographicalExtent"] = extent[2] && extent[5]
            ? Json::array({*extent[0], *extent[1], *extent[2], *extent[3], *extent[4], *extent[5]})
            : Json::array({*extent[0], *extent[1], *extent[3], *extent[4]});
      }
      document["vertices"] = vertexArray(vertices);
      // From 1.1 on the schema requires quantized vertices with a "transform".
      if (useCompression || writesSchemaFrom11()) quantizeVertices(extent);
      vertices.clear();
   } else if (document.is_object() && !document.empty()) {
      document["vertices"] = Json::array();
      if (writesSchemaFrom11()) document["transform"] = {{"scale", {1.0, 1.0, 1.0}}, {"translate", {0.0, 0.0, 0.0}}};
   }
   if (document.is_object() && !document.empty() && !document.contains("CityObjects")) document["CityObjects"] = Json::object();
   if (geometryVisitor && !geometryVisitor->templates.empty()) {
      document["geometry-templates"] = {{"templates", geometryVisitor->templates},
         {"vertices-templates", vertexArray(geometryVisitor->templateVertices)}};
   }
   if (writeAppearance() != statusSuccess) return statusFailure;
   HostStatus status = statusSuccess;
   if (document.is_object() && !document.empty() && outputFile.is_open()) {
      bool pretty = prettyPrint && indentSize > 0;
      outputFile << document.dump(pretty ? indentSize : -1, indentWithTabs ? '\t' : ' ', false, Json::error_handler_t::strict)
                 << '\n';
      outputFile.flush();
      bool written = outputFile.good();
      outputFile.close();
      written = written && !outputFile.fail();
      if (written && std::rename(temporaryName.c_str(), datasetName.c_str()) == 0) {
         temporaryName.clear();
      } else {
         log(severityError, "The CityJSON file " + datasetName + " could not be written");
         status = statusFailure;
      }
      log(severityInformation, "Closing writer on dataset " + datasetName);
   } else if (document.is_object() && document.empty()) {
      log(severityInformation, "Closing writer on dataset " + datasetName);
   }
   if (!document.is_null()) document = Json::object();
   geometryVisitor.reset();
   if (definitionFeatures) session().destroyFeatureVector(definitionFeatures);
   if (outputFile.is_open()) outputFile.close();
   releaseImageWriters();
   return status;
}

void QLXCityJSONWriter::quantizeVertices(const std::optional<double> (&extent)[6]) {
   log(severityInformation, "Compressing/quantizing vertices in the CityJSON object.");
   double step = 1.0 / std::pow(10.0, importantDigits);
   double translate[3] = {extent[0].value_or(0), extent[1].value_or(0), extent[2].value_or(0)};
   Json quantized = Json::array();
   for (const Vertex& vertex : vertices) {
      Json triple = Json::array();
      for (int axis = 0; axis < 3; ++axis) {
         double coordinate = axis == 0 ? vertex.x : axis == 1 ? vertex.y : vertex.z;
         double quotient = std::round((coordinate - translate[axis]) / step);
         // A whole number that a 64-bit integer cannot hold would wrap silently.
         if (!(std::fabs(quotient) < 9.2e18))
            throw DataError("The vertices cannot be quantized with " + std::to_string(importantDigits) + " important digits");
         triple.push_back(static_cast<std::int64_t>(quotient));
      }
      quantized.push_back(std::move(triple));
   }
   document["vertices"] = std::move(quantized);
   document["transform"] = {{"scale", {step, step, step}}, {"translate", {translate[0], translate[1], translate[2]}}};
}

void QLXCityJSONWriter::releaseImageWriters() {
   if (imageWriters.empty()) return;
   HostLog* hostLog = pluginReferences().writerLog;
   bool mode = hostLog && hostLog->mode();
   if (hostLog) hostLog->setMode(true);
   for (auto& [format, writer] : imageWriters) {
      writer->close();
      session().destroyFormatWriter(writer);
   }
   imageWriters.clear();
   if (hostLog) hostLog->setMode(mode);
}

}  // namespace urbanform
