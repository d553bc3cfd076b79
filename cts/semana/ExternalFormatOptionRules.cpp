// The option rules of the external formats: which format a statement means, the walk over its
// option list with the duplicate check, the rules of the delimited-text formats, and the formats
// whose only option is sanitize.
#include "cts/semana/ExternalFormatOptionRules.hpp"

#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ExternalFormatOptionsJSON.hpp"
#include "cts/parser/ParseTree.hpp"
#include "infra/util/EnumMapper.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

namespace norda {

namespace {

// Turns a statement's option list into a chosen format and a checked options record. The list is
// walked twice: determineFormat takes the nodes that choose a format, and walkFormatOptions passes
// the remaining named ones to a handler for that format. For csv and text,
// parseDelimitedTextOptions is that handler's owner and can check what needs no table; column
// names stay unresolved in a schema record. Once the columns are known, applyDelimitedTextSchema
// turns those names into per-column flags, so it has to run after parsing and on the same options.
constexpr const char* modulePath = "norda/cts/semana/ExternalFormatLogic";

// The arguments fill the placeholders {0}, {1} and so on in order. The noreturn mark matters to
// callers such as indexOf below, which ends in this call without returning a value.
template <typename... Args>
[[noreturn]] void throwOptionError(const char* message, const Args&... args) {
   throw RuntimeException(makeSqlstate("42601"), LocalizedString(modulePath, message, args...));
}

// Checks the node kind before a caller compares the variant with the CopyOption ones; a null entry
// or a node of another kind ends in throwInvalidAST.
const sqlparser::Node& optionNode(const sqlparser::Node* node) {
   if (!node || !node->is(astql::CopyOption::kind)) ASTHelper::throwInvalidAST();
   return *node;
}

// The name under which an option node is handled; empty for the nodes that only choose the format.
std::string optionName(const sqlparser::Node& option) {
   // Keyword options and generic ones share one set of names. A DELIMITER keyword node and a
   // generic option spelled "delimiter" both give "delimiter", so the duplicate check in
   // walkFormatOptions catches the pair.
   switch (option.variant()) {
      case astql::CopyOption::Oids: return "oids";
      case astql::CopyOption::Freeze: return "freeze";
      case astql::CopyOption::Delimiter: return "delimiter";
      case astql::CopyOption::Null: return "null";
      case astql::CopyOption::Header: return "header";
      case astql::CopyOption::Quote: return "quote";
      case astql::CopyOption::Escape: return "escape";
      case astql::CopyOption::ForceQuote: return "force_quote";
      case astql::CopyOption::ForceNotNull: return "force_not_null";
      case astql::CopyOption::ForceNull: return "force_null";
      case astql::CopyOption::Encoding: return "encoding";
      case astql::CopyOption::Sanitize: return "sanitize";
      case astql::CopyOption::Generic: {
         const sqlparser::Node* name = option.child(astql::CopyOption::name);
         if (!name) return {};
         std::string text = ASTHelper::getText(name);
         // An empty name makes walkFormatOptions skip the node, so "format" and "bulk" never reach
         // a format's handler and cannot be reported as unknown there.
         return text == "format" || text == "bulk" ? std::string() : text;
      }
      default: return {};
   }
}

// The one byte of a text option, else the message.
char singleByte(const sqlparser::Node* value, const char* message) {
   // The size counts bytes, not characters: "é" in UTF-8 has two bytes and is refused, as is an
   // empty string.
   std::string text = ASTHelper::getOptionString(value);
   if (text.size() != 1) throwOptionError(message);
   return text[0];
}

// The column names of a list option; `*` (a nameless option node) sets all.
void readColumnList(const sqlparser::Node* value, bool& all, std::vector<std::string>& names, bool allowStar) {
   // Where the star is not allowed, as for truncate, the same node falls through to the list check
   // and raises the "list expected" error.
   if (allowStar && value && value->is(astql::CopyOption::kind) && !value->child(astql::CopyOption::name)) {
      all = true;
      return;
   }
   if (!value || !value->is(astql::ListEntry::kind)) throwOptionError("invalid option argument; list expected");
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, value); iterator.entry; ASTHelper::listNext(iterator))
      names.push_back(ASTHelper::getText(ASTHelper::listValue(iterator)));
}

// Carries column names from parsing to applyDelimitedTextSchema, which recognises this type by
// dynamic_cast. For each force option either the flag is set or the list is filled, since
// readColumnList returns at a star and a repeated option is refused. Truncate has no flag because
// it accepts no star.
struct DelimitedTextSchemaOptions final : ExternalFormatSchemaOptions {
   bool forceNullAll = false;
   std::vector<std::string> forceNull;
   bool forceNotNullAll = false;
   std::vector<std::string> forceNotNull;
   std::vector<std::string> truncate;
};

