// Comparing two answers: every value is brought to a comparable cell first (numerics rounded to nordad's
// scale, doubles parsed), rows are sorted for the multiset comparison, tie groups are compared as multisets.
#include "ResultComparison.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace server::test {

namespace {

using norda::tpch::QueryResult;

// Only columns of these three types get a comparison of their own. A column of any other type,
// integers and dates included, keeps Kind::Text and must agree to the last character.
constexpr uint32_t float4Oid = 700, float8Oid = 701, numericOid = 1700;
// Caps the rows printed for each side of a difference; the counts in the message still cover all
// of them.
constexpr size_t shownRows = 5;

enum class Kind { Text, Decimal, Double };

// One value made ready to compare. The text is kept for doubles too, since two forms of the same
// number must still be told apart; the number is set for non-null double columns alone.
struct Cell {
   bool null = true;
   std::string text;
   double number = 0;
};
using Row = std::vector<Cell>;

// A decimal text ("-12.345") at the scale, rounded half away from zero; none when the text is no decimal.
std::optional<std::string> atScale(const std::string& text, size_t scale) {
   // Works on the digits as text, so a numeric of any length is rounded exactly, with no detour
   // through a double.
   size_t at = 0;
   bool negative = false;
   if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
   size_t point = text.find('.', at);
   std::string whole = text.substr(at, point == std::string::npos ? std::string::npos : point - at);
   std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
   auto digits = [](const std::string& part) {
      return std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isdigit(c); });
   };
   // Texts such as "NaN" end here, and makeCell then compares them as they stand. A missing whole
   // or fraction part is accepted, but not both.
   if ((whole.empty() && fraction.empty()) || !digits(whole) || !digits(fraction)) return std::nullopt;
   // The first dropped digit alone decides, because half rounds away from zero. It has to be read
   // before the resize below cuts it off.
   bool roundUp = fraction.size() > scale && fraction[scale] >= '5';
   fraction.resize(scale, '0');
   std::string magnitude = (whole.empty() ? "0" : whole) + fraction;
   // Carries through trailing nines: "25.495" at scale 2 gives the digits 2549, the 9 becomes 0
   // and the 4 becomes 5, so 2550 and "25.50".
   if (roundUp) {
      size_t i = magnitude.size();
      while (i > 0 && magnitude[i - 1] == '9') magnitude[--i] = '0';
      // Every digit was a nine, so the number grows by one: "9.99" at scale 1 goes from 99 to 00
      // to 100, which reads "10.0".
      if (i == 0)
         magnitude.insert(magnitude.begin(), '1');
      else
         ++magnitude[i - 1];
   }
   // Drops leading zeros but leaves at least one digit before the point: "007.5" at scale 1 is
   // 0075 and becomes 75, while 000 at scale 2 stays whole and reads "0.00".
   magnitude.erase(0, std::min(magnitude.find_first_not_of('0'), magnitude.size() - scale - 1));
   // A value that rounds to zero loses its sign, so "-0.004" at scale 2 equals "0.00".
   bool zero = magnitude.find_first_not_of("0") == std::string::npos;
   std::string result = negative && !zero ? "-" : "";
   result += magnitude.substr(0, magnitude.size() - scale);
   if (scale) result += "." + magnitude.substr(magnitude.size() - scale);
   return result;
}

// Counts the digits after the point, so "2.50" has scale 2 and a text without a point has scale 0.
size_t scaleOfText(const std::string& text) {
   size_t point = text.find('.');
   return point == std::string::npos ? 0 : text.size() - point - 1;
}

// How one result column is compared, settled once in compareResults and then used for the cells of
// both answers. The scale matters for decimals only, the sum for doubles only.
struct Column {
   Kind kind = Kind::Text;
   size_t scale = 0;
   // Of a double column whose values are sums: the magnitudes they add up.
   double summed = 0;
};

