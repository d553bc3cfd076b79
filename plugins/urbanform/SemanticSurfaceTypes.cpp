/*
 * Answers from a fixed table whether a surface type fits a city object type. Extension names pass
 * before the table is consulted; other names must match exactly.
 */
#include "plugins/urbanform/SemanticSurfaceTypes.h"

#include <algorithm>
#include <map>
#include <vector>

namespace urbanform {

namespace {

// These two lists must stay above the table, which copies them while it is initialized; within a
// file, initialization follows the order of definition.
const std::vector<std::string> buildingSurfaces = {"RoofSurface", "GroundSurface", "WallSurface", "ClosureSurface",
   "OuterCeilingSurface", "OuterFloorSurface", "Window", "Door"};
const std::vector<std::string> transportSurfaces = {"TrafficArea", "AuxiliaryTrafficArea"};

const std::map<std::string, std::vector<std::string>> semanticSurfaceTypes = {
   {"Building", buildingSurfaces},
   {"BuildingPart", buildingSurfaces},
   {"BuildingInstallation", buildingSurfaces},
   {"Railway", transportSurfaces},
   {"Road", transportSurfaces},
   {"TransportSquare", transportSurfaces},
   {"WaterBody", {"WaterSurface", "WaterGroundSurface", "WaterClosureSurface"}},
};

}  // namespace

bool isValidSemanticSurfaceType(const std::string& cityObjectType, const std::string& surfaceType) {
   if (!surfaceType.empty() && surfaceType.front() == '+') return true;
   auto found = semanticSurfaceTypes.find(cityObjectType);
   // A type without a row accepts extension surfaces alone: "WallSurface" on "Road" or on an
   // unlisted type gives false.
   if (found == semanticSurfaceTypes.end()) return false;
   return std::find(found->second.begin(), found->second.end(), surfaceType) != found->second.end();
}

}  // namespace urbanform
