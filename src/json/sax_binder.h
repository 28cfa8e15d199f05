#pragma once

#include <string>

#include "moxparser/json_helper.h"

namespace mox::detail {

// Binds text to root by root's schema table straight from the JSON reader's
// events, without building a DOM: the same bound members, and the same log
// lines, as JsonHelper::FromJson(&root, text) followed by root's ParseJson.
// A text that is not valid JSON binds nothing: what the binding changed
// before the reader found the error is put back as it was.
void bindJsonText(JsonHelper& root, const SchemaInfo& schema, const std::string& text);

// The line FromJson logs for a text that is not valid JSON; both roads log
// through it.
void logLoadFailure(const JsonStatus& status);

} // namespace mox::detail
