// The command tag a completed statement reports in CommandComplete.
#pragma once

#include "rts/statement/StatementKind.hpp"
#include "tools/nordad/CommandTagKind.hpp"

#include <functional>
#include <string>

namespace norda {
class Statement;
}

namespace server {

// The tag kind of a statement of the given kind. For EXECUTE, executedKind is called for the
// kind of the prepared statement it runs (it raises 26000 "prepared statement '{0}' does not
// exist" for a missing one), again as long as that is an EXECUTE too, so the tag is that of
// the statement at the end of the chain. Several kinds share one tag; CREATE TABLE AS reports
// SELECT and the session-database procedures CALL.
CommandTagKind getCommandTagKind(norda::StatementKind kind, const std::function<norda::StatementKind()>& executedKind);
// The tag of a statement that has run to its end: its kind's, except a CREATE TABLE AS that found its
// table and inserted nothing, or was written WITH NO DATA, which reports CREATE TABLE AS without a row count.
CommandTagKind getCompletedCommandTagKind(const norda::Statement& ran);
// The name a refusal gives a statement of the kind: its tag without a row count, and CREATE TABLE AS for
// CREATE TABLE AS.
std::string statementNameOf(norda::StatementKind kind);

}
