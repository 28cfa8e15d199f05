/*
 * Describes a plugin file as nested schema objects: pluginRoot holds the document, its use case
 * holds the list, and each Plugin_list is one case.
 */
#pragma once

// A plugin: its "id" and a list of cases, wrapped in a "Plugin" object.

#include "moxparser/records.h"
#include "moxparser/usecase_document.h"

class MOX_EXPORT Plugin_list : public JsonHelper {
public:
  std::string name;
  std::string type;
  std::string pipetype;
  int bufType = 0;
  int need_return = 0;
  int copy_num = 0;
  std::string src_node;
  std::string dst_node;
  std::string dst_port;
  JsonArray<std::string> plugin_nodes;

  MOX_SCHEMA_CLASS(Plugin_list);
};

extern template class JsonArray<Plugin_list>;

class MOX_EXPORT Usecase : public JsonHelper {
public:
  JsonArray<::Plugin_list> Plugin_list_;

  MOX_SCHEMA_CLASS(Usecase);
};

using Plugin = UsecaseDocument<Usecase>;
// UsecaseDocument only declares its members, so another use case class needs definitions and an
// instantiation too.
extern template class UsecaseDocument<Usecase>;

class MOX_EXPORT pluginRoot : public JsonHelper {
public:
  ::Plugin Plugin_;

  MOX_SCHEMA_CLASS(pluginRoot);
};
