// COPY TO: the formats it writes, optimisation and unnesting of the output, estimates and the JSON form.
#include "cts/algebra/operator/ExternalFormatExport.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "cts/parser/ExternalFormatOptionsJSON.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/JSONNode.hpp"

#include <algorithm>

namespace norda::json {

// {"kind": "file", "fileName": ...} or {"kind": "stdout"}.
template <>
struct ValueIO<algebra::ExternalFormatExport::Target> {
   static void input(IO& io, algebra::ExternalFormatExport::Target& target) {
      // The type is checked before any field is read, so a string or number in place of the target
      // raises the reader's own message.
      if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
      std::string kind;
      // The discriminator comes first because it decides whether a file name must follow.
      io.field("kind", kind, Required);
      if (kind == "file") {
         // The file target is filled apart from the result: if "fileName" is missing and the read
         // throws, the target keeps its former value.
         algebra::ExternalFormatExport::FileTarget file;
         io.field("fileName", file.fileName, Required);
         target = std::move(file);
      } else if (kind == "stdout") {
         target = algebra::ExternalFormatExport::StdoutTarget{};
      } else {
         throwInvalidDiscriminator(kind);
      }
   }
   static void output(IO& io, const algebra::ExternalFormatExport::Target& target) {
      // Semantic analysis never builds an operator without a target, so writing one is a programming error.
      if (std::holds_alternative<std::monostate>(target)) throw std::bad_variant_access();
      // With the empty state ruled out above, whatever is not a file target is standard output. A
      // new alternative in Target would need its own case here and in input.
      bool file = std::holds_alternative<algebra::ExternalFormatExport::FileTarget>(target);
      auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
      std::string kind = file ? "file" : "stdout";
      io.field("kind", kind);
      if (file) io.field("fileName", std::get<algebra::ExternalFormatExport::FileTarget>(target).fileName);
      io.getWriter().endObject(state);
   }
};

}

namespace norda::algebra {

namespace {
// The initialiser runs for its side effect: it enters the factory with the plan reader during
// static initialisation. The factory makes only an empty operator, which read then fills.
const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::ExternalFormatExport,
                                [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<ExternalFormatExport>(reader); });
   return true;
}();
}

// One reference is made per IU in the order given, so position i in the output is also position i
// for nullMarked. An IU listed twice gives two outputs.
ExternalFormatExport::ExternalFormatExport(std::unique_ptr<Operator>&& input, const std::vector<const IU*>& outputIUs, Target&& target,
                                           const ExternalFormatOptions& options, std::vector<std::string>&& columnNames,
                                           std::vector<uint32_t>&& nullMarked)
   : UnaryOperator(std::move(input)), target(std::move(target)), options(options), columnNames(std::move(columnNames)),
     nullMarked(std::move(nullMarked)) {
   output.reserve(outputIUs.size());
   for (const IU* iu : outputIUs) output.push_back(std::make_unique<IURef>(iu));
}

// Starting with a nameless file target keeps the variant out of its empty state, which the JSON
// output refuses with an exception. The input stays null until read, so estimates and optimize
// must not be called before that.
ExternalFormatExport::ExternalFormatExport(PlanReader&) : UnaryOperator(nullptr), target(FileTarget{}) {}

ExternalFormatExport::~ExternalFormatExport() = default;

bool ExternalFormatExport::supportsFormat(ExternalFormat format) {
   switch (format) {
      case ExternalFormat::Csv:
      case ExternalFormat::NordaBinary:
      case ExternalFormat::Binary:
      case ExternalFormat::Text: return true;
      default: return false;
   }
}

// Either reason is enough: with nullMarked {2}, output 2 is framed as nullable though its type is
// not. A position past the last output throws std::out_of_range from at, even if nullMarked is
// empty.
bool ExternalFormatExport::isFramedAsNullable(size_t position) const {
   return output.at(position)->getType().isNullable() || std::find(nullMarked.begin(), nullMarked.end(), position) != nullMarked.end();
}

void ExternalFormatExport::enumerateExpressions(const ExpressionSlotCallback& callback) {
   // The row count is that of the input, since each output is evaluated per input row; this
   // operator's own estimate is a constant 1. It is computed only if the callback asks for it.
   for (auto& expression : output) callback(expression, [this] { return input->estimateOutputCardinality(); });
}

void ExternalFormatExport::unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) {
   // When resolveOuter reports success, neither the input nor the outputs are touched here.
   if (info.resolveOuter(slot)) return;
   {
      UnnestingInfo child(info);
      input->unnest(child, input);
   }
   // The outputs are re-pointed last, through the replacements of info and not of child, whose
   // scope has ended by now. Without this step they would keep referring to the outer IUs.
   for (auto& expression : output) updateIUsRecursively(expression.get(), info.getReplacements());
}

void ExternalFormatExport::optimize(OptimizerPass pass, std::unique_ptr<Operator>&, OptimizerContext&& context) {
   // The inlineable expressions are fetched and used before the input is optimized, because that
   // call gets the input's slot and may put another operator there.
   auto inlineable = input->getInlineableExpressions();
   for (auto& expression : output) expression->optimize(pass, expression, false, inlineable);
   // Duplicates matter to this operator: every input row is exported, so an input that dropped or
   // added copies would change the result.
   input->optimize(pass, input, OptimizerContext::forInput(std::move(context), *this, OptimizerContext::DuplicateMode::Sensitive));
}

// A negative value marks an estimate not yet made. The input's size plays no part, as its rows go
// to the target and not to a parent operator.
double ExternalFormatExport::estimateOutputCardinality() const {
   if (cardinality < 0) cardinality = 1.0;
   return cardinality;
}

void ExternalFormatExport::estimateCostBounds(double& lower, double& upper) const {
   // The input fills both bounds, then the lower one is overwritten: 50 and 200 from the input
   // become 1 and 200.
   input->estimateCostBounds(lower, upper);
   lower = 1.0;
}

// The operator produces no IUs, so the info stays empty. It is created on the first call and the
// same object is returned afterwards.
const FDInfo& ExternalFormatExport::getFDs() {
   if (!fds) fds = std::make_unique<FDInfo>();
   return *fds;
}

void ExternalFormatExport::read(json::IO& io) {
   if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
   io.field("input", input, json::Required);
   io.field("output", output, json::Required);
   io.field("target", target, json::Required);
   io.field("options", options, json::Required);
   // Positions are read as signed 64-bit numbers so that negative or too large ones are seen
   // before they are narrowed to 32 bits.
   std::vector<int64_t> marked;
   io.field("nullMarked", marked, json::Optional);
   nullMarked.clear();
   for (int64_t position : marked) {
      // The check needs the output list, which is why that is read earlier. With three outputs, 0
      // to 2 pass and 3 throws.
      if (position < 0 || static_cast<uint64_t>(position) >= output.size())
         throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "output position expected"));
      nullMarked.push_back(static_cast<uint32_t>(position));
   }
}

void ExternalFormatExport::write(json::IO& io) const {
   auto state = beginOperatorObject(io, *this);
   io.field("input", input);
   io.field("output", output);
   io.field("target", target);
   io.field("options", options);
   // The key is left out for an empty list, which matches its being optional in read.
   if (!nullMarked.empty()) {
      std::vector<int64_t> marked(nullMarked.begin(), nullMarked.end());
      io.field("nullMarked", marked);
   }
   endOperatorObject(io, *this, state);
}

}
