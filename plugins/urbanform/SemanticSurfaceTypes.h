// The semantic surface types that CityJSON allows per CityObject type, for the writer.
#pragma once

#include <string>

namespace urbanform {

/// Whether a surface named surfaceType may be written as a semantic surface of a CityObject of
/// cityObjectType: a listed type of that CityObject type, or an extension type ("+...").
bool isValidSemanticSurfaceType(const std::string& cityObjectType, const std::string& surfaceType);

}  // namespace urbanform
