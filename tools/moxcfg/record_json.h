#pragma once

// The records of the parse operations as JSON: one member per record field,
// named as the field, and each node's private block as the JSON value its
// tree was bound from.

#include <string>
#include <vector>

#include <moxparser/check.h>
#include <moxparser/moxparser.h>
#include <moxparser/records.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>

namespace moxcfg {

std::string toJson(const std::vector<mox::node_info_t>& nodes);
std::string toJson(const mox::pipeline_info_t& pipeline);
std::string toJson(const mox::session_info_t& session);
std::string toJson(const mox::plugin_info_t& plugin);
std::string toJson(const mox::target_info_t& target);

// The record that parser's operation for kind fills from the file at path,
// as toJson writes it. A property-control file fills no record: for
// Kind::Propctrl it is empty, and each caller shows that file its own way.
std::string parsedRecordJson(mox::DummyParser& parser, mox::check::Kind kind,
                             const std::string& path);
// The same record as a document, built without the text: the same members
// and values as parsedRecordJson's text read back. Null for Kind::Propctrl.
void parsedRecord(mox::DummyParser& parser, mox::check::Kind kind, const std::string& path,
                  rapidjson::Document& doc);

// A JSON value as compact text, numbers written as toJson writes them.
std::string compactJson(const rapidjson::Value& value);

// compactJson for many values in turn, with one buffer for all of them.
class CompactWriter {
public:
  std::string operator()(const rapidjson::Value& value);

private:
  rapidjson::StringBuffer buffer_;
};

// Re-indents compact JSON text (a document's ToJson()) for reading; the text
// unchanged when it is not valid JSON.
std::string indented(const std::string& compact);

} // namespace moxcfg
