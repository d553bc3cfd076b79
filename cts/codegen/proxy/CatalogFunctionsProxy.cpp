// The start-up binding of the catalog functions' proxies and of the identifier conversions'.
#include "cts/codegen/proxy/CatalogFunctionsProxy.hpp"

namespace norda::codegen::proxy {

namespace {

using P = CatalogFunctions;
// The constructor gets the address of each proxy's static binding while the program's statics are
// initialized. The list is written by hand and matches the struct member for member, so a proxy
// added to the header needs an entry here too. CformatType belongs in it although its target is a
// member of norda::OidRuntime, because the entries follow the proxy struct and not the run-time
// class.
const RuntimeFunctionUnitBinding startupBinding{&P::CtableIsVisible::binding, &P::CfunctionIsVisible::binding, &P::CtypeIsVisible::binding,
                                              &P::CtablespaceLocation::binding, &P::CgetUserById::binding, &P::CgetIndexColumn::binding, &P::CgetColumnDescription::binding,
                                              &P::CformatType::binding,
                                              &P::ChasPrivilege::binding};
using O = OidRuntime;
// A second binding object, as the header declares a second proxy struct.
const RuntimeFunctionUnitBinding oidBinding{&O::CoidFromBigInt::binding, &O::CinputOid::binding, &O::CinputOidMask::binding,
                                            &O::CinputOidKnownSafe::binding, &O::CinputOidRaw::binding,
                                            &O::CinputBinaryOid::binding, &O::CinputBinaryOidRaw::binding, &O::CoutputBinaryOid::binding,
                                            &O::CinputPGBinaryOid::binding, &O::CinputPGBinaryOidRaw::binding, &O::CinputHiveBinaryOid::binding,
                                            &O::CinputHiveBinaryOidRaw::binding, &O::CoutputHiveBinaryOid::binding,
                                            &O::CgetDatabaseByName::binding, &O::CgetSchemaByName::binding};

}

}