const char* formatName(ExternalFormat kind) { return enumMapperOf(kind).nameOf(static_cast<int32_t>(kind)); }

}

// Defined out of line to give the class one home for its vtable. It is virtual because
// ParsedOptions destroys the derived record through a pointer to this base.
ExternalFormatSchemaOptions::~ExternalFormatSchemaOptions() = default;

ExternalFormat ExternalFormatLogic::determineFormat(const sqlparser::Node* options, const sqlparser::Node* binary, const std::string* path,
   bool restricted) {
   ExternalFormat result = ExternalFormat::Text;
   bool seen = false;
   // A second choice is an error even when it names the same format: the CSV keyword together with
   // format 'csv' raises 42601.
   auto choose = [&](ExternalFormat kind) {
      if (seen) throwOptionError("conflicting or redundant option 'format'");
      seen = true;
      result = kind;
   };
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, options); iterator.entry; ASTHelper::listNext(iterator)) {
      const sqlparser::Node& option = optionNode(ASTHelper::listValue(iterator));
      if (option.variant() == astql::CopyOption::Binary) {
         choose(ExternalFormat::Binary);
      } else if (option.variant() == astql::CopyOption::CSV) {
         choose(ExternalFormat::Csv);
      } else if (option.variant() == astql::CopyOption::Generic && option.child(astql::CopyOption::name) &&
                 ASTHelper::getText(option.child(astql::CopyOption::name)) == "format") {
         std::string value = ASTHelper::getOptionString(option.child(astql::CopyOption::value));
         static const std::map<std::string, ExternalFormat> byName = {{"csv", ExternalFormat::Csv}, {"rvx", ExternalFormat::RVX},
            {"text", ExternalFormat::Text}, {"json", ExternalFormat::Json}, {"binary", ExternalFormat::Binary},
            {"rcfile", ExternalFormat::RCFile}, {"parquet", ExternalFormat::Parquet}, {"apachearrow", ExternalFormat::ApacheArrow},
            {"nordabinary", ExternalFormat::NordaBinary}, {"sequencefile", ExternalFormat::Sequence}};
         auto found = byName.find(value);
         if (found == byName.end()) throwOptionError("format '{0}' not recognized", value);
         // These two gates are consulted as soon as the format is named, ahead of the duplicate
         // check in choose. The Arrow and Parquet gates are left to forFormat.
         if (found->second == ExternalFormat::RCFile) externalFormatRCFileFeature.ensureEnabled(LocalizedString());
         if (found->second == ExternalFormat::Sequence) externalFormatSequenceFileFeature.ensureEnabled(LocalizedString());
         choose(found->second);
      }
   }
   // Unlike a second entry in the list, the old-style marker may repeat the choice: with format
   // 'binary' it agrees, with format 'csv' it conflicts.
   if (binary) {
      if (seen && result != ExternalFormat::Binary) throwOptionError("conflicting or redundant option 'format'");
      result = ExternalFormat::Binary;
   } else if (!seen && path) {
      // The extension counts only when neither the list nor the marker chose a format. Just A to Z
      // are folded, independent of the locale, so "Data.JSON" becomes "data.json" and is read as
      // Json, while "data.csv" matches neither suffix and stays Text.
      std::string lower = *path;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
      auto endsWith = [&](std::string_view suffix) {
         // The length test comes first because the subtraction is unsigned: a one-character path
         // against ".json" would wrap around instead of giving -4.
         return lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
      };
      if (endsWith(".rvx")) result = ExternalFormat::RVX;
      else if (endsWith(".json")) result = ExternalFormat::Json;
   }
   // Runs last so that it judges the final result however it was reached: a path ending in ".rvx"
   // is refused here just like format 'rvx'. A kind not listed passes, so a new one that
   // restricted sessions may not use has to be added.
   if (restricted) {
      switch (result) {
         case ExternalFormat::ApacheArrow:
         case ExternalFormat::Parquet:
         case ExternalFormat::Binary:
         case ExternalFormat::RCFile:
         case ExternalFormat::Sequence:
         case ExternalFormat::RVX: throwOptionError("format not supported");
         default: break;
      }
   }
   return result;
}

