// Reading and interpreting the WITH options of table statements.
#include "cts/compiler/TableOptions.hpp"

#include "cts/compiler/DdlSettings.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace norda {

namespace {

// Reads the WITH list of a table statement in two steps. The first turns the list into a map from
// option name to text, following type nodes down to the bare word inside them. The second starts
// from the default options and lets each known key that was given replace one of them. Values stay
// plain text in between, so a malformed list fails in the first step and a meaningless value in
// the second.
constexpr const char* modulePath = "cts/compiler/Compiler";

[[noreturn]] void fail(Sqlstate state, LocalizedString&& message) {
   throw RuntimeException(state, std::move(message));
}

// Whether a type node stands for the bare word inside it.
bool passesThrough(const sqlparser::Node& type) {
   // A type with a modifier, as in numeric(10), is more than a bare word. Passing it through would
   // silently drop the modifier from the option's text, so such a node is refused.
   auto empty = [&](uint32_t field) { return !type.child(field); };
   switch (type.variant()) {
      case astql::Type::BigInt:
      case astql::Type::Bool:
      case astql::Type::Constant:
      case astql::Type::Integer:
      case astql::Type::Normal:
      case astql::Type::Real:
      case astql::Type::SmallInt: return true;
      case astql::Type::Bit:
      case astql::Type::Float:
      case astql::Type::Numeric: return empty(astql::Type::modifier);
      case astql::Type::Generic: return empty(astql::Type::modifier) && empty(astql::Type::attributes);
      case astql::Type::Interval:
      case astql::Type::Time:
      case astql::Type::Timestamp: return empty(astql::Type::modifier) && empty(astql::Type::extra);
      default: return false;
   }
}

// Whether the text reads as a partition count: after white space and one sign, the leading digits (what follows
// them is ignored) must give a number from 1 to the largest 32-bit count; a longer number is refused, not wrapped.
bool isPartitionCount(const std::string& text) {
   size_t at = 0;
   while (at < text.size() && (text[at] == ' ' || (text[at] >= 9 && text[at] <= 13))) ++at;
   // The sign is remembered before it is skipped: -4 still reads the digit 4 and is refused only
   // at the end.
   bool negative = at < text.size() && text[at] == '-';
   if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
   int64_t value = 0;
   // The bound is tested after every digit, so value is at most 2147483647 before the next
   // multiplication and the 64-bit product cannot overflow. The text +16x gives 16 and stops at
   // the x, while 2147483648 is refused at its last digit.
   for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      value = value * 10 + (text[at] - '0');
      if (value > std::numeric_limits<int32_t>::max()) return false;
   }
   // Text without leading digits leaves value at 0 and fails the lower bound, as a written 0 does.
   return !negative && value >= 1;
}

// The text of a boolean option: t, true, y, yes, on, 1 or f, false, n, no, off, 0 in any case,
// around white space; 22P02 otherwise.
bool readBoolean(const std::string& text) {
   auto isSpace = [](char c) { return c == ' ' || (c >= 9 && c <= 13); };
   size_t begin = 0, end = text.size();
   while (begin < end && isSpace(text[begin])) ++begin;
   while (end > begin && isSpace(text[end - 1])) --end;
   // Only the outer white space goes, so " On " becomes "On" and then "on", while "o n" matches
   // nothing. Text of white space alone gives an empty word, which is in neither list.
   std::string word = text.substr(begin, end - begin);
   // tolower is undefined for negative values other than EOF, hence the unsigned char parameter
   // for bytes above 127.
   std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
   for (const char* yes : {"t", "true", "y", "yes", "on", "1"})
      if (word == yes) return true;
   for (const char* no : {"f", "false", "n", "no", "off", "0"})
      if (word == no) return false;
   // The error gets the text as it was given, not the trimmed and lowered word. The call throws,
   // so no return follows.
   RuntimeException::throwInvalidInputStringWithExcerpt(text.data(), text.data() + text.size(), text.data(),
      text.data() + text.size());
}

}

std::string getOptionArgument(const sqlparser::Node& value) {
   const sqlparser::Node* node = &value;
   // Each pass goes one type node deeper until a token is left. A node that is neither a token nor
   // a type ends in the error.
   while (node && !node->isToken()) {
      if (!node->is(astql::Type::kind) || !passesThrough(*node))
         fail(makeSqlstate("42601"), LocalizedString(modulePath, "invalid option argument"));
      node = node->child(astql::Type::type);
   }
   // Reached when a type node that passes through has no inner type, which means a malformed tree
   // rather than a wrong option.
   if (!node) ASTHelper::throwInvalidAST();
   return ASTHelper::getLiteralText(node);
}

