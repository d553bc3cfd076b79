// Semantic surfaces on faces, and the geometry templates registered in the host's library at open.
#include "plugins/urbanform/QLXCityJSONReader.h"
#include "plugins/urbanform/SessionObjects.h"

using namespace qlx::v1_1;

namespace urbanform {

// The surface's "type" becomes the name of the face and its other members become traits of the
// matching value type. A null leaves the face untouched. A value that is no object, or one without
// "type", throws to the caller.
void QLXCityJSONReader::applySemanticSurface(HostGeometry& face, const Json& semanticSurface) {
   if (semanticSurface.is_null()) return;
   if (!semanticSurface.is_object())
      throw DataError(std::string("cannot use at() with ") + semanticSurface.type_name());
   SessionString type(session(), semanticSurface.at("type").get<std::string>());
   face.setName(*type, nullptr);
   for (const auto& [member, value] : semanticSurface.items()) {
      // The test runs per member, so a surface with both members logs the warning twice. The rest
      // of the surface is still applied.
      if (member == "children" || member == "parent") {
         log(severityWarning, "Semantic Surface hierarchy (children, parent) is discarded");
         continue;
      }
      if (member == "type") continue;
      SessionString name(session(), member);
      if (value.is_string()) {
         SessionString text(session(), value.get<std::string>());
         face.setTraitText(*name, *text);
      } else if (value.is_number_float()) {
         // The unsigned test precedes the integer one because the JSON library's
         // is_number_integer() is true for unsigned values as well. A parsed 5 is unsigned and
         // takes the first branch, while -5 takes the second.
         face.setTraitReal(*name, value.get<double>());
      } else if (value.is_number_unsigned()) {
         face.setTraitInteger(*name, static_cast<std::int64_t>(value.get<std::uint64_t>()));
      } else if (value.is_number_integer()) {
         face.setTraitInteger(*name, value.get<std::int64_t>());
      } else if (value.is_boolean()) {
         face.setTraitBoolean(*name, value.get<bool>());
      } else {
         // Nulls, arrays and objects end here: the member is dropped and the face keeps its other
         // traits.
         log(severityWarning, std::string("Semantic Surface attribute type '") + value.type_name() + "' is not allowed.");
      }
   }
}

// Reads the shared template vertices first, then builds each template from them and records the
// library's reference under the template's index. A document without "geometry-templates" throws
// out_of_range at the first lookup, and the handler below turns that into success with nothing
// registered.
HostStatus QLXCityJSONReader::registerGeometryTemplates() {
   try {
      const Json& templates = document.at("geometry-templates");
      if (!templates.is_object()) throw DataError(std::string("cannot use at() with ") + templates.type_name());
      const Json& definitions = templates.at("templates");
      const Json& templateVertexList = templates.at("vertices-templates");
      std::vector<Vertex> templateVertices;
      // Order matters here, since geometry boundaries address vertices by their place in the list.
      // A bad entry therefore throws instead of being skipped, which would shift every vertex
      // after it.
      forEachValue(templateVertexList, [&](const Json& entry) {
         if (!entry.is_null() && !entry.is_array())
            throw DataError(std::string("cannot use operator[] with a numeric argument with ") + entry.type_name());
         // The first three entries are taken as coordinates and further ones are ignored. The
         // vertex's index goes into the text passed to the check, so that a message can point to
         // it.
         Vertex vertex{realValue(entryOrNull(entry, 0)), realValue(entryOrNull(entry, 1)), realValue(entryOrNull(entry, 2))};
         requireFinite(vertex, ("Template vertex " + std::to_string(templateVertices.size())).c_str());
         templateVertices.push_back(vertex);
      });
      if (!definitions.is_null() && !definitions.is_array())
         throw DataError(std::string("cannot use operator[] with a numeric argument with ") + definitions.type_name());
      IQLXLibrary& library = *session().library();
      for (std::size_t position = 0; position < memberCount(definitions); ++position) {
         HostGeometry* built = buildGeometry(definitions[position], templateVertices, "", true);
         // A template that yields no geometry stays unregistered; its instances refer to nothing.
         if (!built) continue;
         std::uint32_t reference = 0;
         if (library.addGeometry(built, reference) != statusSuccess) {
            // A refusal by the library stops the loop. Templates added before it keep their
            // entries in templateGeometries.
            log(severityError, "Not able to add geometry template #" + std::to_string(position) + " to IQLXLibrary");
            return statusFailure;
         }
         // The key is the position in the file, not a running count. If template 1 yields nothing,
         // the table holds 0 and 2, and an instance that names template 2 still finds the right
         // one.
         templateGeometries.try_emplace(static_cast<std::int32_t>(position), reference);
      }
   } catch (const Json::out_of_range&) {
      // A required member missing ends the registration; what was registered stays.
   }
   return statusSuccess;
}

}  // namespace urbanform
