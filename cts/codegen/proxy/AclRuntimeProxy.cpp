// The start-up binding of the aclitem run time's proxies.
#include "cts/codegen/proxy/AclRuntimeProxy.hpp"

namespace norda::codegen::proxy {

namespace {

using P = AclRuntime;
// Building this one object hands the bindings of the proxies in AclRuntime to
// RuntimeFunctionUnitBinding. Nothing here refers to it afterwards, so its construction is the
// whole effect, and a proxy added to the header takes part only once it is listed here too.
const RuntimeFunctionUnitBinding startupBinding{
   &P::CinputAclItem::binding,          &P::CinputAclItemMask::binding,        &P::CinputAclItemKnownSafe::binding,
   &P::CinputAclItemRaw::binding,       &P::CoutputAclItem::binding,           &P::CinputBinaryAclItem::binding,
   &P::CinputBinaryAclItemRaw::binding, &P::CoutputBinaryAclItem::binding,     &P::CinputPGBinaryAclItem::binding,
   &P::CinputPGBinaryAclItemRaw::binding, &P::CoutputPGBinaryAclItem::binding, &P::CinputHiveBinaryAclItem::binding,
   &P::CinputHiveBinaryAclItemRaw::binding, &P::CoutputHiveBinaryAclItem::binding, &P::CcompareAclItem::binding};

}

}