OptionMap readOptionList(const sqlparser::Node* list) {
   storageOptionsFeature.ensureEnabled(LocalizedString());
   OptionMap options;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, list); iterator.entry; ASTHelper::listNext(iterator)) {
      const sqlparser::Node* item = ASTHelper::listValue(iterator);
      if (!item || !item->is(astql::Definition::kind)) ASTHelper::throwInvalidAST();
      std::string key = ASTHelper::getText(item->child(astql::Definition::name));
      if (const sqlparser::Node* second = item->child(astql::Definition::name2)) key += "." + ASTHelper::getText(second);
      const sqlparser::Node* arg = item->child(astql::Definition::arg);
      // A name without a value gets an empty text, and the later step judges it: for countnulls it
      // is no boolean and for partitioncount no number, so both fail there.
      std::string text = arg ? getOptionArgument(*arg) : std::string();
      // emplace keeps the first value and reports a repeat through second. The key is copied
      // rather than moved because the message still needs it.
      if (!options.emplace(key, std::move(text)).second)
         fail(makeSqlstate("42601"), LocalizedString(modulePath, "option '{0}' specified multiple times", key));
   }
   return options;
}

RelationOptions defaultRelationOptions() {
   RelationOptions options;
   options.layout = defaultRelationLayout.get();
   options.trackNullCounts = defaultNullTracking.get();
   return options;
}

RelationOptions interpretRelationOptions(const OptionMap& options, const std::vector<Column>& columns,
   const std::vector<uint32_t>& primaryKey) {
   // The map has no order of its own, so the fixed sequence of lookups below decides which error
   // appears when several options are wrong.
   RelationOptions result = defaultRelationOptions();
   // Null means that the option was not given and the default stays.
   auto option = [&](const char* key) -> const std::string* {
      auto found = options.find(key);
      return found == options.end() ? nullptr : &found->second;
   };
   if (const std::string* layout = option("layout")) {
      // The setting's own interpreter reads the name, so the option accepts the same layouts as
      // default_relation_layout. A message in the result means that the name was not understood.
      SettingInterpretationResult<RelationType> interpreted = defaultRelationLayout.getInterpreter().interpret(layout->c_str());
      if (interpreted.message) fail(makeSqlstate("42P16"), LocalizedString(modulePath, "unknown layout type '{0}'", *layout));
      result.layout = interpreted.value;
      if (result.layout == RelationType::ColumnDynamic) layoutColumnDynamicFeature.ensureEnabled(LocalizedString());
   }
   if (const std::string* indexType = option("keyindextype")) result.indexType = Schema::getIndexTypeByName(*indexType);
   if (const std::string* key = option("partitionkey")) {
      tablePartitionedFeature.ensureEnabled(LocalizedString());
      auto column = std::find_if(columns.begin(), columns.end(), [&](const Column& c) { return c.name == *key; });
      if (column == columns.end()) fail(makeSqlstate("42703"), LocalizedString(modulePath, "unknown attribute '{0}'", *key));
      // The position is the column number that primaryKey also uses: for columns a, b and c the
      // key b gives 1.
      auto position = static_cast<uint32_t>(column - columns.begin());
      // Without a primary key any column may partition the table. With the primary key {0, 1}, a
      // partition key at position 2 is refused.
      if (!primaryKey.empty() && std::find(primaryKey.begin(), primaryKey.end(), position) == primaryKey.end())
         fail(makeSqlstate("42703"), LocalizedString(modulePath, "the partition key must be part of the primary key"));
      // Rows are placed by the hash of the key's bytes: under a collation that finds other bytes equal, two keys
      // that are one would land in two partitions, and a key constraint would not see the pair.
      if (!column->collate.empty() && !CollateInfo::isByteWise(column->collate))
         fail(makeSqlstate("0A000"), LocalizedString(modulePath,
            "the partition key column \"{0}\" cannot have the collation \"{1}\": a partition key compares bytes",
            column->name, column->collate));
      result.partitionKey = static_cast<int32_t>(position);
   }
   if (const std::string* count = option("partitioncount")) {
      tablePartitionedFeature.ensureEnabled(LocalizedString());
      if (!isPartitionCount(*count)) fail(makeSqlstate("42P16"), LocalizedString(modulePath, "invalid partition count"));
   }
   if (const std::string* constraints = option("constraints")) {
      // The bytes must match exactly; unlike the boolean option, case and surrounding white space
      // are not forgiven.
      if (*constraints != "assumed") fail(makeSqlstate("42P16"), LocalizedString(modulePath, "unknown constraint option '{0}'", *constraints));
      result.constraintsAssumed = true;
   }
   if (const std::string* countNulls = option("countnulls")) result.trackNullCounts = readBoolean(*countNulls);
   return result;
}

}
