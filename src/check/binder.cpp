// The rules that need nothing but the key tables: unknown and repeated keys,
// values of the wrong JSON type, integers that do not fit, NUL characters
// that cut a text. On the way the file is bound as the library binds it.

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "check/author_terms.h"
#include "check/context.h"
#include "check/key_descriptions.h"
#include "check/kind_table.h"
#include "json/binding_rules.h"
#include "json/schema_table.h"

namespace mox::check {

BoundObject::BoundObject(const SchemaInfo& info, std::size_t at)
    : schema(&info), offset(at), slots(info.count) {
  for (std::size_t i = 0; i < info.count; ++i)
    if (info.fields[i].kind == FieldKind::Object)
      slots[i].object = std::make_unique<BoundObject>(*info.fields[i].nested(), at);
}

const BoundSlot& BoundObject::slot(const char* key) const {
  const FieldInfo* field = schema->find(key);
  static const BoundSlot kNone;
  return field != nullptr ? slots[static_cast<std::size_t>(field - schema->begin())] : kNone;
}

std::string quoted(const std::string& text) {
  // A message shows the start of a long text only.
  constexpr std::size_t kShown = 80;
  std::size_t shown = text.size();
  if (shown > kShown) {
    shown = kShown;
    while (shown > 0 && (static_cast<unsigned char>(text[shown]) & 0xC0) == 0x80)
      --shown;
  }
  std::string out = "\"" + printableText(std::string_view(text).substr(0, shown), true) + "\"";
  if (shown < text.size())
    out += "...";
  return out;
}

namespace {
std::string lowered(const std::string& text);
std::string trimmed(const std::string& text);
} // namespace

std::string jsonText(const std::string& text) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  return std::string(buffer.GetString(), buffer.GetSize());
}

bool sameButCaseOrBlanks(const std::string& text, const std::string& name) {
  return lowered(trimmed(text)) == lowered(name);
}

std::string termOf(const SchemaInfo& schema) {
  const char* term = authorTerm(schema);
  return term != nullptr ? term : "an object";
}

std::string inTermOf(const SchemaInfo& schema) { return "in " + termOf(schema); }

std::string bareTermOf(const SchemaInfo& schema) {
  std::string term = termOf(schema);
  std::size_t blank = term.find(' ');
  return blank == std::string::npos ? term : term.substr(blank + 1);
}

std::string quotedList(const std::vector<std::string>& texts, const char* last, std::size_t total) {
  total = std::max(total, texts.size());
  std::size_t shown = total > kListed ? kListed - 2 : texts.size();
  std::string out;
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0)
      out += i + 1 == total ? last : ", ";
    out += quoted(texts[i]);
  }
  if (shown < total)
    out += ", and " + std::to_string(total - shown) + " more";
  return out;
}

std::string thenWhat(const std::string& suggestion, const std::string& consequence) {
  if (suggestion.empty())
    return "; " + consequence;
  std::string sentence = consequence;
  if (!sentence.empty() && sentence[0] >= 'a' && sentence[0] <= 'z')
    sentence[0] = static_cast<char>(sentence[0] - 'a' + 'A');
  return "; did you mean " + quoted(suggestion) + "? " + sentence;
}

