// The locale collations of the engine's compiled collation tables for extract text: a text type whose
// "collation" property names a locale ("de", "tr_TR", ...) hashes and compares its values as SQL text
// under that locale does.
#pragma once

namespace norda::rvx {

// Makes collation::resolve find the locale collations; once per process, safe from any thread.
void registerLocaleCollations();

}
