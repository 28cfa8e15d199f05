#pragma once

// The node catalogue: a list of processing nodes with their ports and a
// free-form private block.

#include "moxparser/json_helper.h"
#include "moxparser/records.h"

// A node's "priv" block: any JSON value, kept as a value tree.
class MOX_EXPORT NodePriv : public JsonHelper {
public:
  static constexpr bool kHoldsAnyValue = true;

  mox::parser_data_t data;

  ~NodePriv() override;
  // Writes the tree back as the JSON value it was bound from.
  void ToWrite(Writer& writer) override;
  // Binds value into *static_cast<mox::parser_data_t*>(dest), or into data
  // when dest is null.
  void ParseJson(const rapidjson::Value& value, void* dest) override;
};

class MOX_EXPORT Nodes : public JsonHelper {
public:
  std::string type;
  std::string id;
  std::string vendor;
  int node_major = 0;
  int node_minor = 0;
  int data_major = 0;
  int data_minor = 0;
  JsonArray<std::string> inputs;
  JsonArray<std::string> outputs;
  NodePriv priv;

  MOX_SCHEMA_CLASS(Nodes);
};

extern template class JsonArray<Nodes>;

class MOX_EXPORT NodesRoot : public JsonHelper {
public:
  std::string DataLicense;
  std::string DataCopyright;
  JsonArray<Nodes> nodes;

  MOX_SCHEMA_CLASS(NodesRoot);
};

namespace mox {
// Converts one bound node entry into the caller's record.
MOX_EXPORT node_info_t makeNodeInfo(const Nodes& entry);
} // namespace mox
