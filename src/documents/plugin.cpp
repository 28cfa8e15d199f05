/*
 * Binds a plugin document through the shared use-case template and copies it into the caller's
 * record. The id is replaced, while the plugin entries are appended behind those the record
 * already holds, in document order.
 */
#include "moxparser/plugin.h"

#include "documents/conversions.h"
#include "documents/usecase_document_impl.h"
#include "platform/log.h"

// One key of each table a line.
// clang-format off
MOX_DEFINE_SCHEMA(Plugin_list,
                  MOX_FIELD("name", name),
                  MOX_FIELD("type", type),
                  MOX_FIELD("pipetype", pipetype),
                  MOX_FIELD("bufType", bufType),
                  MOX_FIELD("need_return", need_return),
                  MOX_FIELD("copy_num", copy_num),
                  MOX_FIELD("src_node", src_node),
                  MOX_FIELD("dst_node", dst_node),
                  MOX_FIELD("dst_port", dst_port),
                  MOX_FIELD("plugin_nodes", plugin_nodes))

MOX_DEFINE_SCHEMA(Usecase,
                  MOX_EMPTIED_FIELD("Plugin_list", Plugin_list_))

MOX_DEFINE_SCHEMA(pluginRoot,
                  MOX_FIELD("Plugin", Plugin_))
// clang-format on

template class JsonArray<Plugin_list>;
// A specialization has to be declared before anything instantiates the general template for the
// same type, so it stays ahead of the explicit instantiation below.
template <> const char* usecaseDocumentName<Usecase>() { return "Plugin"; }
template class UsecaseDocument<Usecase>;

namespace mox {

void convertDocument(pluginRoot& doc, plugin_info_t& info) {
  constexpr const char kOperation[] = "parsePluginFromFile";
  info.id = doc.Plugin_.id;
  MOX_LOG_AS(kOperation, log::kParserTag, 5, "plugin_info.id %s", info.id.c_str());
  // The room counts what the list already holds: with 3 records at capacity 3 and 5 new entries,
  // it reserves 8.
  reserveMore(info.Plugin_list, doc.Plugin_.usecase.Plugin_list_.items.size());
  // The leading colons name the document's entry type at global scope; the record's list of the
  // same name holds a different type.
  for (const ::Plugin_list& entry : doc.Plugin_.usecase.Plugin_list_.items) {
    // Filled in place at the end of the list. The reference is not kept past this turn, because
    // the next append may move the records.
    pluginCase_info_t& record = info.Plugin_list.emplace_back();
    record.name = entry.name;
    record.type = entry.type;
    record.pipetype = entry.pipetype;
    record.bufType = entry.bufType;
    record.need_return = entry.need_return;
    record.copy_num = entry.copy_num;
    record.src_node = entry.src_node;
    record.dst_node = entry.dst_node;
    record.dst_port = entry.dst_port;
    MOX_LOG_AS(kOperation, log::kParserTag, 5, "PluginCaseinfo.name %s", entry.name.c_str());
    record.plugin_nodes.assign(entry.plugin_nodes.items.begin(), entry.plugin_nodes.items.end());
  }
}

} // namespace mox
