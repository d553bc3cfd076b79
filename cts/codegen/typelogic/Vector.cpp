// The casts of the string types into int2vector and oidvector and the lists under which their type logic finds
// them. A vector is a byte string of its elements that only the run time reads; the target type tells it which
// element type to parse.
#include "cts/codegen/typelogic/Vector.hpp"

#include "cts/codegen/typelogic/TextInputCast.hpp"
#include "cts/codegen/proxy/VectorRuntimeProxy.hpp"

namespace norda::codegen {

namespace {

using P = proxy::VectorRuntime;

// The text, read in the cast's error mode.
const TextInputCastLogic castFromString{P::CinputVector::object(), P::CinputVectorMask::object(), P::CinputVectorKnownSafe::object()};

const TypeLogic::CastEntry vectorCasts[] = {{TypeTag::Char, &castFromString}, {TypeTag::Varchar, &castFromString}, {TypeTag::Clob, &castFromString}};

const struct VectorInitialization {
   VectorInitialization() { Vector::initialize(); }
} vectorInitialization;

}

void Vector::initialize() {
   static Vector int2Vector(vectorCasts, {}, {}, {}, {}, {});
   static Vector oidVector(vectorCasts, {}, {}, {}, {}, {});
   install(TypeTag::Int2Vector, int2Vector);
   install(TypeTag::OidVector, oidVector);
}

}