namespace {

std::string lowered(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string trimmed(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos)
    return {};
  std::size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

char lowerOf(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether candidate, in lower case, is lower (already lower case), or
// starts with it when prefix.
bool sameLowered(const std::string& lower, const std::string& candidate, bool prefix) {
  if (prefix ? candidate.size() < lower.size() : candidate.size() != lower.size())
    return false;
  for (std::size_t i = 0; i < lower.size(); ++i)
    if (lowerOf(candidate[i]) != lower[i])
      return false;
  return true;
}

// Edit distance, letter case aside, in which two neighbouring letters typed
// the wrong way round ("tpye") count as one slip, as a wrong, missing or
// extra letter does; given up once it passes limit. a is in lower case
// already. The rows are the caller's, so that a long list of candidates
// costs no allocation each.
std::size_t editDistance(const std::string& a, const std::string& b, std::size_t limit,
                         std::vector<std::size_t> rows[3]) {
  std::size_t lengthGap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  if (lengthGap > limit)
    return limit + 1;
  // Three rows: the one before the previous is what a swap goes back to.
  std::vector<std::size_t>* twoBack = &rows[0];
  std::vector<std::size_t>* previous = &rows[1];
  std::vector<std::size_t>* current = &rows[2];
  for (std::vector<std::size_t>* row : {twoBack, previous, current})
    row->assign(b.size() + 1, 0);
  for (std::size_t j = 0; j <= b.size(); ++j)
    (*previous)[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    (*current)[0] = i;
    std::size_t best = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      char bj = lowerOf(b[j - 1]);
      std::size_t cost = a[i - 1] == bj ? 0 : 1;
      std::size_t cell =
          std::min({(*previous)[j] + 1, (*current)[j - 1] + 1, (*previous)[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == lowerOf(b[j - 2]) && a[i - 2] == bj)
        cell = std::min(cell, (*twoBack)[j - 2] + 1);
      (*current)[j] = cell;
      best = std::min(best, cell);
    }
    if (best > limit)
      return limit + 1;
    std::swap(twoBack, previous);
    std::swap(previous, current);
  }
  return (*previous)[b.size()];
}

} // namespace

std::string closestMatch(const std::string& text, const std::vector<std::string>& candidates) {
  // Letter case and blanks first: they are the likeliest slips.
  const std::string bare = lowered(trimmed(text));
  for (const std::string& candidate : candidates)
    if (sameLowered(bare, candidate, false))
      return candidate;
  // A text cut short: the start of exactly one candidate.
  const std::string start = lowered(text);
  if (start.size() >= 3) {
    const std::string* starting = nullptr;
    std::size_t count = 0;
    for (const std::string& candidate : candidates)
      if (sameLowered(start, candidate, true) && count++ == 0)
        starting = &candidate;
    if (count == 1)
      return *starting;
  }
  // Short names are close to too much: one edit for them, two for the rest.
  // Only a closer candidate than the best so far can win, so the limit
  // shrinks as better ones are found.
  std::size_t limit = text.size() <= 4 ? 1 : 2;
  const std::string* best = nullptr;
  std::size_t bestDistance = limit + 1;
  std::vector<std::size_t> rows[3];
  for (const std::string& candidate : candidates) {
    if (candidate.size() <= 2)
      continue;
    std::size_t distance = editDistance(start, candidate, bestDistance - 1, rows);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = &candidate;
      if (bestDistance <= 1)
        break; // none is closer: the same letters in another case were found above
    }
  }
  return best != nullptr ? *best : std::string();
}

namespace {

const char* typeExpected(const FieldInfo& field) {
  switch (field.kind) {
  case FieldKind::Text:
    return "a text";
  case FieldKind::Integer:
    return "an integer";
  case FieldKind::Object:
    return "an object";
  case FieldKind::TextArray:
    return "an array of texts";
  case FieldKind::ObjectArray:
    return "an array of objects";
  case FieldKind::Value:
    return "any value";
  }
  return "a value";
}

std::vector<std::string> keysOf(const SchemaInfo& schema) {
  std::vector<std::string> keys;
  keys.reserve(schema.count);
  for (const FieldInfo& field : schema)
    keys.emplace_back(field.key);
  return keys;
}

std::string cutAtNul(const std::string& text) {
  return text.substr(0, detail::untilNul(text.data(), text.size()));
}

std::string decimal(const JsonNode& node) { return node.text; }

using detail::Binding;
using detail::bindingOf;
using detail::JsonType;

// A value of the tree as the library's binding rules see it; for an array
// or an object only its type. rapidjson reads integer digits past 64 bits
// as a double.
detail::JsonScalar scalarOf(const JsonNode& node) {
  detail::JsonScalar scalar;
  switch (node.type) {
  case JsonNode::Type::Null:
    scalar.type = JsonType::Null;
    break;
  case JsonNode::Type::False:
    scalar.type = JsonType::False;
    break;
  case JsonNode::Type::True:
    scalar.type = JsonType::True;
    break;
  case JsonNode::Type::Integer:
    scalar.type = JsonType::Integer;
    scalar.bits = node.negative ? 0 - node.magnitude : node.magnitude;
    break;
  case JsonNode::Type::BigInteger:
  case JsonNode::Type::Fraction:
    scalar.type = JsonType::Fraction;
    break;
  case JsonNode::Type::String:
    scalar.type = JsonType::Text;
    scalar.text = node.text.data();
    scalar.length = detail::untilNul(node.text.data(), node.text.size());
    break;
  case JsonNode::Type::Array:
    scalar.type = JsonType::Array;
    break;
  case JsonNode::Type::Object:
    scalar.type = JsonType::Object;
    break;
  }
  return scalar;
}

// Whether the library passes over this value for a member of this kind.
bool skips(FieldKind kind, const JsonNode& value) {
  return bindingOf(kind, scalarOf(value).type) == Binding::Skipped;
}

class Binder {
public:
  explicit Binder(CheckedFile& file) : file_(file) {}

  void bindObject(const JsonNode& node, BoundObject& into, bool inEntry) {
    const SchemaInfo& schema = *into.schema;
    // Each key with the offset of its first occurrence, for the note of a
    // repeated one.
    std::map<std::string, std::size_t> seen;
    struct Repeated {
      const JsonMember* member;
      const FieldInfo* field;
      std::size_t first;
    };
    std::vector<Repeated> repeated;
    // The unknown keys with the key each looks like a slip for, reported
    // once all are known: two slips for one key make both renames unsafe.
    std::vector<UnknownKey> unknown;
    for (const JsonMember& member : node.members) {
      std::string key = cutAtNul(member.key);
      if (key.size() != member.key.size())
        file_.add(member.keyOffset, Rule::NulInText,
                  "key " + quoted(member.key) + " " + inTermOf(schema) +
                      " holds a NUL character; the library reads the key only up to it, as " +
                      quoted(key));
      const FieldInfo* field = schema.find(key.c_str());
      if (field == nullptr) {
        unknown.push_back({&member, closestMatch(key, keysOf(schema))});
        continue;
      }
      BoundSlot& slot = into.slots[static_cast<std::size_t>(field - schema.begin())];
      bindValue(member, *field, schema, slot, inEntry);
      auto [first, added] = seen.emplace(key, member.keyOffset);
      if (!added)
        repeated.push_back({&member, field, first->second});
    }
    // Said once the object is bound, so that the message can give the value
    // the member ends with.
    for (const Repeated& r : repeated)
      duplicateKey(*r.member, *r.field, schema,
                   into.slots[static_cast<std::size_t>(r.field - schema.begin())], r.first);
    if (!unknown.empty())
      unknownKeys(node, unknown, into, inEntry);
  }

  void bindPriv(const JsonNode& node) {
    if (node.type == JsonNode::Type::String) {
      nulInText(node, "a text in a \"priv\" block");
    } else if (node.type == JsonNode::Type::Array) {
      for (const JsonNode& element : node.elements)
        bindPriv(element);
    } else if (node.type == JsonNode::Type::Object) {
      std::map<std::string, std::size_t> seen;
      for (const JsonMember& member : node.members) {
        std::string key = cutAtNul(member.key);
        if (key.size() != member.key.size())
          file_.add(member.keyOffset, Rule::NulInText,
                    "key " + quoted(member.key) +
                        " in a \"priv\" block holds a NUL character; the library reads the key "
                        "only up to it, as " +
                        quoted(key));
        auto [first, added] = seen.emplace(key, member.keyOffset);
        if (!added)
          file_
              .add(member.keyOffset, Rule::DuplicateKey,
                   "key " + quoted(key) +
                       " is given twice in one \"priv\" object; the library keeps the first "
                       "value and drops this one")
              .note(file_.index, first->second, "the first " + quoted(key) + " of this object");
        bindPriv(member.value);
      }
    }
  }

private:
  struct UnknownKey {
    const JsonMember* member;
    std::string suggestion; // empty when no key is close
  };

  // The one object field of schema that the object does not give and whose
  // class knows every key of value (an object with at least one key), else
  // empty.
  static std::string shapeMatch(const JsonNode& value, const SchemaInfo& schema,
                                const std::unordered_set<std::string>& present) {
    if (value.type != JsonNode::Type::Object || value.members.empty())
      return {};
    std::string match;
    for (const FieldInfo& field : schema) {
      if (field.kind != FieldKind::Object || present.count(field.key) != 0)
        continue;
      const SchemaInfo& nested = *field.nested();
      bool fits = std::all_of(value.members.begin(), value.members.end(), [&](const JsonMember& m) {
        return nested.find(m.key.c_str()) != nullptr;
      });
      if (!fits)
        continue;
      if (!match.empty())
        return {}; // two members it could be
      match = field.key;
    }
    return match;
  }

  void unknownKeys(const JsonNode& object, std::vector<UnknownKey>& unknown, BoundObject& into,
                   bool inEntry) {
    const SchemaInfo& schema = *into.schema;
    std::unordered_set<std::string> present;
    for (const JsonMember& member : object.members)
      present.insert(member.key);
    // A key close to none whose value has the shape of the one object
    // member the object leaves out (keys of that member's class only) is
    // that member under another name: "ot" for a link's "to".
    for (UnknownKey& key : unknown)
      if (key.suggestion.empty())
        key.suggestion = shapeMatch(key.member->value, schema, present);
    std::unordered_map<std::string, std::size_t> slipsFor;
    for (const UnknownKey& key : unknown)
      if (!key.suggestion.empty())
        ++slipsFor[key.suggestion];
    for (UnknownKey& key : unknown) {
      const JsonMember& member = *key.member;
      std::string message = "unknown key " + quoted(member.key) + " " + inTermOf(schema);
      if (key.suggestion.empty()) {
        message +=
            "; the library ignores it (its keys are " + quotedList(keysOf(schema), " and ") + ")";
        file_.add(member.keyOffset, Rule::UnknownKey, std::move(message));
        continue;
      }
      const FieldInfo* field = schema.find(key.suggestion.c_str());
      // What the member keeps matters only when the object does not give it.
      bool given = present.count(key.suggestion) != 0;
      message += "; did you mean " + quoted(key.suggestion) + "? The library ignores it" +
                 (given ? std::string() : ", and " + staysAs(schema, *field, inEntry));
      // Renamed onto a key the object gives, or beside another slip for the
      // same key, the object would hold the key twice.
      FixSafety safety =
          given || slipsFor[key.suggestion] > 1 ? FixSafety::Unsafe : FixSafety::Safe;
      std::string title = "rename " + quoted(member.key) + " to " + quoted(key.suggestion);
      std::string replacement = jsonText(key.suggestion);
      // A slip for a known key loses what the author wrote: an error. A key
      // close to none stays a warning, as people add keys of their own.
      file_
          .add(member.keyOffset, Rule::UnknownKey, Severity::Error, std::move(message),
               std::move(key.suggestion))
          .fix(std::move(title), safety, {{member.keyOffset, std::move(replacement)}});
      // The first slip for a key the object leaves out is what it lost.
      BoundSlot& slot = into.slots[static_cast<std::size_t>(field - schema.begin())];
      if (!given && slot.lost == kNotLost)
        lose(slot, member.value);
    }
  }

  void duplicateKey(const JsonMember& member, const FieldInfo& field, const SchemaInfo& schema,
                    const BoundSlot& slot, std::size_t first) {
    std::string message = "key " + quoted(field.key) + " is given twice " + inTermOf(schema) + "; ";
    switch (field.kind) {
    case FieldKind::Text:
      message += "the library keeps the last value, " + quoted(slot.text);
      break;
    case FieldKind::Integer:
      message += "the library keeps the last value, " + std::to_string(slot.integer);
      break;
    case FieldKind::Object:
      message += "the library binds both, this one over the first";
      break;
    case FieldKind::TextArray:
    case FieldKind::ObjectArray:
      message += "the library collects the entries of both arrays";
      break;
    case FieldKind::Value:
      message += "the library binds both into one tree, keeping the first value of a key both give";
      break;
    }
    file_.add(member.keyOffset, Rule::DuplicateKey, std::move(message))
        .note(file_.index, first, "the first " + quoted(field.key) + " of this object");
  }

  // Records that the value of slot's key was given but not bound, by the
  // finding just added.
  void lose(BoundSlot& slot, const JsonNode& value) {
    if (slot.present)
      return;
    slot.lost = file_.findings.size() - 1;
    slot.meant = &value;
  }

  void wrongType(const JsonNode& value, const FieldInfo& field, const SchemaInfo& schema,
                 bool inEntry, const std::string& what) {
    file_.add(value.offset, Rule::WrongType,
              quoted(field.key) + " " + inTermOf(schema) + " takes " + typeExpected(field) +
                  ", not " + jsonTypeName(value) + "; " + what + (what.empty() ? "" : ", and ") +
                  staysAs(schema, field, inEntry));
  }

  void nulInText(const JsonNode& value, const std::string& what) {
    std::size_t nul = value.text.find('\0');
    if (nul == std::string::npos)
      return;
    file_.add(value.offset, Rule::NulInText,
              what + " holds a NUL character; the library keeps only the text before it, " +
                  quoted(value.text.substr(0, nul)));
  }

  void bindValue(const JsonMember& member, const FieldInfo& field, const SchemaInfo& schema,
                 BoundSlot& slot, bool inEntry) {
    const JsonNode& value = member.value;
    auto bound = [&] {
      slot.present = true;
      slot.keyOffset = member.keyOffset;
      slot.valueOffset = value.offset;
    };
    switch (field.kind) {
    case FieldKind::Text:
      if (skips(field.kind, value)) {
        wrongType(value, field, schema, inEntry, "the library skips it");
        lose(slot, value);
        return;
      }
      nulInText(value, quoted(field.key) + " " + inTermOf(schema));
      bound();
      detail::bindText(scalarOf(value), slot.text);
      return;
    case FieldKind::Integer:
      bindInteger(value, field, schema, slot, inEntry);
      if (!skips(field.kind, value))
        bound();
      return;
    case FieldKind::Object:
      if (skips(field.kind, value)) {
        wrongType(value, field, schema, inEntry, "the library skips it");
        lose(slot, value);
        return;
      }
      if (!slot.present)
        slot.object->offset = value.offset;
      bound();
      bindObject(value, *slot.object, inEntry);
      return;
    case FieldKind::TextArray:
    case FieldKind::ObjectArray:
      if (skips(field.kind, value)) {
        wrongType(value, field, schema, inEntry, "the library skips it");
        lose(slot, value);
        return;
      }
      bound();
      for (const JsonNode& element : value.elements)
        bindElement(element, field, schema, slot);
      return;
    case FieldKind::Value:
      bound();
      bindPriv(value);
      return;
    }
  }

  void bindInteger(const JsonNode& value, const FieldInfo& field, const SchemaInfo& schema,
                   BoundSlot& slot, bool inEntry) {
    switch (value.type) {
    case JsonNode::Type::Integer: {
      detail::bindInteger(scalarOf(value), slot.integer);
      bool fits =
          value.negative ? value.magnitude <= 0x80000000ULL : value.magnitude <= 0x7FFFFFFFULL;
      slot.cut = !fits;
      if (!fits)
        file_.add(value.offset, Rule::IntRange,
                  quoted(field.key) + " " + inTermOf(schema) + " holds a 32-bit integer, from " +
                      "-2147483648 to 2147483647; the library keeps the low 32 bits of " +
                      decimal(value) + ", so " + field.key + " becomes " +
                      std::to_string(slot.integer));
      return;
    }
    case JsonNode::Type::BigInteger:
      file_.add(value.offset, Rule::IntRange,
                quoted(field.key) + " " + inTermOf(schema) + " holds a 32-bit integer, and " +
                    decimal(value) + " is past even 64 bits; the library skips it, and " +
                    staysAs(schema, field, inEntry));
      lose(slot, value);
      return;
    case JsonNode::Type::Null:
    case JsonNode::Type::True:
    case JsonNode::Type::False:
      detail::bindInteger(scalarOf(value), slot.integer);
      file_.add(value.offset, Rule::WrongType,
                quoted(field.key) + " " + inTermOf(schema) + " takes an integer, not " +
                    jsonTypeName(value) + "; the library binds 0 for it");
      return;
    case JsonNode::Type::Fraction:
      file_.add(value.offset, Rule::WrongType,
                quoted(field.key) + " " + inTermOf(schema) + " takes an integer, not a fraction (" +
                    value.text + "); the library skips it, and " + staysAs(schema, field, inEntry));
      lose(slot, value);
      return;
    default:
      wrongType(value, field, schema, inEntry, "the library skips it");
      lose(slot, value);
      return;
    }
  }

  void bindElement(const JsonNode& element, const FieldInfo& field, const SchemaInfo& schema,
                   BoundSlot& slot) {
    const FieldKind entry = detail::entryKind(field.kind);
    if (field.kind == FieldKind::TextArray) {
      if (skips(entry, element)) {
        file_.add(element.offset, Rule::WrongType,
                  "an entry of " + quoted(field.key) + " " + inTermOf(schema) +
                      " must be a text, not " + jsonTypeName(element) +
                      "; the library adds an empty text in its place");
        slot.texts.push_back({std::string(), element.offset});
        slot.textSet.emplace();
        return;
      }
      nulInText(element, "an entry of " + quoted(field.key) + " " + inTermOf(schema));
      slot.texts.push_back({std::string(), element.offset});
      detail::bindText(scalarOf(element), slot.texts.back().text);
      slot.textSet.insert(slot.texts.back().text);
      return;
    }
    const SchemaInfo& entrySchema = *field.nested();
    slot.entries.emplace_back(entrySchema, element.offset);
    if (skips(entry, element)) {
      file_.add(element.offset, Rule::WrongType,
                "an entry of " + quoted(field.key) + " " + inTermOf(schema) + " must be " +
                    termOf(entrySchema) + " (an object), not " + jsonTypeName(element) +
                    "; the library adds an empty " + bareTermOf(entrySchema) + " in its place");
      return;
    }
    bindObject(element, slot.entries.back(), true);
  }

  CheckedFile& file_;
};

} // namespace

void bindFile(const JsonNode& tree, CheckedFile& file) {
  file.root.offset = tree.offset;
  if (tree.type != JsonNode::Type::Object) {
    file.add(tree.offset, Rule::WrongType,
             std::string("the top level of a ") + kindDescription(file.kind) +
                 " must be an object, not " + jsonTypeName(tree) +
                 "; the library binds nothing from this file");
    return;
  }
  Binder(file).bindObject(tree, file.root, false);
}

} // namespace mox::check
