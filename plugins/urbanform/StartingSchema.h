// Schema features from the published CityJSON schema files installed with the plug-in.
#pragma once

#include "plugins/urbanform/HostInterface.h"

#include <map>
#include <string>
#include <vector>

namespace urbanform {

/// Schema features by feature-type name; the table owns the features.
using SchemaFeatureTable = std::map<std::string, qlx::v1_1::HostFeature*>;

/// Adds the "Metadata" feature and one feature per CityObject type of the schema file in the folder
/// named folderName to the table; leaves the table unchanged and logs on failure.
qlx::v1_1::HostStatus loadStartingSchema(qlx::v1_1::HostLog* log, const std::string& folderName, SchemaFeatureTable& table);

/// Appends the feature-type names of the schema file, in byte order, to names.
qlx::v1_1::HostStatus loadStartingSchemaTypeNames(qlx::v1_1::HostLog* log, const std::string& folderName,
   std::vector<std::string>& names);

}  // namespace urbanform
