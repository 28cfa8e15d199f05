/*
 * Declares the JSON tables of a session document and turns a bound document into a session_info_t.
 * The tables nest: sessionroot holds a session, which holds a usecase, which holds the stream
 * list. convertDocument() copies the plain values and passes each stream's texts through two
 * lookups, which search the vocabulary tables and log a text they don't find. An unknown text does
 * not stop the conversion.
 */
#include "moxparser/session.h"

#include <cstring>
#include <iterator>
#include <string_view>

#include "documents/conversions.h"
#include "documents/stream_vocabulary.h"
#include "platform/log.h"
#include "json/schema_table.h"

// One key of each table a line.
// clang-format off
MOX_DEFINE_SCHEMA(stream_list,
                  MOX_FIELD("dir", dir),
                  MOX_FIELD("max_width", max_width),
                  MOX_FIELD("max_height", max_height),
                  MOX_FIELD("formats", formats))

MOX_DEFINE_SCHEMA(usecase,
                  MOX_FIELD("facing", facing),
                  MOX_EMPTIED_FIELD("stream_list", stream_list_))

MOX_DEFINE_SCHEMA(session,
                  MOX_EMPTIED_FIELD("name", name),
                  MOX_FIELD("usecase", usecase_),
                  MOX_EMPTIED_FIELD("pipeline", pipeline))

MOX_DEFINE_SCHEMA(sessionroot,
                  MOX_FIELD("DataLicense", DataLicense),
                  MOX_FIELD("DataCopyright", DataCopyright),
                  MOX_FIELD("session", session_))
// clang-format on

template class JsonArray<stream_list>;

namespace mox {
namespace {

constexpr const char kOperation[] = "parseSessionFromFile";

// An unknown or empty direction still yields a code, so its stream is kept with kStreamDirUnknown.
int32_t directionCode(std::string_view dir) {
  for (const vocabulary::DirectionText& direction : vocabulary::kStreamDirections)
    if (dir == direction.text)
      return direction.code;
  MOX_LOG_AS(kOperation, log::kParserTag, 1, "error unknown stream direction from json");
  return kStreamDirUnknown;
}

void addFormat(std::string_view text, std::set<image_format_t>& formats) {
  for (const vocabulary::FormatText& format : vocabulary::kStreamFormats) {
    if (text == format.text) {
      // The hint makes an insert at the end cheap; a code out of order still lands in its place,
      // and a repeated one changes nothing.
      formats.insert(formats.end(), format.code); // mostly listed in ascending order
      return;
    }
  }
  MOX_LOG_AS(kOperation, log::kParserTag, 1, "error unknown format in stream_list json");
}

} // namespace

// Streams are appended after those info already holds, while name, facing and pipeline are
// replaced.
void convertDocument(sessionroot& doc, session_info_t& info) {
  const ::session& bound = doc.session_;
  info.name = bound.name;
  info.facing = bound.usecase_.facing;
  reserveMore(info.stream_list, bound.usecase_.stream_list_.items.size());
  for (const ::stream_list& entry : bound.usecase_.stream_list_.items) {
    // The reference is used only until the next emplace_back, which may move the streams.
    stream_info_t& stream = info.stream_list.emplace_back();
    stream.dir = directionCode(entry.dir);
    stream.max_width = entry.max_width;
    stream.max_height = entry.max_height;
    for (const std::string& text : entry.formats.items)
      addFormat(text, stream.formats);
    MOX_LOG_AS(kOperation, log::kParserTag, 5, " max_width  %d max_height %d", stream.max_width,
               stream.max_height);
  }
  info.pipeline.assign(bound.pipeline.items.begin(), bound.pipeline.items.end());
}

} // namespace mox
