// The proxies of norda::UDFResultRows, through which a query copies the rows of a table argument
// and a script keeps the rows of its table variables.
#pragma once

#include "cts/codegen/RuntimeFunctionProxy.hpp"
#include "rts/runtime/UDFResultRows.hpp"

namespace norda::codegen::proxy {

struct UDFResultRows {
   NORDA_RUNTIME_FUNCTION_PROXY(Cinitialize, &norda::UDFResultRows::initialize, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CgetCount, &norda::UDFResultRows::getCount, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CgetRow, &norda::UDFResultRows::getRow, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Crelease, &norda::UDFResultRows::release, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cappend, &norda::UDFResultRows::append, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CremoveRow, &norda::UDFResultRows::removeRow, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cclear, &norda::UDFResultRows::clear, 0);
};

}