Cell makeCell(const std::optional<std::string>& value, const Column& column) {
   Cell cell;
   // A default cell is already NULL, which keeps it distinct from an empty text.
   if (!value) return cell;
   cell.null = false;
   cell.text = *value;
   if (column.kind == Kind::Decimal) {
      // Both servers' values go through the same rounding, so decimals can afterwards be compared
      // as plain text. A text that is no decimal stays unchanged.
      if (auto scaled = atScale(*value, column.scale)) cell.text = *scaled;
   } else if (column.kind == Kind::Double) {
      cell.number = std::strtod(value->c_str(), nullptr);
   }
   return cell;
}

bool sameCell(const Cell& a, const Cell& b, const Column& column) {
   // Two NULLs count as the same here, unlike in SQL, since the question is whether the answers
   // look alike.
   if (a.null || b.null) return a.null == b.null;
   // Identical texts settle the matter before any arithmetic, which also covers NaN against NaN
   // and equal infinities.
   if (a.text == b.text) return true;
   if (column.kind != Kind::Double) return false;
   // Equal numbers in two text forms are a difference a client sees.
   if (a.number == b.number) return false;
   if (std::isnan(a.number) && std::isnan(b.number)) return true;
   // An infinity is no finite number's neighbour, however large the tolerance.
   if (!std::isfinite(a.number) || !std::isfinite(b.number)) return false;
   // The tolerance scales with the largest of the three magnitudes. For 12.5 it is about 1.25e-8,
   // so a gap of 1e-12 passes; a column summing magnitudes of 5000 allows 5e-6 even when the
   // results lie near zero.
   return std::fabs(a.number - b.number) <= 1e-9 * std::max({std::fabs(a.number), std::fabs(b.number), column.summed});
}

// A strict order for sorting, exact where sameCell is tolerant: closeness within a tolerance is
// not transitive, and std::sort needs an ordering that is. NULL comes before every value.
bool cellBefore(const Cell& a, const Cell& b, Kind kind) {
   if (a.null != b.null) return a.null;
   if (a.null) return false;
   // NaN after every number, as PostgreSQL sorts it: with NaN unordered the sort of a multiset would not be one.
   if (kind == Kind::Double && std::isnan(a.number) != std::isnan(b.number)) return std::isnan(b.number);
   if (kind == Kind::Double && a.number != b.number && !std::isnan(a.number)) return a.number < b.number;
   // Reached by non-doubles, by doubles of equal number and by two NaNs. Thus "-0" and "0" still
   // get a fixed order from their texts.
   return a.text < b.text;
}

// Prints the cells as compared, so a decimal appears rounded to the column's scale and not as the
// server sent it.
std::string show(const Row& row) {
   std::string text = "(";
   for (size_t i = 0; i < row.size(); ++i) text += (i ? ", " : "") + (row[i].null ? std::string("NULL") : row[i].text);
   return text + ")";
}

class Comparer {
   public:
   // The parameter hides the member and has been moved from, so the body must reach the columns
   // through this->. A double column followed by an integer column gives the sort order 1, 0.
   explicit Comparer(std::vector<Column> columns) : columns(std::move(columns)) {
      // Doubles sort last: two rows whose doubles differ in their last digits on the two servers would otherwise
      // sort in other orders on each side when a third row's double lies between them.
      for (bool doubles : {false, true})
         for (size_t i = 0; i < this->columns.size(); ++i)
            if ((this->columns[i].kind == Kind::Double) == doubles) sortOrder.push_back(i);
   }

