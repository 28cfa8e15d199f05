#pragma once

// The reader road: a document bound straight from the JSON reader's events,
// without building a DOM. Its units:
//   sax_binder.cpp      the reader's handler: nesting, skipping, in-place
//                       texts; hands each event to one of the binders below
//   schema_binder.h     schema objects and arrays, by their tables
//   tree_binder.h       value trees ("priv"), with their own reuse
//   binding_reuse.h     rollback of a failed parse, and the storage reused
//   binding_rules.h     what each kind of member binds (shared with the DOM
//                       road and the checker)
//   json_reader.h       the reader's flags and the nesting guard (shared)
//
// Words the units use:
//   entry     an element of an array of texts or of schema objects
//   spares    the entries of the previous file's arrays, taken out before
//             the parse (ReusableEntries) for new entries to reuse as they are
//   stale     a member of a reused entry (a value tree, a list of texts) kept
//             as the previous file left it, to be bound over in place; what
//             the new file does not bind over is emptied when the entry ends
//   over previous (soft start)
//             binding a tree's object or array over the previous file's in
//             place: members and elements found where they were are reused
//   mark      what a previous member of such an object carries until it is
//             bound over (a NaN of our own bit pattern); still marked at the
//             end, it was not in the new file and is dropped
//   pool      map nodes of trees taken apart, for new members to take
//   scratch   the elements of a fresh tree array until the array ends
//   skip      a value that binds nothing, passed over with all it holds
//   rollback  what a failed parse puts back as it was

#include <string>

#include "moxparser/json_helper.h"
#include "json/binding_buffers.h"
#include "json/binding_reuse.h"

namespace mox::detail {

struct EntrySink; // schema_binder.h

// Binds text to root by root's schema table straight from the JSON reader's
// events: the same bound members, and the same log lines, as
// JsonHelper::FromJson(&root, text) followed by root's ParseJson. Entries of
// arrays reuse reusable's spares when given, and free those of an array
// once reusing them no longer pays. A text that is not valid JSON
// binds nothing: what the binding changed before the reader found the error
// is put back as it was. The text may be parsed in place, and is the same
// again when this returns. The binding works in buffers (empty; empty again
// when this returns); the second form borrows the thread's. sink (or null)
// is told of its array's entries as they are bound. Returns whether the
// text was JSON (false: nothing bound, and what sink was told is void).
bool bindJsonText(JsonHelper& root, const SchemaInfo& schema, std::string& text,
                  BindingBuffers& buffers, ReusableEntries* reusable = nullptr,
                  const EntrySink* sink = nullptr);
void bindJsonText(JsonHelper& root, const SchemaInfo& schema, std::string& text);

// The line FromJson logs for a text that is not valid JSON; both roads log
// through it.
void logLoadFailure(const JsonStatus& status);

} // namespace mox::detail
