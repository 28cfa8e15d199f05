#pragma once

namespace mox::detail {

// Sends the parse operations back to the DOM road (JsonHelper::FromJson and
// the documents' ParseJson) instead of binding from the reader. For the
// differential fuzzer, which binds every input both ways and compares; not
// part of the library's interface.
void bindThroughDom(bool on);

} // namespace mox::detail
