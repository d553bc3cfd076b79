// The start-up step that makes the catalog find the UDF languages this library implements.
#pragma once

namespace norda::script {

// Installs "sql", "nordascript" and "norda_c"; they stay installed for the process.
void installUDFLanguages();

}
