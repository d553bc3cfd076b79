// The extract engine's error for an operation called with arguments it cannot serve: a seek past
// the end, a width without a decoder, a stored header whose fields cannot describe a stream.
#pragma once

#include "rts/rvx/data/TypedValue.hpp"

namespace norda::rvx {

class RVX_InvalidArgument : public RVX_RuntimeError {
   public:
   RVX_InvalidArgument(int code, const std::string& message) : RVX_RuntimeError(message, code) {}
};

}
