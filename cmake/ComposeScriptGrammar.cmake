# Writes the script grammar: the script's own grammar file with the SQL grammar's token declarations and
# its rules put in at the markers. The SQL grammar's start rules (its start symbol, the optional
# semicolons and the statement list) and its expected-conflict count stay behind.
# Run as: cmake -DSQL_GRAMMAR=... -DSCRIPT_GRAMMAR=... -DOUTPUT=... -P ComposeScriptGrammar.cmake
file(READ "${SQL_GRAMMAR}" sql)
file(READ "${SCRIPT_GRAMMAR}" script)

string(FIND "${sql}" "%token END_OF_FILE" tokensBegin)
string(FIND "${sql}" "%expect " tokensEnd)
string(FIND "${sql}" "\nStmt:\n" statementRule)
if(tokensBegin EQUAL -1 OR tokensEnd EQUAL -1 OR statementRule EQUAL -1)
  message(FATAL_ERROR "the SQL grammar does not have the expected sections")
endif()
math(EXPR tokensLength "${tokensEnd} - ${tokensBegin}")
string(SUBSTRING "${sql}" ${tokensBegin} ${tokensLength} tokens)

string(SUBSTRING "${sql}" ${statementRule} -1 afterStatement)
string(FIND "${afterStatement}" "\n   ;\n" statementEnd)
math(EXPR rulesBegin "${statementRule} + ${statementEnd} + 6")
string(SUBSTRING "${sql}" ${rulesBegin} -1 rules)

string(REPLACE "@SQL_TOKENS@" "${tokens}" script "${script}")
string(REPLACE "@SQL_RULES@" "${rules}" script "${script}")
file(WRITE "${OUTPUT}.new" "${script}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
