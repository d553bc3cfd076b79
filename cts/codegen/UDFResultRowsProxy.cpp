// The start-up binding of the proxies of the rows of table-generating functions and table variables.
#include "cts/codegen/UDFResultRowsProxy.hpp"

namespace norda::codegen::proxy {

namespace {

const RuntimeFunctionUnitBinding startupBinding{&UDFResultRows::Cinitialize::binding, &UDFResultRows::CgetCount::binding,
                                                &UDFResultRows::CgetRow::binding, &UDFResultRows::Crelease::binding,
                                                &UDFResultRows::Cappend::binding, &UDFResultRows::CremoveRow::binding,
                                                &UDFResultRows::Cclear::binding};

}

}
