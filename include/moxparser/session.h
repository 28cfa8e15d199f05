/*
 * Describes a session file as nested schema objects: sessionroot holds the session, whose single
 * use case lists the streams with their size limits and formats.
 */
#pragma once

// A capture session: one use case with its streams, and the pipelines used.

#include "moxparser/json_helper.h"
#include "moxparser/records.h"

class MOX_EXPORT stream_list : public JsonHelper {
public:
  std::string dir;
  int max_width = 0;
  int max_height = 0;
  JsonArray<std::string> formats;

  MOX_SCHEMA_CLASS(stream_list);
};

extern template class JsonArray<stream_list>;

class MOX_EXPORT usecase : public JsonHelper {
public:
  std::string facing;
  JsonArray<::stream_list> stream_list_;

  MOX_SCHEMA_CLASS(usecase);
};

class MOX_EXPORT session : public JsonHelper {
public:
  std::string name;
  ::usecase usecase_;
  // Each entry must equal the "name" inside a pipeline file, not its file name, for the check
  // across files to find it.
  JsonArray<std::string> pipeline;

  MOX_SCHEMA_CLASS(session);
};

class MOX_EXPORT sessionroot : public JsonHelper {
public:
  std::string DataLicense;
  std::string DataCopyright;
  ::session session_;

  MOX_SCHEMA_CLASS(sessionroot);
};
