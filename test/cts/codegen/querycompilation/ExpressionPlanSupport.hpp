// Test support for expressions in plans: the JSON of column references, constants, arithmetic, comparisons, AND, OR,
// COALESCE, CASE and result caches, and of a map of columns over a VALUES list of the nullable integers x and y and
// the nullable double z and the nullable text s.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norda::codegen::test {

inline std::string ref(const char* name) { return R"({"expression": "iuref", "iu": ")" + std::string(name) + R"("})"; }
inline std::string integer(std::optional<int64_t> value) {
   if (!value) return R"({"expression": "const", "value": {"type": ["Integer", "nullable"], "null": true}})";
   return R"({"expression": "const", "value": {"type": ["Integer", "nullable"], "value": )" + std::to_string(*value) + "}}";
}
// Plans hold doubles by their bits.
inline std::string floating(std::optional<double> value) {
   if (!value) return R"({"expression": "const", "value": {"type": ["Double", "nullable"], "null": true}})";
   return R"({"expression": "const", "value": {"type": ["Double", "nullable"], "value": )" + std::to_string(std::bit_cast<int64_t>(*value)) + "}}";
}
inline std::string varchar(const std::optional<std::string>& value) {
   if (!value) return R"({"expression": "const", "value": {"type": ["Varchar", "nullable"], "null": true}})";
   return R"({"expression": "const", "value": {"type": ["Varchar", "nullable"], "value": ")" + *value + R"("}})";
}
inline std::string binary(const char* function, const std::string& left, const std::string& right) {
   return R"({"expression": ")" + std::string(function) + R"(", "left": )" + left + R"(, "right": )" + right + "}";
}
inline std::string compare(const char* mode, const std::string& left, const std::string& right) {
   return R"({"expression": "comparison", "mode": ")" + std::string(mode) + R"(", "left": )" + left + R"(, "right": )" + right + "}";
}
inline std::string junction(const char* function, const std::string& first, const std::string& second) {
   return R"({"expression": ")" + std::string(function) + R"(", "arguments": [)" + first + ", " + second + "]}";
}
inline std::string concat(const std::string& first, const std::string& second) {
   return R"({"expression": "concat", "arguments": [)" + first + ", " + second + "]}";
}
inline std::string toText(const std::string& value) {
   return R"({"expression": "cast", "value": )" + value + R"(, "type": ["Varchar", "nullable"], "errorHandling": "trap"})";
}
inline std::string coalesce(const std::string& first, const std::string& second) {
   return R"({"expression": "coalesce", "value": [)" + first + ", " + second + "]}";
}
// A searched CASE of one WHEN; no ELSE when otherwise is empty.
inline std::string searched(const std::string& condition, const std::string& then, const std::string& otherwise) {
   return R"({"expression": "case", "cases": [{"case": )" + condition + R"(, "value": )" + then + "}]" +
          (otherwise.empty() ? "" : R"(, "else": )" + otherwise) + "}";
}
inline std::string simple(const std::string& operand, const std::string& when, const std::string& then, const std::string& otherwise) {
   return R"({"expression": "simplecase", "value": )" + operand + R"(, "cases": [{"cases": [)" + when + R"(], "value": )" + then + R"(}], "else": )" +
          otherwise + "}";
}
inline std::string cached(const std::string& input, int64_t cacheSize) {
   return R"({"expression": "cachingexpression", "input": )" + input + R"(, "cacheSize": )" + std::to_string(cacheSize) +
          R"(, "estimatedDistinctKeys": 10})";
}

struct XYZ {
   std::optional<int64_t> x;
   std::optional<int64_t> y;
   std::optional<double> z;
   std::optional<std::string> s = std::nullopt;
};

// A map of the columns (each {"iu": [...], "value": ...}) over the rows.
inline std::string mapOver(const std::vector<XYZ>& rows, const std::string& columns) {
   std::string list;
   for (const XYZ& row : rows)
      list += (list.empty() ? "[" : ", [") + integer(row.x) + ", " + integer(row.y) + ", " + floating(row.z) + ", " + varchar(row.s) + "]";
   return R"({"operator": "map", "input": {"operator": "tableconstruction", "output": [["x", ["Integer", "nullable"]], )"
          R"(["y", ["Integer", "nullable"]], ["z", ["Double", "nullable"]], ["s", ["Varchar", "nullable"]]], "values": [)" +
          list + R"(]}, "values": [)" + columns + "]}";
}
// One column of the map, of the type.
inline std::string column(const char* name, const char* type, const std::string& value) {
   return R"({"iu": [")" + std::string(name) + R"(", [")" + std::string(type) + R"(", "nullable"]], "value": )" + value + "}";
}

}
