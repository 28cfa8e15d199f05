/*
 * Implements the helpers the tests share: capturing log lines, reading back property writes,
 * scratch files, paths of programs and data folders, and texts for records. LogCapture works by
 * installing itself as moxlog's sink for its lifetime, and its destructor clears the sink instead
 * of putting an earlier one back, so captures must not overlap. The describe() overloads build on
 * each other, from a value tree through nodes and links up to a pipeline.
 */
#include "test_support.h"

#include "test_launcher.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace moxtest {

// The old threshold is saved in the initialiser, before the body replaces it.
LogCapture::LogCapture(int threshold) : previousThreshold_(moxlog::threshold()) {
  moxlog::setThreshold(threshold);
  moxlog::setSink(&LogCapture::sink, this);
}

LogCapture::~LogCapture() {
  // The sink goes first, since it holds a pointer to this object.
  moxlog::setSink(nullptr, nullptr);
  moxlog::setThreshold(previousThreshold_);
}

void LogCapture::sink(int level, const char* tag, const char* message, void* context) {
  auto* self = static_cast<LogCapture*>(context);
  // Storing the message in a std::string keeps it beyond this call. A null tag becomes "-" because
  // a std::string cannot be built from null.
  self->lines_.push_back({level, tag != nullptr ? tag : "-", message});
}

std::vector<std::string> LogCapture::texts(int maxLevel) const {
  std::vector<std::string> out;
  for (const LogLine& line : lines_) {
    if (line.level > maxLevel)
      continue;
    std::string text = line.text;
    std::size_t comma = text.find(", ");
    // Cuts only when everything before the first ", " is digits. "123, parse: x" has both
    // positions at 3 and becomes "parse: x"; "name a, value 3" has its first non-digit at 0 and
    // stays whole.
    if (comma != std::string::npos && comma > 0 && text.find_first_not_of("0123456789") == comma)
      text = text.substr(comma + 2);
    out.push_back(text);
  }
  return out;
}

// Searches the texts as logged, prefix included, at every captured level.
bool LogCapture::contains(const std::string& fragment) const {
  for (const LogLine& line : lines_)
    if (line.text.find(fragment) != std::string::npos)
      return true;
  return false;
}

PropertyJournal::PropertyJournal() { moxprop::load({}); }

std::vector<std::string> PropertyJournal::writes() const {
  std::vector<std::string> out;
  for (const moxprop::Write& write : moxprop::journal())
    out.push_back(write.key + "=" + write.value);
  return out;
}

std::string PropertyJournal::value(const std::string& key) const {
  auto all = moxprop::snapshot();
  auto found = all.find(key);
  // A key that was never set and one set to an empty text give the same result; writes() can tell
  // them apart.
  return found != all.end() ? found->second : std::string();
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "moxtest-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs the string's own writable buffer.
  char* made = mkdtemp(pattern.data());
  path_ = made != nullptr ? made : pattern;
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure instead of throwing, which would end the program
  // from inside a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
  std::string file = path_ + "/" + name;
  std::ofstream out(file, std::ios::binary);
  // Written by length, so zero bytes in the content survive. The stream is closed on return, so
  // the caller can read the file at once.
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return file;
}

std::string examplesDir() { return MOX_EXAMPLES_DIR; }

std::vector<std::string> commandFor(const std::string& program) {
  std::vector<std::string> command;
  // kLauncher ends with a null pointer; if that is its first item, the command is the program
  // alone.
  for (const char* const* item = kLauncher; *item != nullptr; ++item)
    command.emplace_back(*item);
  command.push_back(program);
  return command;
}

std::string selfPath() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string("/proc/self/exe") : path.string();
}

std::string corpusDir() {
  // The environment variable takes precedence over the path built in.
  const char* fromEnvironment = std::getenv("MOX_CORPUS_DIR");
  std::string dir = fromEnvironment != nullptr ? fromEnvironment : MOX_CORPUS_DIR;
  return std::filesystem::is_directory(dir) ? dir : std::string();
}

} // namespace moxtest

namespace moxtest {

std::string describe(const mox::parser_data_t& data) {
  std::ostringstream out;
  // 17 significant digits are enough to tell any two different doubles apart; 0.1 prints as
  // 0.10000000000000001.
  out.precision(17);
  out << "{i=" << data.int_value << " d=" << data.double_value << " b=" << data.bool_value
      << " s=\"" << data.string_value << "\" a=[";
  for (const mox::parser_data_t& element : data.array)
    out << describe(element) << ",";
  out << "] o={";
  for (const auto& [key, child] : data.object)
    out << "\"" << key << "\":" << describe(child) << ",";
  out << "}}";
  return out.str();
}

namespace {

std::string joined(const std::vector<std::string>& texts) {
  std::string out = "[";
  // The quotes keep an empty list, [], apart from a list holding one empty text, ["",].
  for (const std::string& text : texts)
    out += "\"" + text + "\",";
  return out + "]";
}

} // namespace

std::string describe(const mox::node_info_t& node) {
  std::ostringstream out;
  out << "node{type=\"" << node.type << "\" id=\"" << node.id << "\" vendor=\"" << node.vendor
      << "\" versions=" << int(node.node_major) << "." << int(node.node_minor) << "/"
      << int(node.data_major) << "." << int(node.data_minor) << " inputs=" << joined(node.inputs)
      << " outputs=" << joined(node.outputs) << " priv=" << describe(node.priv) << "}";
  return out.str();
}

std::string describe(const std::vector<mox::node_info_t>& nodes) {
  std::string out;
  for (const mox::node_info_t& node : nodes)
    out += describe(node) + "\n";
  return out;
}

std::string describe(const mox::link_info_t& link) {
  return link.from_name + ":" + link.from_port + "->" + link.to_name + ":" + link.to_port;
}

std::string describe(const mox::pipeline_info_t& pipeline) {
  std::string out = "pipeline{name=\"" + pipeline.name + "\" stream=\"" + pipeline.stream +
                    "\" rootNodes=" + joined(pipeline.rootNodes) + "\n" + describe(pipeline.nodes) +
                    "links=[";
  for (const mox::link_info_t& link : pipeline.linkages)
    out += describe(link) + ",";
  return out + "]}";
}

} // namespace moxtest
