// The rules across the files of one set: a session's pipelines, a pipeline's
// nodes in the node catalogue.

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "check/context.h"

namespace mox::check {
namespace {

// The unusable files that could be of this kind.
std::vector<const UnusableFile*> unusableOf(const std::vector<UnusableFile>& unusable, Kind kind) {
  std::vector<const UnusableFile*> out;
  for (const UnusableFile& file : unusable)
    if (std::find(file.mayBe.begin(), file.mayBe.end(), kind) != file.mayBe.end())
      out.push_back(&file);
  return out;
}

// Names that no usable file resolves, while an unusable file might: said
// once a file, at the first of them, with a note at each file that might
// hold them, never as missing names.
class Unchecked {
public:
  Unchecked(CheckedFile& file, std::vector<const UnusableFile*> holders, const char* what,
            const char* kindText)
      : file_(file), holders_(std::move(holders)), what_(what), kindText_(kindText) {}

  bool applies() const { return !holders_.empty(); }

  void add(Span at, const std::string& name) {
    // Its message is written at the end, when all the names are known; by
    // index, as later findings may move it.
    if (firstIndex_ == kNone) {
      file_.add(at, Rule::UncheckedReference, std::string());
      firstIndex_ = file_.findings.size() - 1;
    }
    names_.push_back(name);
  }

  ~Unchecked() {
    if (firstIndex_ == kNone)
      return;
    RawFinding& finding = file_.findings[firstIndex_];
    std::string list = quotedList(names_, " and ");
    finding.message =
        std::string(what_) + (names_.size() == 1 ? " " : "s ") + list +
        (names_.size() == 1 ? " is" : " are") + " not in the " + kindText_ +
        " given, and cannot be checked: " +
        (holders_.size() == 1 ? "a file" : std::to_string(holders_.size()) + " files") +
        " of the set that could hold " + (names_.size() == 1 ? "it" : "them") +
        " cannot be used (see the notes)";
    for (const UnusableFile* holder : holders_)
      finding.note(holder->index, holder->offset,
                   std::string("this file ") + holder->why + ", so it is no reference");
  }

  Unchecked(const Unchecked&) = delete;
  Unchecked& operator=(const Unchecked&) = delete;

private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  CheckedFile& file_;
  std::vector<const UnusableFile*> holders_;
  const char* what_;
  const char* kindText_;
  std::size_t firstIndex_ = kNone;
  std::vector<std::string> names_;
};

// The enabled node-bypass names of a property-control file against the node
// catalogue given with it (by id or type, whichever the stack matches).
// Names close to a scene or switch name have their own finding.
template <typename Catalogue>
void checkBypassNodes(CheckedFile& file, const Catalogue& catalogue,
                      const std::vector<std::string>& ids,
                      const std::unordered_set<std::string>& types,
                      const std::vector<const UnusableFile*>& broken) {
  const std::vector<std::string>& switches = bypassSwitchNames();
  Unchecked unchecked(file, broken, "bypass node", "node catalogue");
  const BoundObject& section = file.root.object("priority").object("nodes");
  for (const BoundObject& entry : section.entries("bypass_list")) {
    const std::string& type = entry.text("type");
    if (entry.integer("enable") == 0 || !entry.slot("type").present ||
        std::find(switches.begin(), switches.end(), type) != switches.end() ||
        !closestMatch(type, switches).empty() || catalogue.count(type) != 0 ||
        types.count(type) != 0)
      continue;
    if (unchecked.applies() && ids.empty()) {
      unchecked.add(entry.at("type"), type);
      continue;
    }
    std::string suggestion = closestMatch(type, ids);
    RawFinding& finding = file.add(
        entry.at("type"), Rule::UnknownBypassNode,
        "bypass node " + quoted(type) + " is no node of the node catalogue given with this file" +
            thenWhat(suggestion, "the library writes it into the node-bypass property, and "
                                 "no node of that name is bypassed"),
        suggestion);
    if (!suggestion.empty())
      finding.fix("replace " + quoted(type) + " with " + quoted(suggestion), FixSafety::Unsafe,
                  {{entry.at("type"), jsonText(suggestion)}});
  }
}

// The pipelines of the set: each name with the file and place that give it
// first, and the names in file order.
struct PipelineIndex {
  bool any = false;
  std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> first;
  std::vector<std::string> names;
};

// The node catalogues of the set: each id with the index of its catalogue
// file and its first entry, the ids in file order (each once), the types.
struct CatalogueIndex {
  bool any = false;
  std::unordered_map<std::string, std::pair<std::size_t, const BoundObject*>> entries;
  std::vector<std::string> ids;
  std::unordered_set<std::string> types;
};

bool reads(Kind reader, Kind source) {
  const std::vector<CrossFileRead>& table = crossFileReads();
  return std::any_of(table.begin(), table.end(), [&](const CrossFileRead& read) {
    return read.reader == reader && read.source == source;
  });
}

// What a rule across files may see of the other files: of each kind only
// what the reading file's kind reads by crossFileReads, and nothing else. A
// rule that looks at a kind the table does not give sees an empty set, so
// its own tests fail until the table (and with it whoever re-checks parts
// of a set) knows of it.
class SetView {
public:
  SetView(const std::vector<CheckedFile>& files, const std::vector<UnusableFile>& unusable)
      : unusable_(unusable) {
    for (const CheckedFile& file : files) {
      if (file.kind == Kind::Pipeline) {
        pipelines_.any = true;
        const BoundSlot& name = file.root.slot("name");
        if (name.present &&
            pipelines_.first.emplace(name.text, std::make_pair(file.index, name.valueOffset))
                .second)
          pipelines_.names.push_back(name.text);
      } else if (file.kind == Kind::Nodes) {
        catalogue_.any = true;
        for (const BoundObject& node : file.root.entries("nodes"))
          if (node.slot("id").present &&
              catalogue_.entries.emplace(node.text("id"), std::make_pair(file.index, &node)).second)
            catalogue_.ids.push_back(node.text("id"));
        for (const BoundObject& node : file.root.entries("nodes"))
          if (node.slot("type").present)
            catalogue_.types.insert(node.text("type"));
      }
    }
  }

