#pragma once

// A target: its "id" and a list of name-value pairs, at the top level.

#include "moxparser/records.h"
#include "moxparser/usecase_document.h"

class MOX_EXPORT TargetList : public JsonHelper {
public:
  std::string name;
  std::string value;

  MOX_SCHEMA_CLASS(TargetList);
};

extern template class JsonArray<TargetList>;

class MOX_EXPORT UseCase : public JsonHelper {
public:
  JsonArray<::TargetList> TargetList_;

  MOX_SCHEMA_CLASS(UseCase);
};

using Target = UsecaseDocument<UseCase>;
extern template class UsecaseDocument<UseCase>;
