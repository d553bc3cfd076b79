// Splitting SQL texts into statements and reading the TPC-H files.
#include "bench/tpch/SqlScript.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace norda::tpch {

namespace {
// Cuts SQL text into single statements in one left-to-right scan and reads whole files into
// strings. The scan looks for quotes, line comments and semicolons and copies everything else as
// it stands. readQueries joins both parts: it reads each query file once, keeps the raw text and
// stores its statements beside it. A file that cannot be read ends the call with an exception, so
// a caller gets the full list or none.
constexpr const char* modulePath = "bench/tpch/SqlScript";

// True for an empty string as well. The parameter is unsigned char because std::isspace is
// undefined for negative values.
bool blank(const std::string& statement) {
   return std::all_of(statement.begin(), statement.end(), [](unsigned char c) { return std::isspace(c); });
}

std::string trimmed(const std::string& statement) {
   size_t first = statement.find_first_not_of(" \t\r\n");
   size_t last = statement.find_last_not_of(" \t\r\n");
   return first == std::string::npos ? "" : statement.substr(first, last - first + 1);
}
}

std::vector<std::string> splitStatements(const std::string& text) {
   std::vector<std::string> statements;
   std::string current;
   for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c == '\'' || c == '"') {
         // A doubled quote inside stays part of the literal or name.
         size_t end = i + 1;
         while (end < text.size() && !(text[end] == c && (end + 1 >= text.size() || text[end + 1] != c))) end += text[end] == c ? 2 : 1;
         // Here end is the closing quote, so both quotes are copied: 'it''s' at i = 0 steps over
         // the pair at 3, stops at 6 and copies 7 characters. Without a closing quote, append
         // stops at the end of the text.
         current.append(text, i, end + 1 - i);
         i = end;
      } else if (text.compare(i, 2, "--") == 0) {
         // Comments are left out of the statements.
         size_t end = text.find('\n', i);
         if (end == std::string::npos) end = text.size();
         current += ' ';
         // One short of the newline, so that ++i lands on it and it is copied like other white
         // space.
         i = end - 1;
      } else if (c == ';') {
         if (!blank(current)) statements.push_back(trimmed(current));
         current.clear();
      } else {
         current += c;
      }
   }
   // The last statement needs no semicolon.
   if (!blank(current)) statements.push_back(trimmed(current));
   return statements;
}

std::string readTextFile(const std::string& path) {
   std::ifstream in(path, std::ios::binary);
   if (!in) throw RuntimeException(makeSqlstate("58030"), LocalizedString(modulePath, "cannot read the file {0}", path));
   return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string defaultTpchFolder() { return NORDA_TPCH_FOLDER; }

std::vector<TpchQuery> readQueries(const std::string& folder) {
   std::vector<TpchQuery> queries;
   for (int number = 1; number <= 22; ++number) {
      char name[8];
      std::snprintf(name, sizeof(name), "Q%02d", number);
      char file[16];
      std::snprintf(file, sizeof(file), "q%02d.sql", number);
      std::string text = readTextFile(folder + "/queries/" + file);
      queries.push_back({number, name, text, splitStatements(text)});
   }
   return queries;
}

}
