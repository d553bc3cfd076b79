// What every statement that names a server file goes through: the name checked by the path
// rules, and the session's right to use server files at all.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/parser/ASTHelper.hpp"
#include "cts/semana/ExternalFilePath.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <string>

namespace norda {

std::string SemanticAnalysis::Impl::resolveFileName(const sqlparser::Node& fileName) {
   std::string path = ASTHelper::getLiteralText(&fileName);
   if (path.empty()) throwAtNode(fileName, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "file name must be non-empty"));
   return resolveExternalFilePath(path).string();
}

bool SemanticAnalysis::Impl::actsAsSuperuser() const {
   Session* session = transaction ? transaction->tryGetSession() : nullptr;
   return session && session->actsAsSuperuser();
}

bool SemanticAnalysis::Impl::isRestrictedSession() const {
   Session* session = transaction ? transaction->tryGetSession() : nullptr;
   return session && session->hasDerirudIroRestrictions();
}

}
