// The class types of the object-store writer and reader, built once per process, and the start-up binding of their
// proxies.
#include "cts/codegen/proxy/ObjectStoreProxy.hpp"

#include "cts/codegen/builder/OpaqueClassType.hpp"

namespace norda::codegen::proxy {

namespace {

using W = ObjectStoreWriter;
using R = ObjectStoreReader;
// Both classes share this one list, and the constant's constructor runs during the static
// initialisation of this unit. A proxy added to either struct in the header has to be added here
// as well.
const RuntimeFunctionUnitBinding startupBinding{&W::Cwrite::binding,     &W::Cwrite32::binding,   &W::Cwrite64::binding,
                                                &W::CwriteBool::binding, &W::CstringChunkWrittenSize::binding,
                                                &W::CwriteStringChunk::binding, &W::Cinit::binding, &W::Cdestroy::binding,
                                                &R::Cread::binding,      &R::Cread32::binding,    &R::Cread64::binding,
                                                &R::CreadBool::binding,  &R::Cinit::binding};

}

// The norda:: qualifier matters: inside this namespace the bare name means the proxy struct, not
// the run-time class.
ir::Type ObjectStoreWriter::getType() { return opaqueClassType<norda::ObjectStoreWriter>("norda::ObjectStoreWriter"); }

// Qualified for the same reason as the writer's.
ir::Type ObjectStoreReader::getType() { return opaqueClassType<norda::ObjectStoreReader>("norda::ObjectStoreReader"); }

}