   bool sameRow(const Row& a, const Row& b) const {
      for (size_t i = 0; i < columns.size(); ++i)
         if (!sameCell(a[i], b[i], columns[i])) return false;
      return true;
   }
   // Each column is asked in both directions, because cellBefore returning false may mean either
   // later or equal; only equal cells let the next column decide.
   bool rowBefore(const Row& a, const Row& b) const {
      for (size_t i : sortOrder) {
         if (cellBefore(a[i], b[i], columns[i].kind)) return true;
         if (cellBefore(b[i], a[i], columns[i].kind)) return false;
      }
      return false;
   }
   // Sort peers: a double equal to another in another text form (-0 and 0) sorts alike, in either order; the
   // multiset of the tie then compares their texts.
   bool sameKeys(const Row& a, const Row& b, const std::vector<size_t>& keys) const {
      for (size_t key : keys) {
         // Bypasses the rule in sameCell that equal numbers in different text forms differ. Other
         // doubles still tie when they lie within the tolerance.
         const bool equalDoubles = columns[key].kind == Kind::Double && !a[key].null && !b[key].null && a[key].number == b[key].number;
         if (!equalDoubles && !sameCell(a[key], b[key], columns[key])) return false;
      }
      return true;
   }
   // The rows of either side that the other lacks, after sorting both; empty when the multisets agree.
   std::string multisetDifference(std::vector<Row> nordad, std::vector<Row> postgres) const {
      // The two sides are taken by value so they can be sorted here without disturbing the
      // caller's rows.
      auto before = [this](const Row& a, const Row& b) { return rowBefore(a, b); };
      std::sort(nordad.begin(), nordad.end(), before);
      std::sort(postgres.begin(), postgres.end(), before);
      // Points into the sorted vectors, which must not change from here until the message is
      // built.
      std::vector<const Row*> onlyNordad, onlyPostgres;
      size_t i = 0, j = 0;
      // A merge of the two sorted lists. Each row is paired with at most one row of the other
      // side, so duplicates count: two equal rows against one leave one over.
      while (i < nordad.size() || j < postgres.size()) {
         if (i < nordad.size() && j < postgres.size() && sameRow(nordad[i], postgres[j])) {
            ++i, ++j;
         } else if (j == postgres.size() || (i < nordad.size() && rowBefore(nordad[i], postgres[j]))) {
            // This row sorts before everything left on the other side, or nothing is left there,
            // so no partner can follow and only this side advances.
            onlyNordad.push_back(&nordad[i++]);
         } else {
            onlyPostgres.push_back(&postgres[j++]);
         }
      }
      if (onlyNordad.empty() && onlyPostgres.empty()) return "";
      std::ostringstream out;
      out << nordad.size() << " rows from nordad, " << postgres.size() << " from PostgreSQL; " << onlyNordad.size()
          << " only from nordad, " << onlyPostgres.size() << " only from PostgreSQL";
      for (size_t k = 0; k < std::min(shownRows, onlyNordad.size()); ++k) out << "\n  nordad only:     " << show(*onlyNordad[k]);
      for (size_t k = 0; k < std::min(shownRows, onlyPostgres.size()); ++k) out << "\n  PostgreSQL only: " << show(*onlyPostgres[k]);
      return out.str();
   }

   private:
   std::vector<Column> columns;
   std::vector<size_t> sortOrder;
};

// Consecutive rows that tie on the keys.
std::vector<std::vector<Row>> groups(const std::vector<Row>& rows, const std::vector<size_t>& keys, const Comparer& comparer) {
   std::vector<std::vector<Row>> result;
   for (const Row& row : rows) {
      // Compares with the first row of the group and not with the previous one, so a chain of
      // doubles, each close to the last, cannot stretch a group beyond the tolerance. A group is
      // never empty, as its first row is added right after.
      if (result.empty() || !comparer.sameKeys(result.back().front(), row, keys)) result.emplace_back();
      result.back().push_back(row);
   }
   return result;
}

std::string lowered(std::string text) {
   // The character goes through unsigned char because std::tolower is undefined for negative
   // values, which bytes outside ASCII may be.
   std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
   return text;
}

