// The entry points through which the host drives the plug-in.
#include "plugins/urbanform/PluginReferences.h"
#include "plugins/urbanform/QLXCityJSONReader.h"
#include "plugins/urbanform/QLXCityJSONWriter.h"

#include <clocale>
#include <exception>

using namespace qlx::v1_1;

namespace {

constexpr const char* apiVersionText = "4.0 20220317";

/// Makes a reader or writer, then stores the references of its kind. Nothing may leave an entry point:
/// an object that cannot be made (no session yet) is a failure with its reason logged.
template <typename Made, typename Interface, typename StoreReferences>
HostStatus create(HostLog* log, Interface** made, const char* typeName, const char* keyword, StoreReferences&& store) {
   *made = nullptr;
   // The caller's pointer is already null here, so a failed construction leaves it null rather
   // than dangling. A null type name or keyword is handed on as empty text.
   try {
      *made = new Made(typeName ? typeName : "", keyword ? keyword : "");
   } catch (const std::exception& error) {
      if (log) log->logMessage(severityError, error.what());
      return statusFailure;
   }
   // Runs only once the object exists, so a failed creation leaves the references stored by an
   // earlier one untouched.
   store();
   return statusSuccess;
}

}  // namespace

namespace urbanform {

PluginReferences& pluginReferences() {
   // Built on the first call and shared by every caller afterwards, so entry points and other code
   // see the same references.
   static PluginReferences references;
   return references;
}

}  // namespace urbanform

const char* QLXPluginCapabilities::setLocale(std::int32_t category, const char* name) const {
   // A refused name yields null and leaves the locale unchanged; the second call, with a null
   // name, only queries the current one.
   if (const char* result = std::setlocale(category, name)) return result;
   return std::setlocale(category, nullptr);
}

MsgNum::MsgNum() : number(0) {}
MsgNum::MsgNum(std::uint32_t number) : number(number) {}
MsgNum& MsgNum::operator=(const MsgNum& other) {
   number = other.number;
   return *this;
}
MsgNum& MsgNum::operator=(MsgNum&& other) {
   number = other.number;
   return *this;
}
// Zero is the good number, so a default-constructed value is good.
bool MsgNum::good() const { return number == 0; }
bool MsgNum::bad() const { return number != 0; }
std::uint32_t MsgNum::value() const { return number; }
std::uint64_t MsgNum::hash() const { return number; }

extern "C" {

HostStatus QLX_initialize() { return statusSuccess; }

const char* QLX_apiVersion() { return apiVersionText; }

QLXPluginCapabilities* QLX_getPluginCapabilities() {
   // The object lives until the process ends and stays the plug-in's; repeated calls answer the
   // same address.
   static QLXPluginCapabilities capabilities(apiVersionText);
   return &capabilities;
}

void QLX_acceptSession(HostSession* session) { urbanform::pluginReferences().session = session; }

HostStatus QLX_createReader(HostLog* log, HostKeywordSource* keywords, void* hostValue, IReader** reader,
   const char* typeName, const char* keyword) {
   urbanform::PluginReferences& references = urbanform::pluginReferences();
   // The lambda may capture by reference because create calls it before returning. There is one
   // set of reader references, so a second reader replaces those of the first.
   return create<urbanform::QLXCityJSONReader>(log, reader, typeName, keyword, [&] {
      references.readerLog = log;
      references.readerKeywords = keywords;
      references.readerHostValue = hostValue;
   });
}

HostStatus QLX_createWriter(HostLog* log, HostKeywordSource* keywords, void* hostValue, IWriter** writer,
   const char* typeName, const char* keyword) {
   urbanform::PluginReferences& references = urbanform::pluginReferences();
   return create<urbanform::QLXCityJSONWriter>(log, writer, typeName, keyword, [&] {
      references.writerLog = log;
      references.writerKeywords = keywords;
      references.writerHostValue = hostValue;
   });
}

HostStatus QLX_destroyReader(IReader** reader) {
   // Deletes through the interface's virtual destructor. The outer pointer must be valid, while a
   // null inner one is harmless, so destroying twice through the same variable does nothing more.
   delete *reader;
   *reader = nullptr;
   return statusSuccess;
}

HostStatus QLX_destroyWriter(IWriter** writer) {
   delete *writer;
   *writer = nullptr;
   return statusSuccess;
}
}
