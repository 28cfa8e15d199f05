/*
 * Models a property-control file as a tree of schema objects, from Priorityroot through priority
 * down to four sections. Each section holds one or two arrays, and every array entry carries an
 * enable integer. Binding fills this tree from the JSON value, and writing turns it back into
 * JSON.
 */
#pragma once

// The property-control document: node and scene bypass, log levels, and the
// sections that are bound and written back only.

#include "moxparser/json_helper.h"

class MOX_EXPORT support_list : public JsonHelper {
public:
  std::string type;
  int enable = 0;
  std::string vendor;

  MOX_SCHEMA_CLASS(support_list);
};

extern template class JsonArray<support_list>;

class MOX_EXPORT arithmetic : public JsonHelper {
public:
  JsonArray<::support_list> support_list_;

  MOX_SCHEMA_CLASS(arithmetic);
};

class MOX_EXPORT bypass_list : public JsonHelper {
public:
  // A scene or switch name, or else a node name, which the check across files looks up in the node
  // catalogue.
  std::string type;
  std::string port;
  // At 0 that check skips the entry.
  int enable = 0;

  MOX_SCHEMA_CLASS(bypass_list);
};

extern template class JsonArray<bypass_list>;

class MOX_EXPORT nodes : public JsonHelper {
public:
  JsonArray<::bypass_list> bypass_list_;

  MOX_SCHEMA_CLASS(nodes);
};

// Apart from enable, the fields follow the parameter order of IPriority::Priority_log. Its first
// six parameters are all strings, so a swapped pair would still compile.
class MOX_EXPORT log_list : public JsonHelper {
public:
  std::string hal;
  std::string oem;
  std::string MW_PM;
  std::string sensor;
  std::string trA_ctrl;
  std::string arithmetic_; // a level text here, not the section
  int moxlogoff = 0;
  int enable = 0;

  MOX_SCHEMA_CLASS(log_list);
};

extern template class JsonArray<log_list>;

// These six texts stand in the parameter order of IPriority::Priority_moxlog.
class MOX_EXPORT moxlog_list : public JsonHelper {
public:
  std::string ConfigurationManager;
  std::string CameraSession;
  std::string Node;
  std::string PipelineContext;
  std::string bufferPool;
  std::string bufferManager;
  int enable = 0;

  MOX_SCHEMA_CLASS(moxlog_list);
};

extern template class JsonArray<moxlog_list>;

class MOX_EXPORT loglevel : public JsonHelper {
public:
  JsonArray<::log_list> log_list_;
  JsonArray<::moxlog_list> moxlog_list_;

  MOX_SCHEMA_CLASS(loglevel);
};

class MOX_EXPORT test_list : public JsonHelper {
public:
  std::string type;
  int enable = 0;

  MOX_SCHEMA_CLASS(test_list);
};

extern template class JsonArray<test_list>;

class MOX_EXPORT performance : public JsonHelper {
public:
  JsonArray<::test_list> test_list_;

  MOX_SCHEMA_CLASS(performance);
};

class MOX_EXPORT priority : public JsonHelper {
public:
  std::string name;
  ::arithmetic arithmetic_;
  ::nodes nodes_;
  ::loglevel loglevel_;
  ::performance performance_;

  MOX_SCHEMA_CLASS(priority);
};

class MOX_EXPORT Priorityroot : public JsonHelper {
public:
  ::priority priority_;

  MOX_SCHEMA_CLASS(Priorityroot);
};
