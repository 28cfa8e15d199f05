#pragma once

// What the author of a configuration file calls an object of each schema
// class: "a plugin case", "a stream", "a link". Messages and schema
// descriptions speak of the file in these terms, never of class names.

#include "moxparser/moxparser.h"

namespace mox::check {

struct AuthorTerm {
  const SchemaInfo& (*schema)();
  const char* term; // with its article
};

inline const AuthorTerm kAuthorTerms[] = {
    {&NodesRoot::schema, "a node catalogue"},
    {&Nodes::schema, "a node"},
    {&Pipelie::schema, "a pipeline"},
    {&Linkage::schema, "a link"},
    {&DirectionAttr::schema, "a link end"},
    {&sessionroot::schema, "a session file"},
    {&session::schema, "a session"},
    {&usecase::schema, "a session's use case"},
    {&stream_list::schema, "a stream"},
    {&pluginRoot::schema, "a plugin file"},
    {&Plugin::schema, "a plugin"},
    {&Usecase::schema, "a plugin's use case"},
    {&Plugin_list::schema, "a plugin case"},
    {&Target::schema, "a target"},
    {&UseCase::schema, "a target's use case"},
    {&TargetList::schema, "a target entry"},
    {&Priorityroot::schema, "a property-control file"},
    {&priority::schema, "a property-control block"},
    {&arithmetic::schema, "the algorithm section"},
    {&support_list::schema, "an algorithm entry"},
    {&nodes::schema, "the node-bypass section"},
    {&bypass_list::schema, "a node-bypass entry"},
    {&loglevel::schema, "the log-level section"},
    {&log_list::schema, "a log entry"},
    {&moxlog_list::schema, "a framework log entry"},
    {&performance::schema, "the performance section"},
    {&test_list::schema, "a performance mode entry"},
};

// The author's term for objects of the class schema describes, or null for a
// class that has none.
inline const char* authorTerm(const SchemaInfo& schema) {
  for (const AuthorTerm& entry : kAuthorTerms)
    if (&entry.schema() == &schema)
      return entry.term;
  return nullptr;
}

} // namespace mox::check