// The text with literals, quoted names and comments blanked and every parenthesised part replaced by
// blanks too, so that what is left is the query's top level, at the same offsets.
std::string topLevel(const std::string& query) {
   std::string text = lowered(query);
   // Quotes and comments are handled ahead of parentheses, so a parenthesis inside a literal does
   // not change the depth.
   int depth = 0;
   for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c == '\'' || c == '"') {
         size_t end = text.find(c, i + 1);
         // A quote without its partner blanks the rest of the text. A doubled quote inside a
         // literal simply reads as two literals side by side.
         if (end == std::string::npos) end = text.size() - 1;
         std::fill(text.begin() + static_cast<long>(i), text.begin() + static_cast<long>(end) + 1, ' ');
         i = end;
      } else if (text.compare(i, 2, "--") == 0) {
         size_t end = text.find('\n', i);
         if (end == std::string::npos) end = text.size();
         std::fill(text.begin() + static_cast<long>(i), text.begin() + static_cast<long>(end), ' ');
         i = end;
      } else if (c == '(') {
         ++depth;
         text[i] = ' ';
      } else if (c == ')') {
         --depth;
         text[i] = ' ';
      } else if (depth > 0 || c == '\n' || c == '\t' || c == '\r') {
         // Line breaks and tabs become blanks too, because trimmed strips nothing but blanks.
         text[i] = ' ';
      }
   }
   return text;
}

// The last position of the word in the text, surrounded by blanks or the text's ends.
size_t findLastWord(const std::string& text, const std::string& word) {
   // Searches from the right and skips hits inside longer names: "order" is not found in "reorder"
   // or "order_id". The step to at - 1 is guarded so that a hit at position 0 ends the search.
   for (size_t at = text.rfind(word); at != std::string::npos; at = at ? text.rfind(word, at - 1) : std::string::npos) {
      bool startOk = at == 0 || (!std::isalnum(static_cast<unsigned char>(text[at - 1])) && text[at - 1] != '_');
      size_t end = at + word.size();
      bool endOk = end >= text.size() || (!std::isalnum(static_cast<unsigned char>(text[end])) && text[end] != '_');
      if (startOk && endOk) return at;
      if (at == 0) break;
   }
   return std::string::npos;
}

std::string trimmed(const std::string& text) {
   size_t first = text.find_first_not_of(' ');
   size_t last = text.find_last_not_of(' ');
   return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

}

// Length and scale are stored in the modifier with 4 added, and a smaller modifier means none was
// given. For numeric the precision sits above the low 16 bits: 983046 less 4 is 15 * 65536 + 2, so
// numeric(15,2).
std::string typeName(uint32_t oid, int32_t modifier) {
   switch (oid) {
      case 16: return "bool";
      case 17: return "bytea";
      case 18: return "char";
      case 20: return "int8";
      case 21: return "int2";
      case 23: return "int4";
      case 25: return "text";
      case 700: return "float4";
      case 701: return "float8";
      case 1042: return modifier >= 4 ? "bpchar(" + std::to_string(modifier - 4) + ")" : "bpchar";
      case 1043: return modifier >= 4 ? "varchar(" + std::to_string(modifier - 4) + ")" : "varchar";
      case 1082: return "date";
      case 1083: return "time";
      case 1114: return "timestamp";
      case 1184: return "timestamptz";
      case 1186: return "interval";
      case 1700:
         return modifier >= 4 ? "numeric(" + std::to_string((modifier - 4) >> 16) + "," + std::to_string((modifier - 4) & 0xffff) + ")"
                              : "numeric";
      default: return "type " + std::to_string(oid);
   }
}

