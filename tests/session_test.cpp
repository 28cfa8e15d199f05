/*
 * Feeds session JSON to parseSessionFromFile and checks what comes out in three places: the record
 * handed back to the caller, the lines logged on the way, and the document the parser keeps in
 * sessionDoc. Each text is written to a file in a scratch folder first, because the operation
 * takes a path. The parser object carries state from one file to the next, so tests of
 * carried-over values parse twice with one parser, while the round trip reads its output with a
 * fresh one. A LogCapture has to exist before the parse it observes, as it only collects lines
 * while it lives.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "moxparser/moxparser.h"
#include "parse_fixture.h"
#include "test_support.h"

namespace {

using moxtest::LogCapture;

// Both the filter in conversionLines and the expected size traces build on this prefix, so it must
// match the logged operation name exactly.
constexpr const char kOperation[] = "parseSessionFromFile";
// Compared as a whole text with what LogCapture::failures() returns, after the leading line number
// has been cut off. A change in the wording therefore fails these tests.
constexpr const char kUnknownDir[] =
    "parseSessionFromFile: error unknown stream direction from json";
constexpr const char kUnknownFormat[] =
    "parseSessionFromFile: error unknown format in stream_list json";

// A session file whose use case holds the given stream objects.
std::string sessionWithStreams(const std::string& streams) {
  // The streams are spliced in unescaped, so the argument must be zero or more JSON objects
  // separated by commas. The tail "]}}}" closes the list, the use case, the session and the root,
  // in that order.
  return R"({"session": {"name": "s", "usecase": {"facing": "back", "stream_list": [)" + streams +
         "]}}}";
}

// A set iterates in ascending order and holds each code once, so the result depends neither on the
// order nor on the repeats in the file: "RAW", "NV12", "RAW" gives {2, 5}.
std::vector<int> codes(const std::set<image_format_t>& formats) {
  return std::vector<int>(formats.begin(), formats.end());
}

// The lines the operation logged after the trace of the file's text.
std::vector<std::string> conversionLines(const LogCapture& log) {
  std::vector<std::string> out;
  // rfind with position 0 can only match at the very start, which makes it a prefix test. The
  // "readfile jsonstring" line has to go because it repeats the whole input and would make every
  // expected list depend on the file's text.
  for (const std::string& text : log.texts())
    if (text.rfind(kOperation, 0) == 0 && text.find("readfile jsonstring") == std::string::npos)
      out.push_back(text);
  return out;
}

// Compares member by member instead of with one bool, so that a failure names the field and,
// through SCOPED_TRACE, the index of the stream.
void expectSameSession(const mox::session_info_t& actual, const mox::session_info_t& expected) {
  EXPECT_EQ(actual.name, expected.name);
  EXPECT_EQ(actual.facing, expected.facing);
  EXPECT_EQ(actual.pipeline, expected.pipeline);
  // Stops here on a length mismatch, because the loop indexes both lists by the size of the first.
  // ASSERT leaves this helper only; the calling test goes on.
  ASSERT_EQ(actual.stream_list.size(), expected.stream_list.size());
  for (std::size_t i = 0; i < actual.stream_list.size(); ++i) {
    SCOPED_TRACE("stream " + std::to_string(i));
    EXPECT_EQ(actual.stream_list[i].dir, expected.stream_list[i].dir);
    EXPECT_EQ(actual.stream_list[i].max_width, expected.stream_list[i].max_width);
    EXPECT_EQ(actual.stream_list[i].max_height, expected.stream_list[i].max_height);
    EXPECT_EQ(actual.stream_list[i].formats, expected.stream_list[i].formats);
  }
}

using SessionTest =
    moxtest::ParseFixture<mox::session_info_t, &mox::DummyParser::parseSessionFromFile>;

TEST_F(SessionTest, FormatTextsBecomeAnOrderedSetOfCodes) {
  struct Case {
    const char* formats;
    std::vector<int> codes;
    std::size_t unknown; // error lines expected, one per unknown text
  };
  // The rows together pin the codes: NV12 is 2, NV12_VIDEO 3, JPEG 4, RAW 5 and RAW_VIDEO 6. In
  // the last row "P010" is unknown and costs one error line, while the repeated "NV12_VIDEO"
  // collapses to a single 3.
  const Case cases[] = {
      {R"(["RAW", "NV12", "RAW"])", {2, 5}, 0},
      {R"(["nv12", "JPEG"])", {4}, 1},
      {R"(["RAW_VIDEO", "JPEG", "NV12_VIDEO", "NV12", "RAW"])", {2, 3, 4, 5, 6}, 0},
      {"[]", {}, 0},
      // Near misses: a trailing blank, letter case, a prefix, the empty text.
      {R"(["NV12 ", "Raw", "NV12_video", "JPG", "RAW_", ""])", {}, 6},
      {R"(["P010", "NV12_VIDEO", "NV12_VIDEO"])", {3}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formats);
    // Made anew for each row, so the errors counted below belong to that row alone although the
    // fixture's parser is shared by all rows.
    LogCapture log;
    mox::session_info_t info = parse(
        sessionWithStreams(R"({"dir": "output", "max_width": 64, "max_height": 48, "formats": )" +
                           std::string(c.formats) + "}"));
    // A stream is kept even when none of its formats was recognised.
    ASSERT_EQ(info.stream_list.size(), 1u);
    EXPECT_EQ(codes(info.stream_list[0].formats), c.codes);
    EXPECT_EQ(info.stream_list[0].max_width, 64);
    // Builds c.unknown copies of the message: six near misses expect six equal lines, and a count
    // of 0 expects no level 1 line at all, of whatever kind.
    EXPECT_EQ(log.failures(), std::vector<std::string>(c.unknown, kUnknownFormat));
  }
}

TEST_F(SessionTest, DirectionTextsBecomeCodes) {
  // "input" deliberately shares the code of "output": the framework reading
  // these records relies on it.
  EXPECT_EQ(mox::kStreamDirOutput, 1);
  EXPECT_EQ(mox::kStreamDirInput, 1);
  EXPECT_EQ(mox::kStreamDirUnknown, 0);

  struct Case {
    const char* dirMember; // the "dir" member with its comma, or nothing
    int32_t code;
    bool unknown;
  };
  // Each member text ends in its comma, so the empty one still leaves a valid object. The row with
  // the key "Dir" expects the same as the row without the member, since keys are matched by exact
  // case.
  const Case cases[] = {
      {R"("dir": "output",)", 1, false}, {R"("dir": "input",)", 1, false},
      {R"("dir": "Output",)", 0, true},  {R"("dir": "INPUT",)", 0, true},
      {R"("dir": "output ",)", 0, true}, {R"("dir": "in",)", 0, true},
      {R"("dir": "",)", 0, true},        {"", 0, true},
      {R"("Dir": "output",)", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dirMember);
    LogCapture log;
    mox::session_info_t info =
        parse(sessionWithStreams("{" + std::string(c.dirMember) +
                                 R"( "max_width": 1280, "max_height": 720, "formats": ["NV12"]})"));
    ASSERT_EQ(info.stream_list.size(), 1u);
    const mox::stream_info_t& stream = info.stream_list[0];
    EXPECT_EQ(stream.dir, c.code);
    // An unknown direction costs the code only; the rest of the stream stays.
    EXPECT_EQ(stream.max_width, 1280);
    EXPECT_EQ(stream.max_height, 720);
    EXPECT_EQ(codes(stream.formats), std::vector<int>{2});
    // A stream without a "dir" member is reported just like one with an unrecognised text: one
    // error line, and code 0.
    EXPECT_EQ(log.failures(), std::vector<std::string>(c.unknown ? 1 : 0, kUnknownDir));
  }
}

TEST_F(SessionTest, EachStreamLogsItsDirectionThenItsFormatsThenItsSizes) {
  LogCapture log;
  // Between them the three streams hold two bad directions ("sideways" and a missing one) and
  // three bad formats ("yuv", "raw", "P010"), which makes the five errors counted below. The
  // second stream has no error, and its missing max_height shows up as 0 in the trace.
  mox::session_info_t info = parse(sessionWithStreams(R"(
      {"dir": "sideways", "max_width": 640, "max_height": 480, "formats": ["yuv", "JPEG", "raw"]},
      {"dir": "output", "max_width": 1920, "formats": ["NV12"]},
      {"max_width": 4000, "max_height": 3000, "formats": ["RAW", "P010"]})"));

  // The two blanks on either side of max_width are part of the logged text.
  const std::string trace = std::string(kOperation) + ":  max_width  ";
  // The whole sequence is compared, so the order within a stream matters as much as the texts:
  // direction error, format errors in file order, then sizes. The next stream starts only after
  // that.
  EXPECT_EQ(conversionLines(log), (std::vector<std::string>{
                                      kUnknownDir,
                                      kUnknownFormat,
                                      kUnknownFormat,
                                      trace + "640 max_height 480",
                                      trace + "1920 max_height 0",
                                      kUnknownDir,
                                      kUnknownFormat,
                                      trace + "4000 max_height 3000",
                                  }));
  // Errors at level 1, the size trace at level 5, all under the parser's tag.
  std::size_t errors = 0;
  std::size_t traces = 0;
  // lines() gives the texts with their line number prefix still on, hence the search for a
  // fragment instead of a comparison of the whole text.
  for (const moxtest::LogLine& line : log.lines()) {
    EXPECT_EQ(line.tag, "DummyParser") << line.text;
    if (line.text.find(": error unknown ") != std::string::npos) {
      ++errors;
      EXPECT_EQ(line.level, 1) << line.text;
    } else if (line.text.find(":  max_width  ") != std::string::npos) {
      ++traces;
      EXPECT_EQ(line.level, 5) << line.text;
    }
  }
  // Without these counts the level checks in the loop would pass unnoticed if no line matched
  // either fragment.
  EXPECT_EQ(errors, 5u);
  EXPECT_EQ(traces, 3u);

  ASSERT_EQ(info.stream_list.size(), 3u);
  EXPECT_EQ(info.stream_list[0].dir, 0);
  // An unknown format is dropped without harming its neighbours: of "yuv", "JPEG" and "raw" only
  // JPEG, code 4, is left.
  EXPECT_EQ(codes(info.stream_list[0].formats), std::vector<int>{4});
  EXPECT_EQ(info.stream_list[1].dir, 1);
  EXPECT_EQ(info.stream_list[1].max_height, 0);
  EXPECT_EQ(info.stream_list[2].dir, 0);
  EXPECT_EQ(codes(info.stream_list[2].formats), std::vector<int>{5});
}

// What a second session file leaves in the caller's record after a first
// one: "facing" and the root's texts carry over, the session's name does not,
// streams are appended and the pipeline list is replaced.
TEST_F(SessionTest, SecondFileKeepsFacingEmptiesNameAppendsStreamsReplacesPipelines) {
  const std::string first = R"({"DataLicense": "LA", "DataCopyright": "CA", "session": {
      "name": "session_a",
      "usecase": {"facing": "back", "stream_list": [{"dir": "output", "max_width": 1920}]},
      "pipeline": ["pipeline_preview", "pipeline_capture"]}})";

  struct Case {
    const char* label;
    const char* text; // null: a file that does not exist
    const char* name;
    const char* facing;
    std::vector<std::string> pipeline;
    std::vector<int> addedWidths; // the max_width of each stream the file adds
    const char* license;
  };
  // The last two rows show that a file which is broken or absent acts like one with no session in
  // it: the name and the pipelines are emptied, while facing and the license text stay.
  const Case cases[] = {
      {"no name, no facing",
       R"({"session": {"usecase": {"stream_list": [{"dir": "input", "max_width": 640},
                                                   {"dir": "output", "max_width": 320}]},
                       "pipeline": ["pipeline_video"]}})",
       "",
       "back",
       {"pipeline_video"},
       {640, 320},
       "LA"},
      {"new name and facing",
       R"({"session": {"name": "session_b", "usecase": {"facing": "front"}}})",
       "session_b",
       "front",
       {},
       {},
       "LA"},
      {"no session key", R"({"DataLicense": "LB"})", "", "back", {}, {}, "LB"},
      {"invalid JSON", R"({"session": {"name": "broken", )", "", "back", {}, {}, "LA"},
      {"missing file", nullptr, "", "back", {}, {}, "LA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new parser and record for each row keep the rows independent, since both carry values from
    // file to file.
    mox::DummyParser parser;
    mox::session_info_t info;
    info.name = "caller";
    info.facing = "caller";
    // Values that no session file here produces, so the caller's stream can be told apart from
    // parsed ones by its width 11 and its direction 7.
    info.stream_list.push_back({7, 11, 11, {IMAGE_FORMAT_RAW}});
    info.pipeline = {"stale"};

    std::string path = dir_.write("first.json", first);
    // The first file already replaces the caller's name, facing and pipeline list; only the stream
    // list is appended to.
    ASSERT_EQ(parser.parseSessionFromFile(path, info), 0);
    EXPECT_EQ(info.name, "session_a");
    EXPECT_EQ(info.facing, "back");
    EXPECT_EQ(info.pipeline, (std::vector<std::string>{"pipeline_preview", "pipeline_capture"}));

    // Rows reuse the same file names in one folder, and write() overwrites what an earlier row
    // left. "absent.json" is a name that is never written. Either way the operation is expected to
    // return 0, so its result does not tell a caller that the file was unreadable.
    path = c.text != nullptr ? dir_.write("second.json", c.text) : dir_.path() + "/absent.json";
    ASSERT_EQ(parser.parseSessionFromFile(path, info), 0);
    EXPECT_EQ(info.name, c.name);
    EXPECT_EQ(info.facing, c.facing);
    EXPECT_EQ(info.pipeline, c.pipeline);
    std::vector<int> widths;
    for (const mox::stream_info_t& stream : info.stream_list)
      widths.push_back(stream.max_width);
    // The caller's stream comes first, then the first file's, then the second's. For the first row
    // that is 11, 1920, 640, 320.
    std::vector<int> expected{11, 1920};
    expected.insert(expected.end(), c.addedWidths.begin(), c.addedWidths.end());
    EXPECT_EQ(widths, expected);
    EXPECT_EQ(info.stream_list[0].dir, 7); // the caller's entry is left alone

    // The document itself holds the second file's streams only.
    EXPECT_EQ(parser.sessionDoc.session_.usecase_.stream_list_.items.size(), c.addedWidths.size());
    // The root's texts change only when a file brings its own: "LB" appears just in the row whose
    // second file sets DataLicense.
    EXPECT_EQ(parser.sessionDoc.DataLicense, c.license);
    EXPECT_EQ(parser.sessionDoc.DataCopyright, "CA");
  }
}

TEST_F(SessionTest, DocumentWritesEveryKeyInOrderAndReadsBackIntoTheSameRecord) {
  // Keys out of order, an unknown key, texts that are no known code, and a
  // stream with nothing but its direction.
  const std::string source = R"({"session": {"pipeline": ["pipeline_preview"], "extra": 1,
      "usecase": {"stream_list": [{"formats": ["NV12", "yuv"], "max_height": 1080,
                                   "dir": "sideways", "max_width": 1920},
                                  {"dir": "input"}],
                  "facing": "back"},
      "name": "s"}, "DataCopyright": "C", "DataLicense": "L"})";
  mox::session_info_t first;
  parseInto(source, first);

  // Direction and formats go out as the texts that were read, not as codes.
  const std::string written = parser_.sessionDoc.ToJson();
  // Checked as JSON on its own, so that malformed output is reported as such and not merely as a
  // difference from the expected text.
  EXPECT_TRUE(mox::checkJsonText(written).ok());
  // Members the source left out are written with their defaults, so {"dir":"input"} gains two
  // zeros and an empty format list. The unknown key "extra" is gone.
  EXPECT_EQ(written, R"({"DataLicense":"L","DataCopyright":"C","session":{"name":"s","usecase":{)"
                     R"("facing":"back","stream_list":[{"dir":"sideways","max_width":1920,)"
                     R"("max_height":1080,"formats":["NV12","yuv"]},{"dir":"input","max_width":0,)"
                     R"("max_height":0,"formats":[]}]},"pipeline":["pipeline_preview"]}})");

  mox::DummyParser fresh;
  mox::session_info_t second;
  ASSERT_EQ(fresh.parseSessionFromFile(dir_.write("written.json", written), second), 0);
  // Since "sideways" and "yuv" were written as texts, the second parse meets the same unknown
  // values and arrives at the same codes.
  expectSameSession(second, first);
  EXPECT_EQ(fresh.sessionDoc.ToJson(), written);
}

TEST(SessionExamples, BundledSessionsParseCleanlyAndNameBundledPipelines) {
  const std::string dir = moxtest::examplesDir();
  mox::DummyParser parser;
  // Set up before the pipeline files are read, so the check at the end covers errors from those as
  // well as from the sessions.
  LogCapture log(1);

  std::set<std::string> pipelines;
  for (const char* file :
       {"pipeline_preview.json", "pipeline_capture.json", "pipeline_video.json"}) {
    mox::pipeline_info_t pipeline;
    parser.parsePipelineFromFile(dir + "/" + file, pipeline);
    // Collects the name given inside each file, not the file name, because that is what a
    // session's pipeline list refers to.
    pipelines.insert(pipeline.name);
  }

  struct Case {
    const char* file;
    const char* name;
    const char* facing;
    std::size_t streams;
    std::vector<std::string> pipeline;
  };
  const Case cases[] = {
      {"session_preview.json",
       "session_preview",
       "front",
       4,
       {"pipeline_preview", "pipeline_video"}},
      {"session_capture.json",
       "session_capture",
       "back",
       4,
       {"pipeline_preview", "pipeline_capture"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Streams are appended to the record, so reusing one for both files would find 8 streams in
    // the second where 4 are expected.
    mox::session_info_t info;
    ASSERT_EQ(parser.parseSessionFromFile(dir + "/" + c.file, info), 0);
    EXPECT_EQ(info.name, c.name);
    EXPECT_EQ(info.facing, c.facing);
    EXPECT_EQ(info.pipeline, c.pipeline);
    ASSERT_EQ(info.stream_list.size(), c.streams);
    for (const mox::stream_info_t& stream : info.stream_list) {
      EXPECT_EQ(stream.dir, 1);
      EXPECT_GT(stream.max_width, 0);
      EXPECT_GT(stream.max_height, 0);
      EXPECT_FALSE(stream.formats.empty());
    }
    for (const std::string& name : info.pipeline)
      EXPECT_EQ(pipelines.count(name), 1u) << name << " is no bundled pipeline";
  }
  EXPECT_EQ(log.failures(), std::vector<std::string>{});
}

} // namespace
