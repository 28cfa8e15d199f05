#pragma once

// A pipeline: its nodes, the links between their ports and its root nodes.

#include "moxparser/nodes.h"

class MOX_EXPORT DirectionAttr : public JsonHelper {
public:
  std::string name; // the node's name
  std::string port; // the port's name

  MOX_SCHEMA_CLASS(DirectionAttr);
};

class MOX_EXPORT Linkage : public JsonHelper {
public:
  DirectionAttr from;
  DirectionAttr to;

  MOX_SCHEMA_CLASS(Linkage);
};

extern template class JsonArray<Linkage>;

class MOX_EXPORT Pipelie : public JsonHelper {
public:
  std::string DataLicense;
  std::string DataCopyright;
  std::string name;
  std::string stream;
  JsonArray<Nodes> nodes;
  JsonArray<Linkage> linkages;
  JsonArray<std::string> rootNodes;

  MOX_SCHEMA_CLASS(Pipelie);
};
