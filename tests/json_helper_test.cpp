/*
 * Tests the binding between JSON texts and the schema classes from both directions. FromJson
 * parses a whole text, logs a line if that fails, and hands the root to the object's ParseJson;
 * the classes bind their members by key, BaseParse and BaseWrite convert single values, and ToJson
 * writes the result. Most tests bind a text onto an object with known contents and compare members
 * or ToJson output, so an unwanted change shows as well as a missing one. Syntax errors and
 * nesting are checked against rapidjson parsing the same text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include "moxparser/moxparser.h"
#include "test_support.h"

namespace {

using moxtest::LogCapture;

// The count must not be negative: the cast for reserve would turn it into a huge size. Reserving
// ahead matters for the nesting tests, which build texts from 100000 pieces.
std::string repeat(const std::string& piece, int times) {
  std::string out;
  out.reserve(piece.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i)
    out += piece;
  return out;
}

// The load failure line FromJson logs for an error that rapidjson reports.
std::string loadFailure(int code, std::size_t offset) {
  // The message comes from rapidjson's own table and is not spelled out here, so only the code and
  // the offset have to be supplied.
  return "FromJson: Json Load Failed: [Error Code: " + std::to_string(code) + "] " +
         rapidjson::GetParseError_En(static_cast<rapidjson::ParseErrorCode>(code)) + " at " +
         std::to_string(offset);
}

// --- The schema-class pattern -------------------------------------------

TEST(SchemaBinding, RepeatedScalarKeysKeepTheLastOccurrenceAndUnknownKeysAreIgnored) {
  DirectionAttr end;
  // "port" goes from "x" to "z" because pairs are bound in document order and a later one
  // overwrites. The nested "name" inside the unknown "d" must not reach the outer member.
  JsonHelper::FromJson(&end, R"({"port":"x","name":"y","port":"z","c":1,"d":{"name":"no"}})");
  EXPECT_EQ(end.name, "y");
  EXPECT_EQ(end.port, "z");

  Nodes node;
  JsonHelper::FromJson(&node, R"({"node_major":1,"node_minor":5,"node_major":2})");
  EXPECT_EQ(node.node_major, 2);
  EXPECT_EQ(node.node_minor, 5);
}

TEST(SchemaBinding, RepeatedArrayKeysCollectAndObjectKeysBindOnTop) {
  Nodes node;
  // An array member is not cleared when its key comes again, so the second "inputs" appends to
  // "a". This is the opposite of the scalar rule above.
  JsonHelper::FromJson(&node, R"({"inputs":["a"],"outputs":["o"],"inputs":["b","c"]})");
  EXPECT_EQ(std::vector<std::string>(node.inputs.items.begin(), node.inputs.items.end()),
            (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(node.outputs.items.size(), 1u);

  NodesRoot root;
  JsonHelper::FromJson(&root, R"({"nodes":[{"id":"1"}],"DataLicense":"L","nodes":[{"id":"2"}]})");
  ASSERT_EQ(root.nodes.items.size(), 2u);
  EXPECT_EQ(root.nodes.items.front().id, "1");
  EXPECT_EQ(root.nodes.items.back().id, "2");

  Linkage link;
  // An object member is bound onto and not replaced: the second "from" changes the name to "b".
  JsonHelper::FromJson(&link,
                       R"({"from":{"name":"a","port":"p"},"to":{"name":"t"},"from":{"name":"b"}})");
  EXPECT_EQ(link.from.name, "b");
  EXPECT_EQ(link.from.port, "p"); // the second "from" lacks "port"
  EXPECT_EQ(link.to.name, "t");
}

TEST(SchemaBinding, AbsentKeysLeaveMembersAsAnEarlierBindingLeftThem) {
  DirectionAttr end;
  JsonHelper::FromJson(&end, R"({"name":"a","port":"p"})");
  // Binding does not reset the object first. A caller that reuses one object for two documents
  // gets a mixture of both, here the name of the first and the port of the second.
  JsonHelper::FromJson(&end, R"({"port":"q"})");
  EXPECT_EQ(end.name, "a");
  EXPECT_EQ(end.port, "q");
  JsonHelper::FromJson(&end, "{}");
  EXPECT_EQ(end.name, "a");
  EXPECT_EQ(end.port, "q");
}

TEST(SchemaBinding, NamesMatchExactlyAndCaseSensitivelyUpToTheirFirstNul) {
  struct Case {
    const char* json;
    bool binds;
  };
  // Keys are cut at a NUL before they are compared. "name" followed by a NUL and "tail" therefore
  // binds, while "na", NUL, "me" is compared as "na" and does not.
  const Case cases[] = {
      {R"({"name":"new"})", true},           {R"({"Name":"new"})", false},
      {R"({"NAME":"new"})", false},          {R"({"name ":"new"})", false},
      {R"({" name":"new"})", false},         {R"({"nam":"new"})", false},
      {R"({"names":"new"})", false},         {R"({"name\u0000":"new"})", true},
      {R"({"name\u0000tail":"new"})", true}, {R"({"na\u0000me":"new"})", false},
      {R"({"\u006eame":"new"})", true}, // an escape that spells the same name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    DirectionAttr end;
    // Starting from "old" separates a skipped key from one that bound an empty text.
    end.name = "old";
    JsonHelper::FromJson(&end, c.json);
    EXPECT_EQ(end.name, c.binds ? "new" : "old");
  }
}

// Every member kind meets a value of every JSON type it does not take. The
// member keeps what it held; only an integer meeting null, true or false
// becomes 0. A debug build asserts inside rapidjson if the binding reads a
// value through an accessor of another type, so these cases also show that
// none is called.
TEST(SchemaBinding, ValuesOfTheWrongTypeAreSkipped) {
  // These are the kinds the binding tells apart, not rapidjson's own types: numbers are split into
  // whole ones and fractions, since an integer member takes only the former.
  enum Type { Null, Bool, Integer, Fraction, Text, Array, Object };
  struct Sample {
    const char* json;
    Type type;
  };
  // "1e2" and "-0.0" count as fractions although their values are whole, because rapidjson stores
  // a number written with a point or an exponent as a double.
  const Sample samples[] = {
      {"null", Null},
      {"true", Bool},
      {"false", Bool},
      {"0", Integer},
      {"-7", Integer},
      {"4294967297", Integer},
      {"18446744073709551615", Integer},
      {"-9223372036854775808", Integer},
      {"1.5", Fraction},
      {"1e2", Fraction},
      {"-0.0", Fraction},
      {"1e300", Fraction},
      {R"("")", Text},
      {R"("x")", Text},
      {R"("7")", Text},
      {"[]", Array},
      {R"(["x"])", Array},
      {"[1]", Array},
      {"[{}]", Array},
      {"{}", Object},
      {R"({"name":"x","id":"x"})", Object},
  };
  // The factory returns the base class, so a single loop can drive members of different schema
  // classes. The list of taken types names the samples to leave out, not those to try.
  struct Member {
    const char* kind;
    std::function<std::unique_ptr<JsonHelper>()> make;
    const char* key;
    const char* prior; // gives the member a value of its own type
    std::vector<Type> takes;
  };
  const Member members[] = {
      {"text", [] { return std::make_unique<Nodes>(); }, "id", R"({"id":"kept"})", {Text}},
      {"integer",
       [] { return std::make_unique<Nodes>(); },
       "node_major",
       R"({"node_major":9})",
       {Integer}},
      {"text array",
       [] { return std::make_unique<Nodes>(); },
       "inputs",
       R"({"inputs":["kept"]})",
       {Array}},
      {"object",
       [] { return std::make_unique<Linkage>(); },
       "from",
       R"({"from":{"name":"kept","port":"p"}})",
       {Object}},
      {"object array",
       [] { return std::make_unique<NodesRoot>(); },
       "nodes",
       R"({"nodes":[{"id":"kept"}]})",
       {Array}},
      {"object array",
       [] { return std::make_unique<Pipelie>(); },
       "linkages",
       R"({"linkages":[{"from":{"name":"kept"}}]})",
       {Array}},
  };
  for (const Member& member : members) {
    for (const Sample& sample : samples) {
      bool takes = false;
      for (Type type : member.takes)
        takes = takes || type == sample.type;
      // A value of the right type changes the member by design, so it has no place in a test that
      // expects the prior contents.
      if (takes)
        continue;
      SCOPED_TRACE(std::string(member.kind) + " \"" + member.key + "\" meets " + sample.json);
      std::unique_ptr<JsonHelper> object = member.make();
      JsonHelper::FromJson(object.get(), member.prior);
      // The expectation is the object's own output before the bad value arrives. It covers every
      // member that ToJson writes, so a change to a neighbouring member fails too.
      std::string expected = object->ToJson();
      if (std::strcmp(member.kind, "integer") == 0 &&
          (sample.type == Null || sample.type == Bool)) {
        // For this exception the expected output is taken from a second object bound from the
        // number 0. The "node_major" of 9 must become 0 and not stay 9.
        std::unique_ptr<JsonHelper> zeroed = member.make();
        JsonHelper::FromJson(zeroed.get(), std::string("{\"") + member.key + "\":0}");
        expected = zeroed->ToJson();
      }
      LogCapture log;
      JsonHelper::FromJson(object.get(),
                           std::string("{\"") + member.key + "\":" + sample.json + "}");
      EXPECT_EQ(object->ToJson(), expected);
      // A skipped value is silent: the text itself is valid JSON, and only a text that fails to
      // load produces a line.
      EXPECT_TRUE(log.lines().empty());
    }
  }
}

TEST(SchemaBinding, ARootThatIsNoObjectBindsNothing) {
  // The last two roots wrap keys that the documents know, such as "nodes" and "name", in an array.
  // They show that the binding does not descend into a root of the wrong type.
  const char* roots[] = {"null",
                         "true",
                         "false",
                         "0",
                         "-1",
                         "2.5",
                         R"("nodes")",
                         "[]",
                         R"([{"nodes":[{"id":"x"}],"name":"x","priority":{"name":"x"}}])",
                         R"([["name","x"]])"};
  std::function<std::unique_ptr<JsonHelper>()> documents[] = {
      [] { return std::make_unique<NodesRoot>(); },
      [] { return std::make_unique<Pipelie>(); },
      [] { return std::make_unique<sessionroot>(); },
      [] { return std::make_unique<pluginRoot>(); },
      [] { return std::make_unique<Target>(); },
      [] { return std::make_unique<Priorityroot>(); },
  };
  for (const auto& make : documents) {
    std::unique_ptr<JsonHelper> fresh = make();
    // The output of an untouched document serves as the expectation, which avoids writing out the
    // default form of six classes.
    const std::string empty = fresh->ToJson();
    for (const char* root : roots) {
      SCOPED_TRACE(empty + " <- " + root);
      std::unique_ptr<JsonHelper> document = make();
      LogCapture log;
      JsonHelper::FromJson(document.get(), root);
      EXPECT_EQ(document->ToJson(), empty);
      EXPECT_TRUE(log.lines().empty());
    }
  }
}

// --- BaseParse and BaseWrite ---------------------------------------------

// Parses a text that is known to be valid JSON.
class Value {
public:
  // Parse errors are reported with EXPECT because the ASSERT macros return from the function,
  // which a constructor does not allow.
  explicit Value(const std::string& json) {
    doc_.Parse(json.c_str());
    EXPECT_FALSE(doc_.HasParseError()) << json;
  }
  // The reference is valid only as long as this object lives. In calls like
  // BaseParse(Value(text).get(), out) the temporary lasts until the end of the statement, which is
  // long enough.
  const rapidjson::Value& get() const { return doc_; }

private:
  rapidjson::Document doc_;
};

// One value bound by the four integer overloads, each over the old value
// 12345, which stays where a binding skips the value.
struct IntegerBindings {
  // The member initializers run before this body, so 12345 is in place before any value is bound.
  explicit IntegerBindings(const rapidjson::Value& value) {
    JsonHelper::BaseParse(value, asInt);
    JsonHelper::BaseParse(value, asLong);
    JsonHelper::BaseParse(value, asUnsigned);
    JsonHelper::BaseParse(value, asUnsignedLong);
  }
  int asInt = 12345;
  long asLong = 12345;
  unsigned asUnsigned = 12345;
  unsigned long asUnsignedLong = 12345;
};

TEST(BaseParse, IntegerTypesKeepTheLowBitsOfTheNumber) {
  // long and unsigned long are given as a 64-bit long binds them; where long
  // has 32 bits (32-bit Arm), it keeps the low 32 bits of the same number,
  // as int does.
  struct Case {
    const char* json;
    int asInt;
    int64_t asLong64;
    unsigned asUnsigned;
    uint64_t asUnsignedLong64;
  };
  // The number is reduced to the width of the target and not clamped. 4294967297 is 2^32 + 1, so
  // 32 bits keep 1, and 1099511627776 is 2^40, so they keep 0. For -2147483649 the low 32 bits are
  // 0x7FFFFFFF, which gives the positive 2147483647. INT_MIN is written as a subtraction because
  // 2147483648 alone does not fit an int.
  const Case cases[] = {
      {"0", 0, 0, 0u, 0u},
      {"-1", -1, -1, 4294967295u, 18446744073709551615u},
      {"2147483647", 2147483647, 2147483647, 2147483647u, 2147483647u},
      {"2147483648", -2147483647 - 1, 2147483648, 2147483648u, 2147483648u},
      {"4294967295", -1, 4294967295, 4294967295u, 4294967295u},
      {"4294967297", 1, 4294967297, 1u, 4294967297u},
      {"-2147483649", 2147483647, -2147483649, 2147483647u, 18446744071562067967u},
      {"1099511627776", 0, 1099511627776, 0u, 1099511627776u},
      {"18446744073709551615", -1, -1, 4294967295u, 18446744073709551615u},
      {"-9223372036854775808", 0, INT64_MIN, 0u, 9223372036854775808u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Value value(c.json);
    IntegerBindings bound(value.get());
    EXPECT_EQ(bound.asInt, c.asInt);
    // The cast narrows the 64-bit expectation where long has 32 bits, so the same table serves
    // both widths.
    EXPECT_EQ(bound.asLong, static_cast<long>(c.asLong64));
    EXPECT_EQ(bound.asUnsigned, c.asUnsigned);
    EXPECT_EQ(bound.asUnsignedLong, static_cast<unsigned long>(c.asUnsignedLong64));
    // Runs only where long is as wide as int, and there checks the long results against the int
    // columns as well.
    if (sizeof(long) == sizeof(int)) {
      EXPECT_EQ(bound.asLong, c.asInt);
      EXPECT_EQ(bound.asUnsignedLong, c.asUnsigned);
    }

    // A schema class binds its integer members exactly as BaseParse for int.
    Nodes node;
    JsonHelper::FromJson(&node, std::string("{\"data_minor\":") + c.json + "}");
    EXPECT_EQ(node.data_minor, c.asInt);
  }
}

TEST(BaseParse, IntegerTypesTakeNullAndBooleansAsZeroAndSkipOtherValues) {
  struct Case {
    const char* json;
    bool zero; // else the old value stays
  };
  const Case cases[] = {{"null", true}, {"true", true},   {"false", true}, {"1.5", false},
                        {"1e2", false}, {"\"7\"", false}, {"[7]", false},  {"{}", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Value value(c.json);
    IntegerBindings bound(value.get());
    // One expectation serves all four types, since both 0 and 12345 fit each of them without
    // conversion loss.
    long expected = c.zero ? 0 : 12345;
    EXPECT_EQ(bound.asInt, expected);
    EXPECT_EQ(bound.asLong, expected);
    EXPECT_EQ(bound.asUnsigned, static_cast<unsigned>(expected));
    EXPECT_EQ(bound.asUnsignedLong, static_cast<unsigned long>(expected));
  }
}

TEST(BaseParse, DoubleTakesEveryKindOfNumber) {
  struct Case {
    const char* json;
    double expected;
  };
  // Integers are accepted here, unlike fractions by the integer overloads. 18446744073709551615
  // cannot be held exactly in a double; the literal rounds in the same way as the binding, so the
  // exact comparison still holds.
  const Case cases[] = {
      {"3", 3.0},
      {"-3", -3.0},
      {"2.5", 2.5},
      {"1e300", 1e300},
      {"4294967297", 4294967297.0},
      {"18446744073709551615", 18446744073709551615.0},
      {"-9223372036854775808", -9223372036854775808.0},
      {"null", 7.0}, // not a number: the old value stays
      {"true", 7.0},
      {"\"3\"", 7.0},
      {"[3]", 7.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    double out = 7.0;
    JsonHelper::BaseParse(Value(c.json).get(), out);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(BaseParse, BoolIsTrueOnlyForTheLiteralTrue) {
  struct Case {
    const char* json;
    bool expected;
  };
  // Unlike the other overloads, the bool one does not skip a foreign value but stores false, so an
  // old true is lost when the document holds null or 1.
  const Case cases[] = {{"true", true},    {"false", false}, {"null", false},
                        {"1", false},      {"0", false},     {"\"true\"", false},
                        {"[true]", false}, {"{}", false},    {"1.0", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // The start value is the opposite of the expected one, so a binding that left the variable
    // alone would fail in every case.
    bool out = !c.expected;
    JsonHelper::BaseParse(Value(c.json).get(), out);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(BaseParse, TextReplacesTheOldContentsUpToTheFirstNul) {
  struct Case {
    const char* json;
    std::string expected;
  };
  // A text that is empty or starts with a NUL clears the old contents, while a value of another
  // type keeps "old". The escape for U+00E9 arrives as two bytes of UTF-8.
  const Case cases[] = {
      {R"("new")", "new"},         {R"("")", ""}, {R"("a\u0000b")", "a"}, {R"("\u0000")", ""},
      {R"("\u00e9")", "\xc3\xa9"}, {"1", "old"},  {"null", "old"},        {"[\"x\"]", "old"},
      {R"({"a":"x"})", "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    std::string out = "old";
    JsonHelper::BaseParse(Value(c.json).get(), out);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(BaseParse, CharBufferGetsAtMostEightCharactersAndNoTerminator) {
  struct Case {
    const char* json;
    const char* expected; // the whole 11-character buffer afterwards
  };
  // The ten-letter text stops after "h", and "abc" changes three characters and leaves the rest as
  // they were. With a NUL after the "a" only that one letter is copied. Callers have to end the
  // buffer themselves.
  const Case cases[] = {
      {R"("abcdefghij")", "abcdefgh###"},
      {R"("abcdefgh")", "abcdefgh###"},
      {R"("abc")", "abc########"},
      {R"("")", "###########"},
      {R"("a\u0000bcd")", "a##########"},
      {"12345", "###########"},
      {"null", "###########"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // Eleven marks show which positions were written. The NUL at index 11 lies beyond the eight
    // that can be overwritten, so the string comparison is sure to end.
    char buffer[12];
    std::memset(buffer, '#', 11);
    buffer[11] = '\0';
    JsonHelper::BaseParse(Value(c.json).get(), buffer);
    EXPECT_STREQ(buffer, c.expected);
  }
}

TEST(BaseWrite, EveryOverloadWritesItsJsonValue) {
  // The writer holds a reference to the buffer and sends its output there, so the buffer has to be
  // declared first and outlive it.
  rapidjson::StringBuffer buffer;
  JsonHelper::Writer writer(buffer);
  int i = -5;
  // The ends of long's own range, whatever its width.
  long l = std::numeric_limits<long>::min();
  unsigned u = 4294967295u;
  unsigned long ul = std::numeric_limits<unsigned long>::max();
  // The two doubles show that a whole value keeps its point: 3.0 is written as "3.0" and would be
  // read back as a double, not as an integer.
  double fraction = 2.5;
  double whole = 3.0;
  bool yes = true;
  bool no = false;
  // The length is given because the constructor without it would already stop at the NUL, and the
  // cut made by BaseWrite would go untested.
  std::string withNul("a\0b", 3);
  std::string escaped = "q\"\\\n\x01";
  std::string empty;
  char chars[] = "xyz";
  // A JSON text has one root, so the values are wrapped in an array to let a single writer take
  // them all.
  writer.StartArray();
  JsonHelper::BaseWrite(writer, i);
  JsonHelper::BaseWrite(writer, l);
  JsonHelper::BaseWrite(writer, u);
  JsonHelper::BaseWrite(writer, ul);
  JsonHelper::BaseWrite(writer, fraction);
  JsonHelper::BaseWrite(writer, whole);
  JsonHelper::BaseWrite(writer, yes);
  JsonHelper::BaseWrite(writer, no);
  JsonHelper::BaseWrite(writer, withNul);
  JsonHelper::BaseWrite(writer, escaped);
  JsonHelper::BaseWrite(writer, empty);
  JsonHelper::BaseWrite(writer, chars);
  writer.EndArray();
  EXPECT_EQ(std::string(buffer.GetString()), "[-5," + std::to_string(l) + ",4294967295," +
                                                 std::to_string(ul) +
                                                 R"(,2.5,3.0,true,false,"a",)"
                                                 R"("q\"\\\n\u0001","","xyz"])");
}

// --- FromJson and ToJson --------------------------------------------------

// Records what FromJson hands to ParseJson.
class Probe : public JsonHelper {
public:
  // Stores the type and not the value, because the value belongs to a document inside FromJson,
  // and keeping a pointer to it would go wrong after the return.
  void ParseJson(const rapidjson::Value& value, void* dest) override {
    types.push_back(value.GetType());
    dests.push_back(dest);
  }
  std::vector<rapidjson::Type> types;
  std::vector<void*> dests;
};

TEST(FromJson, HandsTheRootToParseJsonOnceWithANullDestAlsoAfterAFailure) {
  struct Case {
    const char* json;
    rapidjson::Type root;
  };
  // In the last two cases the parse fails, and ParseJson is still called, with a null root. A
  // schema class binds nothing from null, which is how a failed load leaves the object unchanged.
  const Case cases[] = {{"[1]", rapidjson::kArrayType},
                        {"{}", rapidjson::kObjectType},
                        {"\"x\"", rapidjson::kStringType},
                        {"{} {}", rapidjson::kNullType},
                        {"", rapidjson::kNullType}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    LogCapture log;
    Probe probe;
    JsonHelper::FromJson(&probe, c.json);
    EXPECT_EQ(probe.types, std::vector<rapidjson::Type>{c.root});
    EXPECT_EQ(probe.dests, std::vector<void*>{nullptr});
  }
}

TEST(FromJson, TheBaseClassBindsAndWritesNothing) {
  LogCapture log;
  // The base class can be used directly: its ParseJson ignores the value, and its ToJson gives an
  // empty string rather than "{}" or "null".
  JsonHelper base;
  JsonHelper::FromJson(&base, R"({"a":1})");
  EXPECT_EQ(base.ToJson(), "");
  EXPECT_TRUE(log.lines().empty());
}

TEST(FromJson, AnEmptyTextLogsErrorCodeOneWithANullTagAndBindsNothing) {
  DirectionAttr end;
  end.name = "kept";
  LogCapture log;
  JsonHelper::FromJson(&end, "");
  EXPECT_EQ(log.texts(),
            std::vector<std::string>{
                "FromJson: Json Load Failed: [Error Code: 1] The document is empty. at 0"});
  // Stops the test here if no line came, since the checks below index the first one.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].level, 1);
  EXPECT_EQ(log.lines()[0].tag, "-");
  EXPECT_EQ(end.name, "kept");
}

TEST(FromJson, DataAfterTheRootFailsTheWholeText) {
  LogCapture log;
  DirectionAttr end;
  // The first object is complete and would bind if it were bound while parsing. Both members stay
  // empty because the whole text is read before anything is bound. The first object takes 23
  // characters and a blank follows, so the error is at offset 24.
  JsonHelper::FromJson(&end, R"({"name":"a","port":"b"} {})");
  EXPECT_EQ(end.name, "");
  EXPECT_EQ(end.port, "");
  JsonHelper::FromJson(&end, "{} {}");
  EXPECT_EQ(log.failures(),
            (std::vector<std::string>{loadFailure(2, 24),
                                      "FromJson: Json Load Failed: [Error Code: 2] The document "
                                      "root must not be followed by other values. at 3"}));
}

// The code, message and offset of every failure are rapidjson's own.
TEST(FromJson, ParseErrorsAreReportedAsRapidjsonReportsThem) {
  // The text is a std::string because the last case has a NUL in the middle.
  struct Case {
    std::string json;
    int code;
    std::size_t offset;
  };
  // The offset counts bytes from the start of the text, and for a text that breaks off it equals
  // the length, as in "tru" with 3. In the last case the NUL is at index 3, where a value is
  // missing after the comma, so the error is reported there and the "2" plays no part.
  const Case cases[] = {
      {"", rapidjson::kParseErrorDocumentEmpty, 0},
      {"  \n", rapidjson::kParseErrorDocumentEmpty, 3},
      {"{} {}", rapidjson::kParseErrorDocumentRootNotSingular, 3},
      {"01", rapidjson::kParseErrorDocumentRootNotSingular, 1},
      {"[1,]", rapidjson::kParseErrorValueInvalid, 3},
      {"tru", rapidjson::kParseErrorValueInvalid, 3},
      {"NaN", rapidjson::kParseErrorValueInvalid, 0},
      {"[", rapidjson::kParseErrorValueInvalid, 1},
      {"{1:2}", rapidjson::kParseErrorObjectMissName, 1},
      {R"({"a":1,})", rapidjson::kParseErrorObjectMissName, 7},
      {R"({"a" 1})", rapidjson::kParseErrorObjectMissColon, 5},
      {R"({"a":1)", rapidjson::kParseErrorObjectMissCommaOrCurlyBracket, 6},
      {"[1 2]", rapidjson::kParseErrorArrayMissCommaOrSquareBracket, 3},
      {R"("\u12G4")", rapidjson::kParseErrorStringUnicodeEscapeInvalidHex, 1},
      {R"("\uD800")", rapidjson::kParseErrorStringUnicodeSurrogateInvalid, 1},
      {R"("\x")", rapidjson::kParseErrorStringEscapeInvalid, 1},
      {"[\"\x01\"]", rapidjson::kParseErrorStringEscapeInvalid, 2},
      {"\"abc", rapidjson::kParseErrorStringMissQuotationMark, 4},
      {"[1e309]", rapidjson::kParseErrorNumberTooBig, 1},
      {"1.", rapidjson::kParseErrorNumberMissFraction, 2},
      {"1e", rapidjson::kParseErrorNumberMissExponent, 2},
      // A NUL ends the text: what follows it is never seen.
      {std::string("[1,\0 2]", 7), rapidjson::kParseErrorValueInvalid, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    rapidjson::Document reference;
    reference.Parse(c.json.c_str());
    // The table is first checked against rapidjson itself. If these fail, the table does not fit
    // the rapidjson in use and the library is not at fault.
    ASSERT_EQ(reference.GetParseError(), c.code);
    ASSERT_EQ(reference.GetErrorOffset(), c.offset);

    // checkJsonText reports the failure as data, while FromJson below logs it. Both must agree on
    // code and offset for the same text.
    mox::JsonStatus status = mox::checkJsonText(c.json);
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(status.offset, c.offset);
    EXPECT_FALSE(status.tooDeep);

    LogCapture log;
    Pipelie doc;
    JsonHelper::FromJson(&doc, c.json);
    EXPECT_EQ(log.texts(), std::vector<std::string>{loadFailure(c.code, c.offset)});
    // The failed document must still write the same output as one that was never bound.
    EXPECT_EQ(doc.ToJson(), Pipelie().ToJson());
  }
}

TEST(ToJson, WritesCompactTextInKeyOrder) {
  Linkage link;
  // The input has "to" before "from", "port" before "name" and blanks around them. None of this
  // survives, because the order comes from the class and not from the text.
  JsonHelper::FromJson(&link,
                       R"({ "to" : { "port" : "in" , "name" : "b" }, "from": {"name":"a"} })");
  EXPECT_EQ(link.ToJson(), R"({"from":{"name":"a","port":""},"to":{"name":"b","port":"in"}})");
  DirectionAttr end;
  end.name = std::string("cut\0here", 8);
  EXPECT_EQ(end.ToJson(), R"({"name":"cut","port":""})");
}

// --- Nesting ----------------------------------------------------------------

struct Nesting {
  // A nested text is a number of opening pieces, an innermost value, and the same number of
  // closing pieces.
  const char* shape;
  std::string open; // one piece, one or two levels deep
  std::string inner;
  std::string close;
};

// An array may be empty, but a key needs a value, so the shapes with objects put a 0 in the
// middle. The third shape gains two levels per piece, the others one.
const Nesting kShapes[] = {
    {"arrays", "[", "", "]"},
    {"objects", R"({"a":)", "0", "}"},
    {"arrays of objects", R"([{"a":)", "0", "}]"},
};

std::string nested(const Nesting& shape, int pieces) {
  return repeat(shape.open, pieces) + shape.inner + repeat(shape.close, pieces);
}

int levelsPerPiece(const Nesting& shape) {
  // Counts the opening brackets and braces, so the level count follows from the shape and need not
  // be kept beside it. The pieces contain neither sign inside a quoted key.
  return static_cast<int>(std::count(shape.open.begin(), shape.open.end(), '[') +
                          std::count(shape.open.begin(), shape.open.end(), '{'));
}

TEST(Nesting, DocumentsUpToTheLimitParseExactlyAsRapidjsonParsesThem) {
  EXPECT_GE(mox::kMaxJsonDepth, 512);
  for (const Nesting& shape : kShapes) {
    SCOPED_TRACE(shape.shape);
    const int levels = levelsPerPiece(shape);
    ASSERT_GT(levels, 0);
    // For a limit of 1024 this gives 1024 pieces of the first two shapes and 512 of the third. The
    // assertion below catches a limit that does not divide evenly, as the text would then stop
    // short of it.
    int pieces = mox::kMaxJsonDepth / levels;
    ASSERT_EQ(pieces * levels, mox::kMaxJsonDepth);
    std::string text = nested(shape, pieces);

    rapidjson::Document ours;
    mox::JsonStatus status = mox::parseJsonText(ours, text);
    rapidjson::Document reference;
    reference.Parse(text.c_str());
    ASSERT_FALSE(reference.HasParseError());
    EXPECT_TRUE(status.ok());
    // Compares the two documents by content through all levels, not just the absence of an error.
    EXPECT_TRUE(ours == reference);

    LogCapture log;
    NodesRoot root;
    JsonHelper::FromJson(&root, text);
    EXPECT_TRUE(log.lines().empty());
  }

  // Exactly at the limit, with an error at the innermost level: rapidjson's
  // own error, not the nesting refusal.
  std::string broken = repeat(R"([{"a":)", mox::kMaxJsonDepth / 2 - 1) + R"([{"a":})";
  // The text opens half the limit in pieces of two levels, which reaches the limit exactly, and
  // then closes a brace where the last key still needs its value.
  rapidjson::Document reference;
  reference.Parse(broken.c_str());
  ASSERT_TRUE(reference.HasParseError());
  mox::JsonStatus status = mox::checkJsonText(broken);
  EXPECT_FALSE(status.tooDeep);
  EXPECT_EQ(status.code, reference.GetParseError());
  EXPECT_EQ(status.offset, reference.GetErrorOffset());
}

TEST(Nesting, OneLevelBeyondTheLimitIsRefusedWithOneLineAndBindsNothing) {
  // The refused document carries keys the root would bind ahead of the
  // deep part, so a partial binding would show.
  const std::string deep = repeat("[", mox::kMaxJsonDepth) + repeat("]", mox::kMaxJsonDepth);
  // The deep part alone is exactly as deep as allowed; the object around it adds the one level too
  // many. The "nodes" value begins with a bracket and a brace, so the first "[[" in the text is
  // the start of the deep part, and the offset below can be found by searching for it.
  const std::string text = R"({"DataLicense":"new","nodes":[{"id":"n"}],"x":)" + deep + "}";
  // Below the root object, the last '[' of "x" is level 1025; the offset is
  // the one right after it.
  const std::size_t refusedAt = text.find("[[") + mox::kMaxJsonDepth;

  NodesRoot root;
  // A non-empty start value makes both errors visible: binding "new" from the refused text, and
  // clearing the member.
  root.DataLicense = "old";
  LogCapture log;
  JsonHelper::FromJson(&root, text);
  EXPECT_EQ(log.texts(), std::vector<std::string>{
                             "FromJson: Json Load Failed: nested deeper than 1024 levels at " +
                             std::to_string(refusedAt)});
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].level, 1);
  EXPECT_EQ(root.DataLicense, "old");
  EXPECT_TRUE(root.nodes.items.empty());

  // The refusal has its own flag in the status, and ok() must be false as well, so a caller that
  // tests only ok() does not take the document for a good one.
  mox::JsonStatus status = mox::checkJsonText(text);
  EXPECT_TRUE(status.tooDeep);
  EXPECT_FALSE(status.ok());
}

TEST(Nesting, VeryDeepDocumentsNeitherCrashNorOverflowTheStack) {
  // Far beyond the limit: with two levels per piece the third shape reaches 200000. The refusal
  // has to come while reading, before recursion can go that deep.
  const int pieces = 100000;
  for (const Nesting& shape : kShapes) {
    SCOPED_TRACE(shape.shape);
    // The unclosed text is also a syntax error, but that would show only at its end. The nesting
    // limit is reached long before, so both forms give the same refusal.
    for (bool closed : {true, false}) {
      std::string text = closed ? nested(shape, pieces) : repeat(shape.open, pieces);
      LogCapture log;
      Pipelie doc;
      JsonHelper::FromJson(&doc, text);
      ASSERT_EQ(log.failures().size(), 1u);
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      // The offset that follows in the line differs between the shapes and is left out.
      EXPECT_EQ(
          log.failures()[0].rfind("FromJson: Json Load Failed: nested deeper than 1024 levels", 0),
          0u)
          << log.failures()[0];
      EXPECT_EQ(doc.ToJson(), Pipelie().ToJson());
    }
  }
}

} // namespace
