// The one exception type of the JSON node tree, reader and mapping.
#pragma once

#include "infra/util/LocalizedException.hpp"

namespace norda {

class JSONException : public LocalizedException {
   public:
   using LocalizedException::LocalizedException;
};

}
