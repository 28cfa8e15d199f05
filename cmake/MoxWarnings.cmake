# Warnings apply to our own targets only, through an interface target, never
# through the global compiler flags (those stay the caller's, for sanitizers).
add_library(mox_warnings INTERFACE)
target_compile_options(mox_warnings INTERFACE
  -Wall -Wextra
  $<$<BOOL:${MOX_WERROR}>:-Werror>)

# rapidjson is a system header: its own warnings must never break our build.
add_library(mox_rapidjson INTERFACE)
target_include_directories(mox_rapidjson SYSTEM INTERFACE ${RAPIDJSON_INCLUDE_DIRS})
