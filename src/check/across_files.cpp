// The rules across the files of one set: a session's pipelines, a pipeline's
// nodes in the node catalogue.

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "check/context.h"

namespace mox::check {
void checkAcrossFiles(std::vector<CheckedFile>& files) {
  bool anyPipeline = false;
  std::unordered_set<std::string> pipelineNames;
  std::vector<std::string> nameList;
  bool anyCatalogue = false;
  std::unordered_map<std::string, const BoundObject*> catalogue;
  for (const CheckedFile& file : files) {
    if (file.kind == Kind::Pipeline) {
      anyPipeline = true;
      if (file.root.slot("name").present && pipelineNames.insert(file.root.text("name")).second)
        nameList.push_back(file.root.text("name"));
    } else if (file.kind == Kind::Nodes) {
      anyCatalogue = true;
      for (const BoundObject& node : file.root.entries("nodes"))
        if (node.slot("id").present)
          catalogue.emplace(node.text("id"), &node);
    }
  }

  for (CheckedFile& file : files) {
    if (file.kind == Kind::Session && anyPipeline) {
      for (const BoundText& name : file.root.object("session").texts("pipeline"))
        if (pipelineNames.count(name.text) == 0)
          file.add(name.offset, Rule::UnknownPipeline,
                   "pipeline " + quoted(name.text) +
                       " is the \"name\" of none of the pipeline files given with this session" +
                       (nameList.empty() ? std::string(" (none of them has a name)")
                                         : " (they are " + quotedList(nameList, " and ") + ")") +
                       "; the library keeps the name, which finds no pipeline");
    }
    if (file.kind != Kind::Pipeline || !anyCatalogue)
      continue;
    for (const BoundObject& node : file.root.entries("nodes")) {
      const std::string& id = node.text("id");
      auto found = catalogue.find(id);
      if (found == catalogue.end()) {
        file.add(spanOf(node, "id"), Rule::UnknownNode,
                 "node " + quoted(id) +
                     " is no node of the node catalogue given with this pipeline; the library "
                     "takes the pipeline's entry as it is");
        continue;
      }
      const BoundObject& entry = *found->second;
      if (node.slot("type").present && node.text("type") != entry.text("type"))
        file.add(node.at("type"), Rule::CatalogueMismatch,
                 "node " + quoted(id) + " has the type " + quoted(node.text("type")) +
                     " here but " + quoted(entry.text("type")) +
                     " in the node catalogue; the library takes this pipeline's type");
      for (const char* key : {"inputs", "outputs"}) {
        const char* which = key[0] == 'i' ? "input" : "output";
        for (const BoundText& port : node.texts(key))
          if (!entry.hasText(key, port.text))
            file.add(port.offset, Rule::CatalogueMismatch,
                     std::string(which) + " port " + quoted(port.text) + " of node " + quoted(id) +
                         " is not among its " + which +
                         " ports in the node catalogue; the library takes this pipeline's ports");
      }
    }
  }
}

} // namespace mox::check