void walkFormatOptions(ExternalFormat kind, const sqlparser::Node* options, const sqlparser::Node* legacyDelimiter,
   const std::function<bool(const std::string& name, const sqlparser::Node* value)>& handle) {
   // Holds the names seen in this one walk. The name is inserted before the handler runs, so a
   // repeated option is reported as redundant and its second value is never read.
   std::set<std::string> given;
   auto handleOne = [&](const std::string& name, const sqlparser::Node* value) {
      if (!given.insert(name).second) throwOptionError("conflicting or redundant option '{0}'", name);
      if (!handle(name, value)) throwOptionError("unknown option '{0}' for format '{1}'", name, formatName(kind));
   };
   // Going first, the old-style clause claims the name "delimiter"; a delimiter in the list is
   // then the one reported as redundant.
   if (legacyDelimiter) handleOne("delimiter", optionNode(legacyDelimiter).child(astql::CopyOption::value));
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, options); iterator.entry; ASTHelper::listNext(iterator)) {
      const sqlparser::Node& option = optionNode(ASTHelper::listValue(iterator));
      std::string name = optionName(option);
      if (!name.empty()) handleOne(name, option.child(astql::CopyOption::value));
   }
}

ExternalFormatLogic::ParsedOptions parseDelimitedTextOptions(ExternalFormat kind, const sqlparser::Node* options,
   const sqlparser::Node* legacyDelimiter) {
   // The handler below only records values; rules that relate options to each other wait until the
   // walk is over, so the outcome does not depend on the order in which options were written.
   const bool csv = kind == ExternalFormat::Csv;
   ExternalFormatLogic::ParsedOptions parsed;
   parsed.options.format = kind;
   CSVOptions text;
   if (csv) text.setCsvDefaults();
   auto schema = std::make_unique<DelimitedTextSchemaOptions>();
   // These flags record that an option was written, whatever its value. For text, "header false"
   // is therefore still refused, although it changes nothing in the record.
   bool delimiterGiven = false, quoteGiven = false, escapeGiven = false, headerGiven = false, forceNullGiven = false,
        forceNotNullGiven = false, singleColumn = false;
   walkFormatOptions(kind, options, legacyDelimiter, [&](const std::string& name, const sqlparser::Node* value) {
      if (name == "delimiter") {
         delimiterGiven = true;
         text.delimiter = singleByte(value, "delimiter must be a single one-byte character");
      } else if (name == "null") {
         text.null = ASTHelper::getOptionString(value);
      } else if (name == "quote") {
         quoteGiven = true;
         text.quote = singleByte(value, "quote must be a single one-byte character");
      } else if (name == "escape") {
         escapeGiven = true;
         text.escape = singleByte(value, "escape must be a single one-byte character");
      } else if (name == "header") {
         headerGiven = true;
         text.header = ASTHelper::getBooleanOption(value);
      } else if (name == "sanitize") {
         text.sanitize = ASTHelper::getBooleanOption(value);
      } else if (name == "truncate") {
         // A required output argument that stays false, because the star is not allowed here.
         bool all = false;
         readColumnList(value, all, schema->truncate, false);
      } else if (name == "force_null") {
         forceNullGiven = true;
         readColumnList(value, schema->forceNullAll, schema->forceNull, true);
      } else if (name == "force_not_null") {
         forceNotNullGiven = true;
         readColumnList(value, schema->forceNotNullAll, schema->forceNotNull, true);
      } else if (name == "single_column") {
         // single_column false leaves the delimiters as they are.
         singleColumn = ASTHelper::getBooleanOption(value);
         // Zero stands for "no such character", so a line is not split. A delimiter option later
         // in the list would overwrite the zero, but the combination check after the walk refuses
         // the pair in either order.
         if (singleColumn) text.delimiter = text.quote = text.escape = 0;
      } else {
         return false;
      }
      return true;
   });
   // As in PostgreSQL, the escape is the quote unless it is given: a doubled quote stands for one quote then.
   if (csv && quoteGiven && !escapeGiven) text.escape = text.quote;
   // A line break ends a line wherever it stands, so it can neither separate nor quote fields nor stand for NULL.
   auto breaksLines = [](char c) { return c == '\n' || c == '\r'; };
   // Tested on the final value. The zero set by single_column is no line break and passes.
   if (breaksLines(text.delimiter)) throwOptionError("delimiter cannot be newline or carriage return");
   // Limited to csv because a quote given for text is refused further down.
   if (csv && breaksLines(text.quote)) throwOptionError("quote cannot be newline or carriage return");
   if (std::any_of(text.null.begin(), text.null.end(), breaksLines)) throwOptionError("NULL string cannot contain a newline or carriage return");
   if (singleColumn && (delimiterGiven || escapeGiven || quoteGiven))
      throwOptionError("option 'single_column' cannot be combined with 'delimiter', 'escape' or 'quote'");
   // Skipped for single_column, where delimiter and quote are both zero and would wrongly count as
   // equal. Otherwise the final values are compared, defaults included, so giving just a delimiter
   // can clash with the default quote.
   if (csv && !singleColumn) {
      if (text.quote == text.delimiter) throwOptionError("delimiter and quote must be different");
      if (!text.null.empty() && text.null.find(text.quote) != std::string::npos)
         throwOptionError("quote must not appear in the NULL string");
   }
   // Text accepts delimiter, null, sanitize, truncate and single_column. The zero delimiter of
   // single_column passes the character test below, since a string_view made from a literal leaves
   // out the terminating zero.
   if (!csv) {
      if (quoteGiven) throwOptionError("quote available only in CSV mode");
      if (escapeGiven) throwOptionError("escape available only in CSV mode");
      if (headerGiven) throwOptionError("header available only in CSV mode");
      if (forceNotNullGiven) throwOptionError("force not null available only in CSV mode");
      if (forceNullGiven) throwOptionError("force null available only in CSV mode");
      if (text.delimiter == '\\') throwOptionError("delimiter cannot be ''");
      // A delimiter inside a value is written after a backslash; where the pair already means something else (\n a
      // line feed, \101 and \x41 an 'A', \. the end of the data) the value would not read back, so such delimiters
      // are refused, as PostgreSQL refuses them.
      if (std::string_view(".abcdefghijklmnopqrstuvwxyz0123456789").find(text.delimiter) != std::string_view::npos)
         throwOptionError("delimiter cannot be '{0}'", std::string(1, text.delimiter));
   }
   // Applies to both formats: with delimiter ',' the NULL string 'n,a' would be split into two
   // fields. Without a delimiter there is nothing to search for.
   if (!text.null.empty() && text.delimiter != 0 && text.null.find(text.delimiter) != std::string::npos)
      throwOptionError("delimiter must not appear in the NULL string");
   // Stores the CSVOptions alternative for text as well as csv; applyDelimitedTextSchema depends
   // on finding it there.
   parsed.options.formatOptions = std::move(text);
   parsed.schemaOptions = std::move(schema);
   return parsed;
}

