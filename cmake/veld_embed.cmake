# Build-time embedding for the shell (veld):
#   veld_embed_scripts(OUTPUT <cpp> FILES <js...>)   -> std::string_view veld::scripts::find(name)
#   veld_embed_module(OUTPUT <cpp> TARGET <module>)  -> std::span<const unsigned char> veld::gtk::embedded_web_extension()
# The generated sources go into the build tree. This file is also the generator (cmake -P).

if(CMAKE_SCRIPT_MODE_FILE)
  if(MODE STREQUAL "scripts")
    set(body "")
    set(cases "")
    set(index 0)
    foreach(file ${FILES})
      get_filename_component(name ${file} NAME)
      file(READ ${file} hex HEX)
      string(LENGTH "${hex}" hex_length)
      math(EXPR size "${hex_length} / 2")
      string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
      string(APPEND body "const unsigned char script_${index}[] = {${bytes}0x00};\n")
      string(APPEND cases "    if (name == \"${name}\") return {reinterpret_cast<const char*>(script_${index}), ${size}};\n")
      math(EXPR index "${index} + 1")
    endforeach()
    file(WRITE ${OUTPUT}.tmp "// Generated at build time; do not edit.\n#include <string_view>\nnamespace veld::scripts {\nnamespace {\n${body}}  // namespace\nstd::string_view find(std::string_view name) {\n${cases}    return {};\n}\n}  // namespace veld::scripts\n")
  elseif(MODE STREQUAL "module")
    # A stripped copy keeps the program small; its digest in the source makes the compiler pick
    # up a rebuilt module. A module stripped already is its own copy (STRIPPED the same file).
    # FUNCTION, SYMBOL and SECTION name what the generated source defines and where the bytes go.
    if(NOT STRIPPED STREQUAL MODULE)
      if(STRIP)
        execute_process(COMMAND ${STRIP} --strip-unneeded -o ${STRIPPED} ${MODULE} RESULT_VARIABLE failed)
        if(failed)
          file(COPY_FILE ${MODULE} ${STRIPPED})
        endif()
      else()
        file(COPY_FILE ${MODULE} ${STRIPPED})
      endif()
    endif()
    if(NOT FUNCTION)
      set(FUNCTION veld::gtk::embedded_web_extension)
      set(SYMBOL veld_web_extension)
      set(SECTION .rodata)
      set(ALIGN 16)
    endif()
    string(REGEX MATCH "^(.*)::([^:]+)$" _ "${FUNCTION}")
    set(function_namespace ${CMAKE_MATCH_1})
    set(function_name ${CMAKE_MATCH_2})
    file(SHA256 ${STRIPPED} digest)
    file(WRITE ${OUTPUT}.tmp "// Generated at build time; do not edit. Module digest: ${digest}
#include <cstddef>
#include <span>
__asm__(\".section ${SECTION}\\n\"
        \".balign ${ALIGN}\\n\"
        \".globl ${SYMBOL}_start\\n.hidden ${SYMBOL}_start\\n\"
        \".globl ${SYMBOL}_end\\n.hidden ${SYMBOL}_end\\n\"
        \"${SYMBOL}_start:\\n\"
        \".incbin \\\"${STRIPPED}\\\"\\n\"
        \"${SYMBOL}_end:\\n\"
        \".previous\\n\");
extern \"C\" const unsigned char ${SYMBOL}_start[];
extern \"C\" const unsigned char ${SYMBOL}_end[];
namespace ${function_namespace} {
std::span<const unsigned char> ${function_name}() {
    return {${SYMBOL}_start, static_cast<std::size_t>(${SYMBOL}_end - ${SYMBOL}_start)};
}
}  // namespace ${function_namespace}
")
  endif()
  file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
  file(REMOVE ${OUTPUT}.tmp)
  return()
endif()

set(VELD_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(veld_embed_scripts)
  cmake_parse_arguments(ARG "" "OUTPUT" "FILES" ${ARGN})
  add_custom_command(OUTPUT ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DMODE=scripts -DOUTPUT=${ARG_OUTPUT} "-DFILES=${ARG_FILES}" -P ${VELD_EMBED_SCRIPT}
    DEPENDS ${ARG_FILES} ${VELD_EMBED_SCRIPT}
    VERBATIM)
endfunction()

function(veld_embed_module)
  cmake_parse_arguments(ARG "" "OUTPUT;TARGET" "" ${ARGN})
  get_filename_component(dir ${ARG_OUTPUT} DIRECTORY)
  add_custom_command(OUTPUT ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DMODE=module -DOUTPUT=${ARG_OUTPUT} -DMODULE=$<TARGET_FILE:${ARG_TARGET}>
            -DSTRIPPED=${dir}/${ARG_TARGET}.embedded.so -DSTRIP=${CMAKE_STRIP} -P ${VELD_EMBED_SCRIPT}
    DEPENDS ${ARG_TARGET} ${VELD_EMBED_SCRIPT}
    VERBATIM)
endfunction()

# veld_embed_blob(OUTPUT <cpp> FILE <file> FUNCTION <name> VERSION_NAME <name> VERSION <text>)
#   -> std::span<const unsigned char> FUNCTION(), const char* const VERSION_NAME = VERSION
# The file is fixed when the build is configured (a file of the Windows build's SDK).
function(veld_embed_blob)
  cmake_parse_arguments(ARG "" "OUTPUT;FILE;FUNCTION;VERSION_NAME;VERSION" "" ${ARGN})
  string(MAKE_C_IDENTIFIER "${ARG_FUNCTION}" symbol)
  string(REGEX MATCH "^(.*)::([^:]+)$" _ "${ARG_FUNCTION}")
  set(function_namespace ${CMAKE_MATCH_1})
  set(function_name ${CMAKE_MATCH_2})
  string(REGEX MATCH "^(.*)::([^:]+)$" _ "${ARG_VERSION_NAME}")
  set(version_namespace ${CMAKE_MATCH_1})
  set(version_name ${CMAKE_MATCH_2})
  file(SHA256 ${ARG_FILE} digest)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_FILE})
  file(WRITE ${ARG_OUTPUT}.tmp "// Generated when the build is configured; do not edit. Digest: ${digest}
#include <cstddef>
#include <span>
__asm__(\".section .rdata,\\\"dr\\\"\\n\"
        \".balign 16\\n\"
        \".globl ${symbol}_start\\n\"
        \".globl ${symbol}_end\\n\"
        \"${symbol}_start:\\n\"
        \".incbin \\\"${ARG_FILE}\\\"\\n\"
        \"${symbol}_end:\\n\"
        \".text\\n\");
extern \"C\" const unsigned char ${symbol}_start[];
extern \"C\" const unsigned char ${symbol}_end[];
namespace ${function_namespace} {
std::span<const unsigned char> ${function_name}() {
    return {${symbol}_start, static_cast<std::size_t>(${symbol}_end - ${symbol}_start)};
}
}
namespace ${version_namespace} {
extern const char* const ${version_name};
const char* const ${version_name} = \"${ARG_VERSION}\";
}
")
  file(COPY_FILE ${ARG_OUTPUT}.tmp ${ARG_OUTPUT} ONLY_IF_DIFFERENT)
  file(REMOVE ${ARG_OUTPUT}.tmp)
endfunction()

