#pragma once

// The root of the plugin and target documents: two texts, an "id" and a
// "usecase" section whose class differs between the two kinds.

#include "moxparser/json_helper.h"

template <class Usecase> class MOX_EXPORT UsecaseDocument : public JsonHelper {
public:
  std::string DataLicense;
  std::string DataCopyright;
  std::string id;
  Usecase usecase;

  MOX_SCHEMA_CLASS(UsecaseDocument);
};
