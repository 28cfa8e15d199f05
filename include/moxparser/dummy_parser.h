#pragma once

// The parser: one operation per file kind, each filling a record that the
// caller owns. Every operation returns 0 once it has run; a bad file is
// reported in the log only.

#include <string>
#include <vector>

#include "moxparser/export.h"
#include "moxparser/nodes.h"
#include "moxparser/pipeline.h"
#include "moxparser/plugin.h"
#include "moxparser/propctrl.h"
#include "moxparser/records.h"
#include "moxparser/session.h"
#include "moxparser/target.h"

namespace mox {

class MOX_EXPORT DummyParser {
public:
  DummyParser();
  virtual ~DummyParser();

  virtual int parseDefaultNodesFromFile(const std::string& path,
                                        std::vector<node_info_t>& nodeList);
  virtual int parsePipelineFromFile(const std::string& path, pipeline_info_t& info);
  virtual int parseSessionFromFile(const std::string& path, session_info_t& info);
  // Applies the file's node bypass and log settings as system properties;
  // info is left as passed.
  virtual int parsePriorityFromFile(const std::string& path, priority_info_t& info);
  virtual int parsePluginFromFile(const std::string& path, plugin_info_t& info);
  virtual int parseTargetFromFile(const std::string& path, target_info_t& info);

  // The text of the file loaded last, and the bound document of each kind.
  // Each document keeps what its last file gave until the next parse of the
  // same kind.
  std::string jsonString;
  NodesRoot nodesDoc;
  sessionroot sessionDoc;
  Pipelie pipelineDoc;
  pluginRoot pluginDoc;
  Target targetDoc;
  Priorityroot priorityDoc;
};

} // namespace mox

// Reads a whole file; an empty text (and a log line) when it cannot be read.
namespace mox {
MOX_EXPORT std::string readfile(const char* path);
} // namespace mox
