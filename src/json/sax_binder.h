#pragma once

#include <string>
#include <vector>

#include "moxparser/json_helper.h"

namespace mox::detail {

// The entries of a document's previous file, kept for the next binding to
// reuse: an entry bound again keeps the storage of its texts and value trees
// instead of being freed and allocated anew. Taken from every array that the
// root reaches through objects, which is every array a parse operation
// empties before binding; what the new file does not reuse is freed with
// this object.
class ReusableEntries {
public:
  ReusableEntries(JsonHelper& root, const SchemaInfo& schema) { take(root, schema); }
  ~ReusableEntries();
  ReusableEntries(const ReusableEntries&) = delete;
  ReusableEntries& operator=(const ReusableEntries&) = delete;

  // The spares of this array, or null.
  void* sparesOf(const JsonHelper* array) const;

private:
  struct Spares {
    const JsonHelper* array;
    const ArrayOps* ops;
    void* list;
  };
  void take(JsonHelper& object, const SchemaInfo& schema);
  std::vector<Spares> spares_;
};

// Binds text to root by root's schema table straight from the JSON reader's
// events, without building a DOM: the same bound members, and the same log
// lines, as JsonHelper::FromJson(&root, text) followed by root's ParseJson.
// A text that is not valid JSON binds nothing: what the binding changed
// before the reader found the error is put back as it was. The text may be
// parsed in place, and is the same again when this returns.
void bindJsonText(JsonHelper& root, const SchemaInfo& schema, std::string& text,
                  const ReusableEntries* reusable = nullptr);

// The line FromJson logs for a text that is not valid JSON; both roads log
// through it.
void logLoadFailure(const JsonStatus& status);

} // namespace mox::detail
