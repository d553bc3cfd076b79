// The class types of COPY TO's run-time objects, built once per process from the run-time classes'
// size and alignment, and the start-up binding of their proxies.
#include "cts/codegen/proxy/ExternalFormatExportProxy.hpp"

#include "cts/codegen/builder/OpaqueClassType.hpp"

namespace norda::codegen::proxy {

namespace {

using E = ExternalFormatExport;

// Nothing refers to this object by name; its effect is its initialization at start-up. The list is
// kept by hand, so a proxy added to the header needs its own entry here: leaving it out still
// compiles, but this binding would then not cover it.
const RuntimeFunctionUnitBinding startupBinding{&ExternalFormatFileTarget::Ccreate::binding, &ExternalFormatFileTarget::Cdestroy::binding,
   &ExternalFormatStdoutTarget::Ccreate::binding, &ExternalFormatStdoutTarget::Cdestroy::binding, &E::Cinitialize::binding,
   &E::Cdestroy::binding, &E::CsetSingleColumn::binding, &E::CbeginExport::binding, &E::CfinishExport::binding, &E::CprintNull::binding, &E::CprintSeparator::binding,
   &E::CprintNewline::binding, &E::CprintBinaryHeader::binding, &E::CprintPGBinaryHeader::binding, &E::CprintBinaryNullIndicator::binding,
   &E::CprintPgBinaryFieldCount::binding, &E::CprintPgBinaryFieldSize::binding, &E::CprintBinaryStringLength::binding, &E::CprintHeaderName::binding,
   &E::CprintValue::binding, &E::CprintBinaryValue::binding, &E::CprintPGBinaryValue::binding};

}

// The template argument needs its norda:: prefix. Inside this namespace the bare name means the
// proxy, an empty struct whose size says nothing about the run-time object.
ir::Type ExternalFormatTarget::getType() { return opaqueClassType<norda::ExternalFormatTarget>("norda::ExternalFormatTarget"); }

ir::Type ExternalFormatFileTarget::getType() { return opaqueClassType<norda::ExternalFormatFileTarget>("norda::ExternalFormatFileTarget"); }

ir::Type ExternalFormatStdoutTarget::getType() {
   return opaqueClassType<norda::ExternalFormatStdoutTarget>("norda::ExternalFormatStdoutTarget");
}

// The size matters here because the export is kept by value in the query state, where generated
// code must reserve room for the whole object.
ir::Type ExternalFormatExport::getType() { return opaqueClassType<norda::ExternalFormatExport>("norda::ExternalFormatExport"); }

}
