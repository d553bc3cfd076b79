// The class types of the external-format sources, built once per process from the run-time classes'
// size and alignment, and the start-up binding of their proxies and the field conversions'.
#include "cts/codegen/proxy/ExternalFormatSourceProxy.hpp"

#include "cts/codegen/builder/OpaqueClassType.hpp"

namespace norda::codegen::proxy {

namespace {

const RuntimeFunctionUnitBinding startupBinding{
   &ExternalFormatFileSource::Ccreate::binding,       &ExternalFormatFileSource::Cdestroy::binding,
   &ExternalFormatStdinSource::Ccreate::binding,      &ExternalFormatStdinSource::Cdestroy::binding,
   &ExternalFormatStreamSource::Ccreate::binding,     &ExternalFormatStreamSource::Cdestroy::binding,
   &ExternalFieldInput::CinputTextRaw::binding,       &ExternalFieldInput::CinputNordaBinaryRaw::binding,
   &ExternalFieldInput::CinputPGBinaryRaw::binding,   &ExternalFieldInput::CinputHiveBinaryRaw::binding};

}

ir::Type ExternalFormatFileSource::getType() {
   return opaqueClassType<norda::ExternalFormatFileSource>("norda::ExternalFormatFileSource");
}

ir::Type ExternalFormatStdinSource::getType() {
   return opaqueClassType<norda::ExternalFormatStdinSource>("norda::ExternalFormatStdinSource");
}

ir::Type ExternalFormatStreamSource::getType() {
   return opaqueClassType<norda::ExternalFormatStreamSource>("norda::ExternalFormatStreamSource");
}

}
