/*
 * Copies a bound target document into a target_info_t, and supplies what the shared usecase
 * document template needs for this UseCase: its schema, its reported name and its instantiation.
 */
#include "moxparser/target.h"

#include "documents/conversions.h"
#include "documents/usecase_document_impl.h"
#include "platform/log.h"

// One key of each table a line.
// clang-format off
MOX_DEFINE_SCHEMA(TargetList,
                  MOX_FIELD("name", name),
                  MOX_FIELD("value", value))

MOX_DEFINE_SCHEMA(UseCase,
                  MOX_EMPTIED_FIELD("TargetList", TargetList_))
// clang-format on

template class JsonArray<TargetList>;
// Must stand before the instantiation below, whose schema() calls it.
template <> const char* usecaseDocumentName<UseCase>() { return "Target"; }
template class UsecaseDocument<UseCase>;

namespace mox {

// The id is replaced but the list is appended to, so an info filled twice holds both runs of
// entries.
void convertDocument(Target& doc, target_info_t& info) {
  constexpr const char kOperation[] = "parseTargetFromFile";
  info.id = doc.id;
  MOX_LOG_AS(kOperation, log::kParserTag, 4, "target_info.id %s", info.id.c_str());
  reserveMore(info.TargetList, doc.usecase.TargetList_.items.size());
  for (const ::TargetList& entry : doc.usecase.TargetList_.items) {
    MOX_LOG_AS(kOperation, log::kParserTag, 4, "targetlist.name %s, targetlist.value %s",
               entry.name.c_str(), entry.value.c_str());
    info.TargetList.push_back({entry.name, entry.value});
  }
}

} // namespace mox
