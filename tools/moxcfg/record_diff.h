#pragma once

// What the library hands the framework from one configuration file, as
// entries that can be matched by identity between two versions of the file,
// and the comparison of two such readings.
//
// Each side is read by the library's own parse operation; a property-control
// file is applied to an empty property store, and what it leaves there is
// its reading. Entries are matched by what they are and their identity
// (nodes by "id", links by both ends, streams by direction and size, plugin
// cases and target entries by "name", properties by key), never by their
// place in the file, so that a moved entry is no change.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <moxparser/check.h>

#include "mox_properties.h"

namespace moxcfg {

// One field of an entry: its name as the record names it ("outputs"; a priv
// tree's leaves by key path, "priv.gain.max", "priv.modes[1]") and its value
// as compact JSON text, written as moxcfg parse writes it.
struct DiffField {
  std::string name;
  std::string value;
  std::size_t line = 0; // of the field in the file; 0 when unknown
};

struct DiffEntry {
  std::string what;     // "node", "link", "stream", ..., or the file's kind for the record itself
  std::string identity; // what tells it from the other entries of its what, as compact JSON
  std::string label;    // the identity for people: isp, isp:yuv -> scaler:in
  // The identity's parts as a JSON object ({"id":"isp"}), for scripts.
  std::string identityJson;
  std::size_t occurrence = 0; // 0 for the first entry of this what and identity, 1 for the next
  std::size_t position = 0;   // among the entries of its what, in the record's order
  std::size_t line = 0;       // of the entry in the file; 0 when unknown
  // An entry whose identity is no name but its own values (a stream: its
  // direction and size). Its identity is among its fields, and one that finds
  // no partner of its identity is paired with one left over on the other side,
  // in order, as a change: a stream resized is changed, not replaced.
  bool pairable = false;
  std::vector<DiffField> fields;
};

// One side of a comparison: what the library reads from one file.
struct DiffSide {
  std::string file;
  bool absent = false; // given as /dev/null, as git names the side of an added or deleted file
  std::optional<mox::check::Kind> kind;
  // Why the library cannot read the file, as the checker reports it: the
  // file cannot be read, is not one JSON document, or is of no kind that can
  // be told. Empty when the file was read.
  std::vector<mox::check::Finding> findings;
  std::vector<DiffEntry> entries;
  std::vector<moxprop::Write> writes; // a property-control file's writes, in order
  // A pipeline's, session's or plugin's name, a target's id: what a file is
  // matched by in a set. Empty for the other kinds.
  std::string name;

  bool broken() const { return !findings.empty(); }
};

// Reads path as the library reads it, of the given kind or of the kind its
// top-level keys tell. Uses and empties the process's property store for a
// property-control file.
DiffSide readSide(const std::string& path, std::optional<mox::check::Kind> kind);

enum class ChangeType { Added, Removed, Changed, Moved };
const char* changeName(ChangeType type); // "added", "removed", "changed", "moved"

struct FieldChange {
  std::string name;
  std::optional<std::string> oldValue; // empty when the field is new
  std::optional<std::string> newValue; // empty when the field is gone
  std::size_t oldLine = 0;
  std::size_t newLine = 0;
};

// One entry that differs. An added or removed entry lists all its fields; a
// changed one the fields that differ.
struct EntryChange {
  ChangeType type = ChangeType::Changed;
  bool moved = false; // also moved, for a changed entry; always, for a moved one
  std::string what;
  std::string label;
  std::string identityJson;
  std::size_t occurrence = 0;
  std::size_t oldLine = 0;
  std::size_t newLine = 0;
  std::size_t oldPosition = 0;
  std::size_t newPosition = 0;
  std::vector<FieldChange> fields;
  // For a node of a catalogue compared as part of a set: the pipelines of
  // either side that have a node of this id, whose nodes the change concerns.
  std::vector<std::string> usedBy;
};

// The entries of the new side against those of the old, matched by what and
// identity (the k-th entry of one identity with the k-th of the other), then
// pairable entries left over on both sides in order. A
// moved entry is reported only when order is asked for: an entry whose place
// among the matched entries of its what is not kept (outside one longest run
// that keeps its order). Changes come grouped by what, in the order the
// whats first appear, then in entry order.
std::vector<EntryChange> compareEntries(const std::vector<DiffEntry>& oldEntries,
                                        const std::vector<DiffEntry>& newEntries, bool order);

// "node" -> "nodes", "property" -> "properties".
std::string plural(const std::string& what);

} // namespace moxcfg
