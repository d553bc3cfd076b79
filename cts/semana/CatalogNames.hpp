// Names of catalog objects as DDL statements use them: the errors for a name that denotes nothing or an object of another kind, and the names
// of the system columns.
#pragma once

#include "cts/infra/SchemaSearchPath.hpp"
#include "cts/infra/SchemaTypes.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/QualifiedName.hpp"

#include <string>
#include <string_view>

namespace norda {

// The not-found error of the kind: 42P01 for tables, external tables and views, 42883 for
// functions, else 42704. Both errors are positioned at the name when it lies in the text.
[[noreturn]] void throwObjectNotFound(const QualifiedName& name, SchemaEntryKind expected,
   sqlparser::SourceSpan statementText);
// 42804: the name denotes an object of another kind.
[[noreturn]] void throwWrongObjectKind(const QualifiedName& name, SchemaEntryKind expected,
   sqlparser::SourceSpan statementText);

// The system catalog's name of a written type (a cast's column name, a signature's argument): "int4" for
// INTEGER, "varchar" for CHARACTER VARYING, the last part of a name as written; empty for a type with no
// such name.
std::string catalogTypeNameOf(const sqlparser::Node& typeName);

// tableoid, ctid, cmin, cmax, xmin or xmax, compared byte for byte.
bool isSystemColumnName(std::string_view name);

}
