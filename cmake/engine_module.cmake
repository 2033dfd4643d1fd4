# The engine half of the program, a shared object, carried inside the launcher:
#   tarn_embed_engine(OUTPUT <cpp> TARGET <module> DEBUG <file> [KEEP_SYMBOLS])
#     -> std::span<const unsigned char> tarn::embedded_engine()
# The module is the program's section .tarn_engine, page-aligned, where a tool that reads the
# program (what libraries the program needs) finds it.
# The embedded copy is stripped; its debug information stays in the build tree as DEBUG, which the
# copy names, and under .build-id/ beside it, where debuggers look it up by the module's build id
# (the module is loaded from memory, so no folder of its own leads to it):
#   gdb -iex "set debug-file-directory $PWD/build:/usr/lib/debug" ...
# KEEP_SYMBOLS embeds the module as it is (the sanitizers' reports name functions from the
# module's own symbols).
#   tarn_link_build_id(TARGET <program> DEBUG <file>)
# does the same for a program stripped after its link, so that a packaged copy anywhere finds it.
# This file is also the generator (cmake -P).

if(CMAKE_SCRIPT_MODE_FILE)
  # <folder of DEBUG>/.build-id/xx/rest.debug -> DEBUG, for the build id of OBJECT.
  function(link_build_id object debug)
    if(NOT READELF)
      return()
    endif()
    execute_process(COMMAND ${READELF} -n ${object} OUTPUT_VARIABLE notes)
    get_filename_component(debug_dir ${debug} DIRECTORY)
    # The links of earlier builds of the same file go.
    file(GLOB earlier ${debug_dir}/.build-id/*/*.debug)
    foreach(link ${earlier})
      if(IS_SYMLINK ${link})
        file(READ_SYMLINK ${link} target)
        if(target STREQUAL debug)
          file(REMOVE ${link})
        endif()
      endif()
    endforeach()
    if(notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
      set(link ${debug_dir}/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug)
      get_filename_component(link_dir ${link} DIRECTORY)
      file(MAKE_DIRECTORY ${link_dir})
      file(CREATE_LINK ${debug} ${link} SYMBOLIC)
    endif()
  endfunction()

  if(MODE STREQUAL "build-id")
    link_build_id(${OBJECT} ${DEBUG})
    return()
  endif()
  if(KEEP_SYMBOLS OR NOT OBJCOPY)
    file(COPY_FILE ${MODULE} ${EMBEDDED})
  else()
    execute_process(COMMAND ${OBJCOPY} --only-keep-debug ${MODULE} ${DEBUG} COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${OBJCOPY} --strip-all --add-gnu-debuglink=${DEBUG} ${MODULE} ${EMBEDDED}
                    COMMAND_ERROR_IS_FATAL ANY)
    link_build_id(${EMBEDDED} ${DEBUG})
  endif()
  # The bytes into the program as the shell's embedded modules go (cmake/veld_embed.cmake).
  set(MODE module)
  set(MODULE ${EMBEDDED})
  set(STRIPPED ${EMBEDDED})
  set(FUNCTION tarn::embedded_engine)
  set(SYMBOL tarn_engine_module)
  set(SECTION ".tarn_engine,\\\"a\\\",@progbits")
  set(ALIGN 4096)
  include(${CMAKE_CURRENT_LIST_DIR}/veld_embed.cmake)
  return()
endif()

set(TARN_ENGINE_MODULE_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(tarn_embed_engine)
  cmake_parse_arguments(ARG "KEEP_SYMBOLS" "OUTPUT;TARGET;DEBUG" "" ${ARGN})
  get_filename_component(dir ${ARG_OUTPUT} DIRECTORY)
  add_custom_command(OUTPUT ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${ARG_OUTPUT} -DMODULE=$<TARGET_FILE:${ARG_TARGET}>
            -DEMBEDDED=${dir}/${ARG_TARGET}.embedded.so -DDEBUG=${ARG_DEBUG} -DOBJCOPY=${CMAKE_OBJCOPY}
            -DREADELF=${CMAKE_READELF} -DKEEP_SYMBOLS=${ARG_KEEP_SYMBOLS} -P ${TARN_ENGINE_MODULE_SCRIPT}
    DEPENDS ${ARG_TARGET} ${TARN_ENGINE_MODULE_SCRIPT} ${VELD_EMBED_SCRIPT}
    BYPRODUCTS ${ARG_DEBUG}
    VERBATIM)
endfunction()

function(tarn_link_build_id)
  cmake_parse_arguments(ARG "" "TARGET;DEBUG" "" ${ARGN})
  add_custom_command(TARGET ${ARG_TARGET} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DMODE=build-id -DOBJECT=$<TARGET_FILE:${ARG_TARGET}> -DDEBUG=${ARG_DEBUG}
            -DREADELF=${CMAKE_READELF} -P ${TARN_ENGINE_MODULE_SCRIPT}
    VERBATIM)
endfunction()
