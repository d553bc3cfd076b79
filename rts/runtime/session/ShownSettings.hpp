// What SHOW shows: the text of one session parameter or, behind "global.", of one server setting,
// and the rows SHOW ALL lists.
#pragma once

#include "rts/runtime/session/Session.hpp"

#include <string>
#include <vector>

namespace norda {

// The name without the "global." prefix when it has one and more after it (ASCII case ignored).
bool stripGlobalPrefix(const std::string& name, std::string& settingName);

// The text of the parameter of the name. A "global." name shows the server setting: 42602 for one
// the session may not see, 42501 for one that holds a secret. False for a session parameter that
// shows no value.
bool findShownSettingText(Session& session, const std::string& name, std::string& text);

// The name of SHOW's column for the parameter written as name: a parameter known under a PostgreSQL
// spelling (TimeZone, DateStyle) in that spelling, however the name was written; any other as written.
std::string shownColumnName(const std::string& name);

// Every listed parameter of the session, then every public server setting that holds no secret,
// named "global.<name>".
std::vector<ParameterListing> listShownSettings(Session& session);

}
