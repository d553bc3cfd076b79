// Text forms of result values through their types' text output, collected per worker.
#include "cts/codegen/querycompilation/DebugStringStream.hpp"

#include "cts/codegen/types/TypeLogic.hpp"
#include "infra/util/RuntimeException.hpp"

#include <iostream>

namespace norda {

namespace {

// The output writer: appends to the std::string given as context.
char* appendOutput(StringAllocator*, void* context, char* destination, const char* bytes, uint64_t count) {
   auto& text = *static_cast<std::string*>(context);
   if (!destination && !bytes) return text.data() + text.size();
   text.append(bytes, count);
   return destination + count;
}

void appendValue(const Type& type, uint64_t word, std::string& text) {
   OutputFunction output = codegen::TypeLogic::get(type.getTag()).getOutput(codegen::TypeLogic::OutputFormat::Text);
   if (!output)
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString("norda/cts/codegen/querycompilation/DebugStringStream",
                                                                    "Values of this type have no text form yet."));
   output(nullptr, &appendOutput, &text, type, word);
}

}

DebugStringStream* DebugStringStream::create() { return new DebugStringStream(); }

void DebugStringStream::destroy(DebugStringStream* stream) noexcept { delete stream; }

void DebugStringStream::print(DebugStringStream* stream) {
   std::cerr << stream->text << std::flush;
   stream->text.clear();
}

void DebugStringStream::printWord(DebugStringStream* stream, const Type* type, uint64_t word) { appendValue(*type, word, stream->text); }

void DebugStringStream::printWide(DebugStringStream* stream, const Type* type, data128_t value) {
   appendValue(*type, reinterpret_cast<uint64_t>(&value), stream->text);
}

void DebugStringStream::printNull(DebugStringStream* stream) { stream->text += "NULL"; }

void DebugStringStream::printSpace(DebugStringStream* stream) { stream->text += ' '; }

void DebugStringStream::printNewline(DebugStringStream* stream) { stream->text += '\n'; }

void DebugStringStream::printLine(RuntimeString text) { std::cerr << std::string_view(text.data(), text.length()) << std::endl; }

}