// Works from the outside in: column count, names and types, then rows. Each stage returns on a
// difference, since the next relies on it: cells are matched by position and share one Column for
// both servers.
Comparison compareResults(const QueryResult& nordad, const QueryResult& postgres, const ComparisonRules& rules) {
   Comparison comparison;
   std::ostringstream out;
   if (nordad.columnNames.size() != postgres.columnNames.size()) {
      out << nordad.columnNames.size() << " columns from nordad, " << postgres.columnNames.size() << " from PostgreSQL";
      comparison.difference = out.str();
      return comparison;
   }
   std::vector<Column> columns(nordad.columnNames.size());
   for (size_t c = 0; c < columns.size(); ++c) {
      const std::string& name = postgres.columnNames[c];
      // Mismatched names and types are gathered over all columns and reported together. Each entry
      // ends in "; ", whose last two characters are cut off below.
      if (nordad.columnNames[c] != name) out << "column " << c + 1 << " is named " << nordad.columnNames[c] << " by nordad, " << name << " by PostgreSQL; ";
      uint32_t type = postgres.columnTypes[c];
      if (nordad.columnTypes[c] != type) {
         out << "column " << name << " is " << typeName(nordad.columnTypes[c], nordad.typeModifiers[c]) << " from nordad, "
             << typeName(type, postgres.typeModifiers[c]) << " from PostgreSQL; ";
         continue;
      }
      if (type == numericOid) {
         columns[c].kind = Kind::Decimal;
         // The scale comes from nordad's side. Without a modifier it is the longest fraction among
         // nordad's values: "2.5" against "2.50" is compared at scale 1 and agrees.
         int32_t modifier = nordad.typeModifiers[c];
         if (modifier >= 4) {
            columns[c].scale = static_cast<size_t>((modifier - 4) & 0xffff);
         } else {
            for (const QueryResult::Row& row : nordad.rows)
               if (row[c]) columns[c].scale = std::max(columns[c].scale, scaleOfText(*row[c]));
         }
         if (modifier != postgres.typeModifiers[c])
            comparison.notes.push_back("column " + name + " is " + typeName(type, modifier) + " from nordad, " +
               typeName(type, postgres.typeModifiers[c]) + " from PostgreSQL: compared at scale " + std::to_string(columns[c].scale));
      } else if (type == float4Oid || type == float8Oid) {
         columns[c].kind = Kind::Double;
         // An infinite or NaN sum is replaced by 0, leaving the plain relative tolerance; an
         // infinite one would make any two finite values equal.
         if (auto summed = rules.summedMagnitudes.find(c); summed != rules.summedMagnitudes.end()) columns[c].summed = std::isfinite(summed->second) ? std::fabs(summed->second) : 0;
      }
   }
   if (!out.str().empty()) {
      comparison.difference = out.str();
      comparison.difference.resize(comparison.difference.size() - 2);
      return comparison;
   }
   auto cells = [&](const QueryResult& result) {
      std::vector<Row> rows;
      for (const QueryResult::Row& values : result.rows) {
         Row& row = rows.emplace_back();
         for (size_t c = 0; c < columns.size(); ++c) row.push_back(makeCell(values[c], columns[c]));
      }
      return rows;
   };
   std::vector<Row> ours = cells(nordad), theirs = cells(postgres);
   Comparer comparer(columns);
   if (!rules.orderKeys) {
      comparison.difference = comparer.multisetDifference(std::move(ours), std::move(theirs));
      return comparison;
   }
   // The multiset difference is added here because it names the surplus or missing rows, which a
   // comparison of positions would not.
   if (ours.size() != theirs.size()) {
      out << ours.size() << " rows from nordad, " << theirs.size() << " from PostgreSQL; "
          << comparer.multisetDifference(ours, theirs);
      comparison.difference = out.str();
      return comparison;
   }
   auto ourGroups = groups(ours, *rules.orderKeys, comparer), theirGroups = groups(theirs, *rules.orderKeys, comparer);
   for (size_t g = 0; g < std::max(ourGroups.size(), theirGroups.size()); ++g) {
      // The bounds are tested first, as front() needs an existing group. Equal keys and sizes in
      // each group prove the order without fixing the order within a tie.
      if (g >= ourGroups.size() || g >= theirGroups.size() || !comparer.sameKeys(ourGroups[g].front(), theirGroups[g].front(), *rules.orderKeys) ||
         ourGroups[g].size() != theirGroups[g].size()) {
         // Earlier groups had equal sizes on both sides, so this count gives the same row number
         // in either answer.
         size_t row = 0;
         for (size_t k = 0; k < g; ++k) row += ourGroups[k].size();
         out << "the order differs from row " << row + 1 << ": nordad "
             << (g < ourGroups.size() ? show(ourGroups[g].front()) : "none") << ", PostgreSQL "
             << (g < theirGroups.size() ? show(theirGroups[g].front()) : "none");
         comparison.difference = out.str();
         return comparison;
      }
      // The last group of a limited query may be cut at different rows of the tie.
      if (rules.limited && g + 1 == ourGroups.size()) break;
      // Within a tie all columns are compared, not just the keys, and this is where "-0" against
      // "0" shows up as a difference.
      std::string difference = comparer.multisetDifference(ourGroups[g], theirGroups[g]);
      if (!difference.empty()) {
         comparison.difference = "in the rows tied on the sort keys at group " + std::to_string(g + 1) + ": " + difference;
         return comparison;
      }
   }
   return comparison;
}

