#pragma once

// The one implementation behind the plugin's "Plugin" object and the target's
// root: both have the same four keys, only their "usecase" class differs.

#include "moxparser/usecase_document.h"
#include "json/schema_table.h"

// The class name the schema reports: "Plugin" or "Target". Hidden by name:
// a specialisation for an exported class would otherwise be exported too.
template <class Usecase> __attribute__((visibility("hidden"))) const char* usecaseDocumentName();

template <class Usecase> const mox::SchemaInfo& UsecaseDocument<Usecase>::schema() {
  using Self = UsecaseDocument<Usecase>;
  MOX_SCHEMA_TABLE_BODY(usecaseDocumentName<Usecase>(), MOX_FIELD("DataLicense", DataLicense),
                        MOX_FIELD("DataCopyright", DataCopyright), MOX_EMPTIED_FIELD("id", id),
                        MOX_FIELD("usecase", usecase))
}

template <class Usecase> UsecaseDocument<Usecase>::~UsecaseDocument() = default;

template <class Usecase> void UsecaseDocument<Usecase>::ToWrite(Writer& writer) {
  this->writeFields(schema(), writer);
}

template <class Usecase>
void UsecaseDocument<Usecase>::ParseJson(const rapidjson::Value& value, void*) {
  this->parseFields(schema(), value);
}