  const PipelineIndex& pipelines(const CheckedFile& reader) const {
    static const PipelineIndex kNone;
    return reads(reader.kind, Kind::Pipeline) ? pipelines_ : kNone;
  }
  const CatalogueIndex& catalogue(const CheckedFile& reader) const {
    static const CatalogueIndex kNone;
    return reads(reader.kind, Kind::Nodes) ? catalogue_ : kNone;
  }
  // The unusable files that could be of kind, as the reader may see them.
  std::vector<const UnusableFile*> couldBe(const CheckedFile& reader, Kind kind) const {
    return reads(reader.kind, kind) ? unusableOf(unusable_, kind)
                                    : std::vector<const UnusableFile*>();
  }

private:
  const std::vector<UnusableFile>& unusable_;
  PipelineIndex pipelines_;
  CatalogueIndex catalogue_;
};

// A pipeline node whose id is no catalogue id while its closest catalogue id,
// meant, is what the pipeline's roots and links name instead: the id is the
// one slip, and the findings of those references (which would point them at
// the slip) become notes of the node's finding at index node.
void foldIntoRenamedNode(CheckedFile& file, std::size_t node, const std::string& id,
                         const std::string& meant) {
  bool roots = false;
  bool links = false;
  for (std::size_t i = 0; i < file.findings.size(); ++i) {
    RawFinding& reference = file.findings[i];
    bool isRoot = reference.rule == Rule::UnknownRoot;
    if ((!isRoot && reference.rule != Rule::DanglingLink) || reference.folded ||
        reference.subject != meant || reference.suggestion != id)
      continue;
    reference.folded = true;
    (isRoot ? roots : links) = true;
    std::vector<RawRelated> related = std::move(reference.related);
    RawFinding& finding = file.findings[node];
    finding.note(file.index, reference.span,
                 (isRoot ? "the root names " : "this link end names ") + quoted(meant));
    // The node itself is no place it cuts off.
    for (RawRelated& note : related)
      if (note.span.begin != finding.span.begin)
        finding.related.push_back(std::move(note));
  }
  if (!roots && !links)
    return;
  RawFinding& finding = file.findings[node];
  finding.message += std::string(" (this pipeline's ") +
                     (roots && links ? "root and links"
                      : roots        ? "root"
                                     : "links") +
                     " name " + quoted(meant) + ", as the catalogue does; see the notes)";
  // The references and the catalogue agree, yet the node may be another one
  // than the catalogue's.
  finding.fix("rename the node to " + quoted(meant), FixSafety::Unsafe,
              {{finding.span, jsonText(meant)}});
}

} // namespace

const std::vector<CrossFileRead>& crossFileReads() {
  static const std::vector<CrossFileRead> kReads = {
      {Kind::Pipeline, Kind::Nodes, false},   // its nodes' ids, types and ports
      {Kind::Pipeline, Kind::Pipeline, true}, // a name given twice
      {Kind::Session, Kind::Pipeline, false}, // the pipelines it names
      {Kind::Propctrl, Kind::Nodes, false},   // the nodes it bypasses
  };
  return kReads;
}

void checkAcrossFiles(std::vector<CheckedFile>& files, const std::vector<UnusableFile>& unusable) {
  const SetView view(files, unusable);
  for (CheckedFile& file : files) {
    const PipelineIndex& pipelines = view.pipelines(file);
    const CatalogueIndex& catalogue = view.catalogue(file);
    const std::vector<const UnusableFile*> brokenPipelines = view.couldBe(file, Kind::Pipeline);
    const std::vector<const UnusableFile*> brokenCatalogues = view.couldBe(file, Kind::Nodes);
    if (file.kind == Kind::Pipeline && file.root.slot("name").present && pipelines.any) {
      const BoundSlot& name = file.root.slot("name");
      const auto [firstFile, firstAt] = pipelines.first.at(name.text);
      if (firstFile != file.index)
        file.add(name.valueOffset, Rule::DuplicatePipeline,
                 "another pipeline file of this set is named " + quoted(name.text) +
                     " too; a session names its pipelines by name and cannot tell the two apart")
            .note(firstFile, firstAt, "the other pipeline of this name");
    }
    if (file.kind == Kind::Propctrl && (catalogue.any || !brokenCatalogues.empty()))
      checkBypassNodes(file, catalogue.entries, catalogue.ids, catalogue.types, brokenCatalogues);
    if (file.kind == Kind::Session && (pipelines.any || !brokenPipelines.empty())) {
      Unchecked unchecked(file, brokenPipelines, "pipeline", "pipeline files");
      for (const BoundText& name : file.root.object("session").texts("pipeline")) {
        if (pipelines.first.count(name.text) != 0)
          continue;
        if (unchecked.applies()) {
          unchecked.add(name.offset, name.text);
          continue;
        }
        const std::vector<std::string>& nameList = pipelines.names;
        std::string suggestion = closestMatch(name.text, nameList);
        file.add(name.offset, Rule::UnknownPipeline,
                 "pipeline " + quoted(name.text) +
                     " is the \"name\" of none of the pipeline files given with this session" +
                     (nameList.empty() ? std::string(" (none of them has a name)")
                                       : " (they are " + quotedList(nameList, " and ") + ")") +
                     thenWhat(suggestion, "the library keeps the name, which finds no pipeline"),
                 suggestion);
      }
    }
    if (file.kind != Kind::Pipeline || (!catalogue.any && brokenCatalogues.empty()))
      continue;
    Unchecked unchecked(file, brokenCatalogues, "node", "node catalogue");
    for (const BoundObject& node : file.root.entries("nodes")) {
      // An id the file gives but the library loses has its finding already.
      if (node.slot("id").isLost())
        continue;
      if (!node.slot("id").present) {
        // A dangling link that names it has said so already.
        bool named =
            std::any_of(file.findings.begin(), file.findings.end(), [&](const RawFinding& finding) {
              return finding.rule == Rule::DanglingLink &&
                     std::any_of(
                         finding.related.begin(), finding.related.end(),
                         [&](const RawRelated& note) { return note.span.begin == node.offset; });
            });
        if (!named)
          file.add(spanOf(node, "id"), Rule::UnknownNode,
                   "this node gives no \"id\"; the library takes it with an empty id, which no "
                   "node of the node catalogue given with this pipeline has");
        continue;
      }
      const std::string& id = node.text("id");
      auto found = catalogue.entries.find(id);
      if (found == catalogue.entries.end()) {
        if (unchecked.applies()) {
          unchecked.add(spanOf(node, "id"), id);
          continue;
        }
        std::string suggestion = closestMatch(id, catalogue.ids);
        file.add(spanOf(node, "id"), Rule::UnknownNode,
                 "node " + quoted(id) +
                     " is no node of the node catalogue given with this pipeline" +
                     thenWhat(suggestion, "the library takes the pipeline's entry as it is"),
                 suggestion);
        if (!suggestion.empty() && node.slot("id").present)
          foldIntoRenamedNode(file, file.findings.size() - 1, id, suggestion);
        continue;
      }
      const auto [catalogueFile, entryPointer] = found->second;
      const BoundObject& entry = *entryPointer;
      // A catalogue entry's value that the library loses is that file's
      // finding, not a disagreement in each pipeline.
      if (node.slot("type").present && !entry.slot("type").isLost() &&
          node.text("type") != entry.text("type"))
        file.add(node.at("type"), Rule::CatalogueMismatch,
                 "node " + quoted(id) + " has the type " + quoted(node.text("type")) +
                     (entry.slot("type").present
                          ? " here but " + quoted(entry.text("type")) + " in the node catalogue"
                          : " here, and its entry in the node catalogue gives none") +
                     "; the library takes this pipeline's type")
            .note(catalogueFile, spanOf(entry, "type"),
                  entry.slot("type").present ? "its type in the node catalogue"
                                             : "its entry in the node catalogue");
      for (const char* key : {"inputs", "outputs"}) {
        if (entry.slot(key).isLost())
          continue;
        const char* which = key[0] == 'i' ? "input" : "output";
        for (const BoundText& port : node.texts(key))
          if (!entry.hasText(key, port.text))
            file.add(port.offset, Rule::CatalogueMismatch,
                     std::string(which) + " port " + quoted(port.text) + " of node " + quoted(id) +
                         " is not among its " + which +
                         " ports in the node catalogue; the library takes this pipeline's ports")
                .note(catalogueFile, spanOf(entry, "id"), "its entry in the node catalogue");
      }
    }
  }
  for (CheckedFile& file : files)
    file.findings.erase(std::remove_if(file.findings.begin(), file.findings.end(),
                                       [](const RawFinding& finding) { return finding.folded; }),
                        file.findings.end());
}

} // namespace mox::check