void applyDelimitedTextSchema(const ExternalFormatSchemaOptions* schemaOptions, const std::vector<ExternalFormatColumn>& columns,
   ExternalFormatOptions& options) {
   // Throws std::bad_variant_access when the options hold another format's alternative.
   CSVOptions& text = std::get<CSVOptions>(options.formatOptions);
   // Comes before the early return so that each column has an entry even when no schema record was
   // passed, and before the indexing below, which relies on one entry per column in the same
   // order.
   text.columnOptions.resize(columns.size());
   // The cast gives null for a null pointer and for another format's record alike; both leave the
   // column flags as they are.
   const auto* schema = dynamic_cast<const DelimitedTextSchemaOptions*>(schemaOptions);
   if (!schema) return;
   // Names are compared exactly, and the first match wins if two columns share a name. An unknown
   // name raises 42601, so the returned index is in range for both columns and columnOptions.
   auto indexOf = [&](const std::string& name) {
      for (size_t i = 0; i < columns.size(); ++i)
         if (columns[i].name == name) return i;
      throwOptionError("unknown column '{0}'", name);
   };
   if (schema->forceNullAll)
      for (CSVColumnOptions& column : text.columnOptions) column.forceNull = true;
   for (const std::string& name : schema->forceNull) text.columnOptions[indexOf(name)].forceNull = true;
   if (schema->forceNotNullAll)
      for (CSVColumnOptions& column : text.columnOptions) column.forceNotNull = true;
   for (const std::string& name : schema->forceNotNull) text.columnOptions[indexOf(name)].forceNotNull = true;
   for (const std::string& name : schema->truncate) {
      size_t index = indexOf(name);
      // This check has to wait for the schema, because the option list gives names without types.
      // Naming an integer column, for example, raises 42601.
      TypeTag tag = columns[index].type.getTag();
      if (tag != TypeTag::Char && tag != TypeTag::Varchar && tag != TypeTag::Clob)
         throwOptionError("truncate option only allowed for char and varchar columns");
      text.columnOptions[index].truncate = true;
   }
}

// The result follows the handler contract of walkFormatOptions: false there becomes the "unknown
// option" error. The flag is untouched for other names, so the caller's default survives when
// sanitize is not given.
bool readSanitizeOption(const std::string& name, const sqlparser::Node* value, bool& sanitize) {
   if (name != "sanitize") return false;
   sanitize = ASTHelper::getBooleanOption(value);
   return true;
}

}
