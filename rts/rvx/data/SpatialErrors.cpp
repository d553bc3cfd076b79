// The spatial error codes of the extract engine.
#include "rts/rvx/data/SpatialErrors.hpp"

#include "spatial/SpatialExceptions.hpp"

namespace norda::rvx {

int spatialErrorCode(const SpatialException& exception) {
   // The cast kinds derive from SpatialCastException: the narrower ones are asked first.
   if (dynamic_cast<const GeographyCastException*>(&exception)) return 120003;
   if (dynamic_cast<const GeometryCastException*>(&exception)) return 120002;
   if (dynamic_cast<const SpatialCastException*>(&exception)) return 120001;
   if (dynamic_cast<const SpatialDeserializationException*>(&exception)) return 120004;
   return 120000;
}

}