ComparisonRules rulesOf(const std::string& query, const std::vector<std::string>& columnNames, std::string& error) {
   ComparisonRules rules;
   // A DECLARE's query delivers no rows; a FETCH delivers a cursor's rows in the order it passes them,
   // backwards too: every row in its place.
   std::string start = lowered(trimmed(query));
   if (start.starts_with("declare")) return rules;
   if (start.starts_with("fetch")) {
      rules.orderKeys.emplace();
      // With every column a key, rows can tie only if they agree in all of them, so nothing can
      // swap places unnoticed.
      for (size_t i = 0; i < columnNames.size(); ++i) rules.orderKeys->push_back(i);
      return rules;
   }
   // An ORDER BY in a subquery, a window or a literal is blanked out and cannot be mistaken for
   // the query's own.
   std::string text = topLevel(query);
   size_t limit = findLastWord(text, "limit");
   size_t order = findLastWord(text, "order");
   rules.limited = limit != std::string::npos;
   // Leaves orderKeys unset, so compareResults takes the rows as a multiset and does not look at
   // limited.
   if (order == std::string::npos || (rules.limited && limit < order)) return rules;
   size_t by = text.find("by", order + 5);
   size_t end = rules.limited ? limit : text.size();
   // The key list ends at the earliest of LIMIT, OFFSET and FETCH, in whichever order they are
   // written.
   for (const char* word : {"offset", "fetch"}) end = std::min(end, findLastWord(text, word) == std::string::npos ? end : findLastWord(text, word));
   std::string list = text.substr(by + 2, end - by - 2);
   list.erase(std::remove(list.begin(), list.end(), ';'), list.end());
   rules.orderKeys.emplace();
   std::istringstream items(list);
   for (std::string item; std::getline(items, item, ',');) {
      item = trimmed(item);
      // The NULLS suffixes must come before the directions: "b desc nulls last" first becomes "b
      // desc" and then "b".
      for (const char* suffix : {" nulls first", " nulls last", " desc", " asc"})
         if (item.size() > std::strlen(suffix) && item.ends_with(suffix)) item = trimmed(item.substr(0, item.size() - std::strlen(suffix)));
      if (!item.empty() && std::all_of(item.begin(), item.end(), [](unsigned char c) { return std::isdigit(c); })) {
         // Positions in SQL count from 1 and keys from 0, so "order by 2" gives key 1.
         size_t position = std::stoul(item);
         if (position == 0 || position > columnNames.size()) error = "ORDER BY " + item + " names no output column";
         rules.orderKeys->push_back(position - 1);
         continue;
      }
      // A qualifier is dropped, so "t.a" looks for the output column a. The item is already in
      // lower case, hence the lowered names in the search; the first match wins.
      if (size_t dot = item.rfind('.'); dot != std::string::npos) item = item.substr(dot + 1);
      auto found = std::find_if(columnNames.begin(), columnNames.end(), [&](const std::string& name) { return lowered(name) == item; });
      if (found == columnNames.end()) {
         error = "ORDER BY " + item + " names no output column";
         continue;
      }
      rules.orderKeys->push_back(static_cast<size_t>(found - columnNames.begin()));
   }
   return rules;
}

}
