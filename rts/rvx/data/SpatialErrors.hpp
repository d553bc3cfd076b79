// The extract engine's errors for spatial metadata it cannot read: the spatial library's exceptions become
// spatial errors with a code by the kind of failure.
#pragma once

#include "rts/rvx/data/TypedValue.hpp"

#include <string>

class SpatialException;

namespace norda::rvx {

// A runtime error of the spatial kind.
class RVX_SpatialException : public RVX_Exception {
   public:
   RVX_SpatialException(int code, const std::string& message) : RVX_Exception(code, message) {}
};

// 120001 a spatial cast, 120002 a geometry cast, 120003 a geography cast, 120004 undecodable bytes, 120000 any
// other spatial failure; the most derived kind decides.
int spatialErrorCode(const SpatialException& exception);

}
