#pragma once

// What each key of a schema class holds, in the author's terms: the one
// text that the JSON Schema's descriptions and the editor's hover and
// completion show.

#include <string>
#include <vector>

#include "moxparser/moxparser.h"

namespace mox::check {

// "\"id\" in a node: a text", "\"dir\" in a stream: the stream's direction,
// one of ...".
std::string keyDescription(const SchemaInfo& owner, const FieldInfo& field);
// The part after the colon: "a text", "an array, each element a node", ...
std::string keyType(const SchemaInfo& owner, const FieldInfo& field);

// The author's term with its article ("a node"), or the class name.
std::string withArticle(const SchemaInfo& schema);

// The keys whose texts the library matches against a fixed vocabulary: a
// stream's direction ("dir") and its formats ("formats").
bool isStreamKey(const SchemaInfo& owner, const FieldInfo& field, const char* key);
std::vector<std::string> directionTexts();
std::vector<std::string> formatTexts();

// Whether a text keeps what the previous file of its kind gave it when a
// file leaves it out: outside array entries (inEntry), every text that the
// parse operations do not empty before binding.
bool carriesOver(const SchemaInfo& schema, const FieldInfo& field, bool inEntry);
// What stays in the member when the library binds nothing for its key:
// "name keeps what the previous file of this kind gave it (empty at first)",
// "width stays 0", ...
std::string staysAs(const SchemaInfo& schema, const FieldInfo& field, bool inEntry);

} // namespace mox::check
