#pragma once

// Each file kind with its name, its description and the table of its root
// document, whose keys are the file's top-level keys.

#include "moxparser/check.h"
#include "moxparser/moxparser.h"

namespace mox::check {

struct KindInfo {
  Kind kind;
  const char* name;
  const char* description;
  const SchemaInfo& (*schema)();
};

inline const KindInfo kKinds[] = {
    {Kind::Nodes, "nodes", "node catalogue", &NodesRoot::schema},
    {Kind::Pipeline, "pipeline", "pipeline", &Pipelie::schema},
    {Kind::Session, "session", "session", &sessionroot::schema},
    {Kind::Plugin, "plugin", "plugin", &pluginRoot::schema},
    {Kind::Target, "target", "target", &Target::schema},
    {Kind::Propctrl, "propctrl", "property-control file", &Priorityroot::schema},
};

const KindInfo& kindInfo(Kind kind);

} // namespace mox::check
