// The process-wide instances of the UDF languages and their installation.
#include "cts/script/UDFLanguages.hpp"

#include "cts/script/CUDFLanguage.hpp"
#include "cts/script/NordaScriptLanguage.hpp"
#include "cts/script/SqlUDFLanguage.hpp"

namespace norda::script {

namespace {

// Keeps one constant object per language and registers its address under the language's id; static
// storage keeps those pointers valid after the installing function has returned.
const SqlUDFLanguage sqlLanguage;
const NordaScriptLanguage scriptLanguage;
const CUDFLanguage cLanguage;

}

void installUDFLanguages() {
   UDFLanguage::install(UDFLanguage::Id::Sql, &sqlLanguage);
   UDFLanguage::install(UDFLanguage::Id::NordaScript, &scriptLanguage);
   UDFLanguage::install(UDFLanguage::Id::NordaC, &cLanguage);
}

}
