// The one table of the checker's rules. Findings are reported through it
// (CheckedFile::add takes a Rule), and moxcfg rules, moxcfg explain, SARIF's
// rule metadata and the README's rule table are made from it, so that a rule
// cannot be reported without being described.

#include <cstring>
#include <iterator>

#include "check/context.h"
#include "moxparser/check.h"
#include "propctrl/property_keys.h"

namespace mox::check {
namespace {

// Keeps one row for each rule and the ways to look a row up. A row holds the rule, its id, its
// severity, a one-line summary, a longer help with a wrong and a right example, and what the
// library does in that case. ruleInfo goes from a Rule straight to its row by position, findRule
// goes from an id by comparing texts, and closestRule passes a misspelt id through closestMatch
// and then findRule. All three answer with rows of the same constant table, while rules hands out
// a copy of it as a vector.
constexpr Severity E = Severity::Error;
// The severity in a row is the rule's usual one, not that of each finding. The help of nul-byte,
// an error here, speaks of a warning when the NUL bytes come after the last value; unknown-key and
// bad-utf8 are warnings here, and their help names the cases that are errors. When one of these
// letters changes in a row, the help must be read again, as it may state the severity in words.
constexpr Severity W = Severity::Warning;

// The help of property-too-long names the store's limit in its text.
static_assert(vocabulary::kMaxPropertyValue == 91, "property-too-long's help says 91 bytes");

// The rows must stand in the order of the Rule enumerators, since ruleInfo uses the enumerator's
// value as the index and does not look at the rule in the first column. Two swapped rows would
// still compile, and each rule would then show the other's id and help. Neighbouring string
// literals are joined with nothing between them: a piece that goes on in the next one needs its
// own blank at the end, a line of the help needs its \n, and a comma left out between two columns
// would melt them into one text.
const RuleInfo kRules[] = {
    {Rule::Unreadable, "unreadable", E, "the file cannot be read",
     "The file could not be opened or read (missing, a folder, no permission).\n"
     "Wrong: moxcfg check pipline_preview.json (a misspelt path)\n"
     "Right: moxcfg check pipeline_preview.json",
     "It reads the file as an empty text, logs a parse error and binds nothing."},
    {Rule::NulByte, "nul-byte", E, "a NUL byte ends the text the library reads",
     "The library reads a file as a C string, so it stops at the first NUL byte. NUL bytes "
     "after the last value are harmless (a warning); anywhere else they hide the rest of the "
     "file (an error).\n"
     "Wrong: {\"nodes\": []}<NUL>{\"nodes\": [...]}\n"
     "Right: {\"nodes\": [...]}",
     "It reads the text only up to the first NUL byte."},
    {Rule::JsonSyntax, "json-syntax", E, "the file is not valid JSON",
     "The file breaks JSON's grammar: a missing comma or bracket, a trailing comma, a comment, "
     "single quotes, or an empty file.\n"
     "Wrong: {\"nodes\": [{\"id\": \"isp\"},]}\n"
     "Right: {\"nodes\": [{\"id\": \"isp\"}]}",
     "It logs the reader's error and binds nothing from the file."},
    {Rule::JsonDepth, "json-depth", E, "arrays and objects nest too deeply",
     "The file nests arrays and objects deeper than the library's reader allows.\n"
     "Wrong: [[[[ ... ]]]] (more than 1024 levels)\n"
     "Right: a flatter structure",
     "It refuses the whole file and binds nothing."},
    {Rule::UnknownKind, "unknown-kind", E, "the kind of the file cannot be told",
     "No kind of configuration file has all of the file's top-level keys, or several have; "
     "--kind decides.\n"
     "Wrong: {\"comment\": \"preview\"}\n"
     "Right: {\"nodes\": [...]} (a node catalogue), or moxcfg check --kind nodes",
     "Nothing: which parse operation reads the file is the caller's choice; the checker cannot "
     "check it further."},
    {Rule::WrongType, "wrong-type", E, "a value of the wrong JSON type",
     "A key holds a value of another JSON type than its member: a number where a text is "
     "expected, an object where an array is, a fraction for an integer.\n"
     "Wrong: {\"id\": \"isp\", \"type\": 7}\n"
     "Right: {\"id\": \"isp\", \"type\": \"7\"}",
     "It skips the value (null, true and false bind 0 to an integer; a wrong entry of an "
     "array adds an empty entry), so the member keeps what it had."},
    {Rule::IntRange, "int-range", E, "an integer that does not fit 32 bits",
     "Integer members hold 32 bits, from -2147483648 to 2147483647.\n"
     "Wrong: {\"need_return\": 4294967297}\n"
     "Right: {\"need_return\": 1}",
     "It keeps the low 32 bits of a 64-bit number, and skips a number past 64 bits."},
    {Rule::UnknownKey, "unknown-key", W, "a key the library does not know",
     "The object has a key that its kind of object does not have; often a misspelt key "
     "(another letter case, blanks, a slip), whose member then stays unset. A key that is a "
     "slip for a known key (the finding suggests it) is an error, since what it holds is lost; "
     "a key close to none is a warning, as people add keys of their own.\n"
     "Wrong: {\"id\": \"isp\", \"Outputs\": [\"out\"]}\n"
     "Right: {\"id\": \"isp\", \"outputs\": [\"out\"]}",
     "It ignores the key and its value."},
    {Rule::DuplicateKey, "duplicate-key", W, "a key given twice in one object",
     "The same key appears twice in one object. JSON leaves the meaning open; the library "
     "binds every occurrence.\n"
     "Wrong: {\"id\": \"isp\", \"id\": \"jpeg\"}\n"
     "Right: {\"id\": \"jpeg\"}",
     "A text or integer keeps the last value, arrays collect the entries of both, an object "
     "binds the second over the first; in a \"priv\" block the first value stays."},
    {Rule::NulInText, "nul-in-text", E, "a text or key holds a NUL character",
     "A text or key holds an escaped NUL (\\u0000).\n"
     "Wrong: {\"id\": \"isp\\u0000main\"}\n"
     "Right: {\"id\": \"isp_main\"}",
     "It keeps only the text before the NUL."},
    {Rule::VersionRange, "version-range", W, "a version number outside 0 to 255",
     "The version keys of a node (node_major, node_minor, data_major, data_minor) reach the "
     "node record as 8 bits.\n"
     "Wrong: {\"id\": \"isp\", \"node_major\": 300}\n"
     "Right: {\"id\": \"isp\", \"node_major\": 3}",
     "It keeps only the low 8 bits of the number."},
    {Rule::DuplicateNode, "duplicate-node", E, "two nodes with one id",
     "Two node entries of one catalogue or pipeline have the same \"id\".\n"
     "Wrong: \"nodes\": [{\"id\": \"isp\"}, {\"id\": \"isp\"}]\n"
     "Right: \"nodes\": [{\"id\": \"isp\"}, {\"id\": \"isp2\"}]",
     "It keeps both entries; a link or lookup by the id cannot tell them apart."},
    {Rule::UnknownDirection, "unknown-direction", E, "a stream direction the library does not know",
     "A stream's \"dir\" is missing or is not one of the library's direction names (they are "
     "case-sensitive).\n"
     "Wrong: {\"dir\": \"Output\"}\n"
     "Right: {\"dir\": \"output\"}",
     "It logs an unknown stream direction and gives the stream direction code 0."},
    {Rule::UnknownFormat, "unknown-format", E, "a stream format the library does not know",
     "An entry of a stream's \"formats\" is not one of the library's format names (they are "
     "case-sensitive).\n"
     "Wrong: \"formats\": [\"nv12\"]\n"
     "Right: \"formats\": [\"NV12\"]",
     "It logs an error and leaves the format out of the stream's formats."},
    {Rule::NegativeSize, "negative-size", W, "a negative stream size",
     "A stream's max_width or max_height is negative.\n"
     "Wrong: {\"max_height\": -480}\n"
     "Right: {\"max_height\": 480}",
     "It passes the negative size on as it is."},
    {Rule::DanglingLink, "dangling-link", E, "a link to no node of the pipeline",
     "An end of a link is missing or names a node that no \"id\" of the pipeline's nodes has.\n"
     "Wrong: {\"from\": {\"name\": \"isp\", \"port\": \"out\"}, \"to\": {\"name\": \"jepg\", "
     "\"port\": \"in\"}}\n"
     "Right: {\"from\": {\"name\": \"isp\", \"port\": \"out\"}, \"to\": {\"name\": \"jpeg\", "
     "\"port\": \"in\"}}",
     "It keeps the link as written; the framework finds no node for it."},
    {Rule::UnknownPort, "unknown-port", E, "a link to a port the node does not declare",
     "The port of a link's end is not among the output ports (for \"from\") or input ports "
     "(for \"to\") of the node it names.\n"
     "Wrong: \"from\": {\"name\": \"isp\", \"port\": \"output\"} where isp's outputs are "
     "[\"out\"]\n"
     "Right: \"from\": {\"name\": \"isp\", \"port\": \"out\"}",
     "It keeps the link as written."},
    {Rule::UnknownRoot, "unknown-root", E, "a root node that is no node of the pipeline",
     "An entry of \"rootNodes\" names no node of the pipeline.\n"
     "Wrong: \"rootNodes\": [\"sensor\"] where the nodes are \"src\" and \"isp\"\n"
     "Right: \"rootNodes\": [\"src\"]",
     "It keeps the name; no node is started from it."},
    {Rule::DoubleProducer, "double-producer", W, "an input port fed by two links",
     "Two links end at the same input port of one node.\n"
     "Wrong: two links with \"to\": {\"name\": \"jpeg\", \"port\": \"in\"}\n"
     "Right: one link into each input port",
     "It keeps both links, so the port has two producers."},
    {Rule::Cycle, "cycle", W, "links that form a cycle",
     "The links lead from a node back to itself.\n"
     "Wrong: a -> b and b -> a\n"
     "Right: a -> b only",
     "It keeps the links as written and does not look for cycles."},
    {Rule::Unreachable, "unreachable", W, "a node no root node reaches",
     "The pipeline names its root nodes, and no path of links leads from them to this node.\n"
     "Wrong: \"rootNodes\": [\"src\"] and no link into \"jpeg\"\n"
     "Right: a link from a node that src reaches into \"jpeg\"",
     "It keeps the node in the record; nothing will feed it."},
    {Rule::CarriedOver, "carried-over", W, "a text left out that keeps the previous file's value",
     "The file leaves out a text that the library does not empty before binding, so the "
     "record gets the value of the previous file of the same kind read by the same parser.\n"
     "Wrong: {\"stream\": \"preview\", \"nodes\": [...], \"linkages\": [...]}\n"
     "Right: {\"name\": \"preview_pipeline\", \"stream\": \"preview\", ...}",
     "It keeps the member as the previous file of this kind left it (empty for the first)."},
    {Rule::UnknownPipeline, "unknown-pipeline", E, "a session names a pipeline not given with it",
     "An entry of a session's \"pipeline\" is the \"name\" of none of the pipeline files checked "
     "with it.\n"
     "Wrong: \"pipeline\": [\"preview\"] where the pipeline is named \"preview_pipeline\"\n"
     "Right: \"pipeline\": [\"preview_pipeline\"]",
     "It keeps the name, which finds no pipeline."},
    {Rule::UnknownNode, "unknown-node", E, "a pipeline's node missing from the node catalogue",
     "A node of a pipeline has an \"id\" that no node of the node catalogue checked with it "
     "has.\n"
     "Wrong: {\"id\": \"jepg\"} where the catalogue has \"jpeg\"\n"
     "Right: {\"id\": \"jpeg\"}",
     "It takes the pipeline's entry as it is."},
    {Rule::CatalogueMismatch, "catalogue-mismatch", W,
     "a pipeline's node differs from its catalogue entry",
     "A node of a pipeline gives another type, or ports that its entry in the node catalogue "
     "does not have.\n"
     "Wrong: {\"id\": \"isp\", \"type\": \"jpeg\"} where the catalogue's isp is of type \"isp\"\n"
     "Right: {\"id\": \"isp\", \"type\": \"isp\"}",
     "It takes the pipeline's type and ports."},
    {Rule::BypassDisabled, "bypass-disabled", W, "node-bypass entries without the master switch",
     "Entries of \"bypass_list\" are enabled, but no enabled \"total_enable\" entry is.\n"
     "Wrong: [{\"type\": \"eis\", \"enable\": 1}]\n"
     "Right: [{\"type\": \"total_enable\", \"enable\": 1}, {\"type\": \"eis\", \"enable\": 1}]",
     "It writes no bypass property at all."},
    {Rule::UnknownScene, "unknown-scene", W, "a bypass name close to a scene or switch name",
     "A bypass entry's \"type\" is no scene or switch but close to one (their names are "
     "case-sensitive).\n"
     "Wrong: {\"type\": \"cap_hdr\", \"enable\": 1}\n"
     "Right: {\"type\": \"cap_HDR\", \"enable\": 1}",
     "It takes the name for a node name and bypasses a node of that name."},
    {Rule::PropertyTooLong, "property-too-long", E, "a property value longer than the device takes",
     "A value that the library writes to a system property is longer than the 91 bytes that "
     "Android's property store takes.\n"
     "Wrong: enabled bypass entries whose names join into more than 91 bytes\n"
     "Right: fewer or shorter names",
     "It asks for the write; the device refuses it and the property keeps its old value."},
    {Rule::MoxlogUnused, "moxlog-unused", W, "framework log entries that are never applied",
     "Framework log entries are enabled, but no log entry has \"moxlogoff\" 0.\n"
     "Wrong: \"log_list\": [{\"moxlogoff\": 1, \"enable\": 1}] with enabled \"moxlog_list\" "
     "entries\n"
     "Right: \"log_list\": [{\"moxlogoff\": 0, \"enable\": 1}]",
     "It applies framework log entries only under a log entry whose \"moxlogoff\" is 0, so "
     "never these."},
    {Rule::UnknownMode, "unknown-mode", E, "a performance mode or value the library does not know",
     "A performance entry's \"type\" is no mode the library knows, or its \"enable\" is no "
     "value of that mode.\n"
     "Wrong: {\"type\": \"Bypass_AF_alg\", \"enable\": 1}\n"
     "Right: {\"type\": \"Bypass_AF_Alg\", \"enable\": 1}",
     "When the framework switches to it, the library writes no property."},
    {Rule::ByteOrderMark, "byte-order-mark", E, "the file begins with a byte-order mark",
     "The file begins with the bytes EF BB BF, a UTF-8 byte-order mark that some editors "
     "write. JSON readers refuse it; save the file as \"UTF-8\", not \"UTF-8 with BOM\".\n"
     "Wrong: <EF BB BF>{\"nodes\": [...]}\n"
     "Right: {\"nodes\": [...]}",
     "Its reader reports \"Invalid value\" at the first byte and binds nothing from the file."},
    {Rule::UncheckedReference, "unchecked-reference", W,
     "a name that a broken file of the set keeps from being checked",
     "A session's pipeline, or a pipeline's node, is in none of the usable files of the set, but "
     "a file that could hold it cannot be read, does not parse or is of no kind that can be "
     "told: the name cannot be checked until that file is mended. Said once a file, with a note "
     "at each such file.\n"
     "Wrong: moxcfg check session.json pipeline_broken.json\n"
     "Right: mend pipeline_broken.json, then check again",
     "Whatever the broken file gives it: an unreadable or invalid file binds nothing."},
    {Rule::BadUtf8, "bad-utf8", W, "a text that is not valid UTF-8",
     "A text value holds bytes that are not UTF-8 (often a file saved as Latin-1 or another "
     "code page). In a property-control file's bypass and log-level texts it is an error: "
     "they become property values, and the device refuses a value that is not UTF-8. "
     "Elsewhere it is a warning: the library keeps the bytes as they are.\n"
     "Wrong: {\"id\": \"caf<E9>\"} (Latin-1)\n"
     "Right: {\"id\": \"caf\u00e9\"}, or plain ASCII",
     "It keeps the bytes as they are; a property write of them is refused by the device."},
    {Rule::DuplicatePipeline, "duplicate-pipeline", E, "two pipeline files of a set with one name",
     "Two pipeline files given together have the same \"name\"; a session names its pipelines "
     "by name and cannot tell them apart.\n"
     "Wrong: pipeline_a.json and pipeline_b.json both {\"name\": \"preview\", ...}\n"
     "Right: {\"name\": \"preview\"} and {\"name\": \"preview_hdr\"}",
     "It reads each file as written; which of them a session's name finds is not the file's "
     "to say."},
    {Rule::DuplicatePort, "duplicate-port", W, "a port declared twice in one node",
     "A node lists the same input or output port twice.\n"
     "Wrong: {\"id\": \"isp\", \"outputs\": [\"yuv\", \"yuv\"]}\n"
     "Right: {\"id\": \"isp\", \"outputs\": [\"yuv\", \"yuv_small\"]}",
     "It keeps both entries in the node's record."},
    {Rule::UnknownBypassNode, "unknown-bypass-node", W,
     "a bypass name that no node of the catalogue has",
     "An enabled node-bypass entry names a node that the node catalogue given with the "
     "property-control file does not have (by id or type): the property names a node that "
     "nothing will bypass.\n"
     "Wrong: {\"type\": \"face_detct\", \"enable\": 1}\n"
     "Right: {\"type\": \"face_detect\", \"enable\": 1}",
     "It writes the name into the node-bypass property as it is."},
    {Rule::MissingLevel, "missing-level", E, "a log entry that leaves out a level text",
     "An enabled log entry leaves out (or empties) one of hal, oem, MW_PM, sensor, trA_ctrl and "
     "arithmetic. The library joins the six texts into one value with no separator, so every "
     "later module's digit moves up one place and the device reads wrong levels.\n"
     "Wrong: {\"hal\": \"4\", \"sensor\": \"2\", ..., \"enable\": 1} (no \"oem\")\n"
     "Right: {\"hal\": \"4\", \"oem\": \"3\", \"sensor\": \"2\", ..., \"enable\": 1}",
     "It joins the texts it has, so the value is shorter and its digits belong to other "
     "modules."},
};

// Compares the number of rows with the value of the last enumerator plus one: the table has 37
// rows, so MissingLevel must be 36. A row added or dropped without its enumerator stops the build
// here. MissingLevel has to be the last name of the enum for this to hold, so a rule added after
// it needs three changes together: the enumerator, its row at the end of the table, and its name
// in this line. The check covers only the count; the order of the rows is left to whoever edits
// them.
static_assert(std::size(kRules) == static_cast<std::size_t>(Rule::MissingLevel) + 1,
              "one row per rule");

} // namespace

// Gives the whole table for listing, in the order of the enum, so the element at position i
// describes the rule whose value is i. The elements are copies of the rows: a pointer from
// findRule or a reference from ruleInfo leads into kRules and never equals the address of an
// element here. Compare rules by their id or their Rule, not by address.
const std::vector<RuleInfo>& rules() {
  // Built at the first call and kept until the program ends, so the returned reference stays good
  // and later calls copy nothing. The language makes sure that this runs once, even when several
  // threads make the first call together.
  static const std::vector<RuleInfo> table(std::begin(kRules), std::end(kRules));
  return table;
}

// Takes the row by position, with no search and no test of the range. Each enumerator up to
// MissingLevel has a row, the last one at index 36, so a named rule needs no check and the result
// is never missing. A Rule made by a cast from a number must lie within 0 to 36, or the access
// runs past the table.
const RuleInfo& ruleInfo(Rule rule) { return kRules[static_cast<std::size_t>(rule)]; }

// Compares the whole id, letter case included: "nul-byte" finds the second row, "Nul-Byte" and
// "nul" find none. The pointer leads into the constant table, so the caller does not own it and
// may keep it.
const RuleInfo* findRule(const std::string& id) {
  // The first row with the id wins, so ids must differ from row to row. With an id used twice, the
  // later row could still be reached by ruleInfo but no longer by its id, and nothing in the build
  // would tell.
  for (const RuleInfo& info : kRules)
    if (id == info.id)
      return &info;
  // An unknown id is an ordinary outcome, not a failure: callers must test for null before they
  // read the row, and can turn to closestRule for a suggestion.
  return nullptr;
}

// Finds the rule that a misspelt id was probably meant to be. What counts as close is decided by
// closestMatch alone, the same function that matches misspelt top-level keys when a file's kind is
// told. The result is a guess to offer to the user, so an exact id should be looked up with
// findRule first.
const RuleInfo* closestRule(const std::string& id) {
  std::vector<std::string> ids;
  // One id is added for each row, so the list is given its full size at once. It is built anew at
  // each call and dropped at the end; the result does not depend on it, as it points into kRules.
  ids.reserve(std::size(kRules));
  for (const RuleInfo& info : kRules)
    ids.emplace_back(info.id);
  std::string closest = closestMatch(id, ids);
  // closestMatch answers with an empty text when nothing is near enough, and that becomes null
  // here. Otherwise the text is one of the ids just collected, so findRule turns it back into its
  // row: if "json-sintax" is matched to "json-syntax", the third row is returned.
  return closest.empty() ? nullptr : findRule(closest);
}

// formatJson writes this word under "safety" for each fix, so a changed spelling reaches every
// program that reads that output. Whatever is not FixSafety::Safe is called "unsafe": a further
// level added to the enum would be shown as the cautious one until it gets a word of its own here.
const char* fixSafetyName(FixSafety safety) {
  return safety == FixSafety::Safe ? "safe" : "unsafe";
}

} // namespace mox::check
