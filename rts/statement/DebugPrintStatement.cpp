// Printing of a constant result row on standard output.
#include "rts/statement/DebugPrintStatement.hpp"

#include <iostream>

namespace norda {

namespace {

// Prints the column names, then the values, with single spaces between texts; an empty list gives
// an empty line. execute returns 1 even when silent.
void printLine(const std::vector<std::string>& texts) {
   for (size_t i = 0; i < texts.size(); ++i) {
      if (i) std::cout << ' ';
      std::cout << texts[i];
   }
   std::cout << std::endl;
}

}

uint64_t DebugPrintStatement::execute(TransactionBase&, ExecutionInputInfo&) {
   if (!silent) {
      printLine(columnNames);
      printLine(values);
   }
   return 1;
}

}
