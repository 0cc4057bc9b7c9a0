# kvn_module(NAME DEPS...): an OBJECT library from every .cpp below the current folder.
# OBJECT libraries keep every exported kvnC_* function in the executable even when nothing
# in C++ references it (a static archive would drop it).
#
# With KVN_UNITY_BUILD (the default) the sources are compiled in batches, several files to one
# translation unit, which roughly halves the engine's compile time. Names in one file's
# anonymous namespace are then seen by the files after it in the batch: a file-local helper
# needs a name of its own (not a bare keys(), logger(), active() or ResultOK that another file
# of the module also defines). Files that include X11 headers (whose macros such as Always,
# None or Window break other code) are compiled on their own.
function(kvn_module name)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(NOT srcs)
    set(srcs ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(kvn_${name} OBJECT ${srcs})
  target_include_directories(kvn_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(kvn_${name} PUBLIC ${ARGN})
  kvn_unity_build(kvn_${name} ${srcs})
endfunction()

# kvn_unity_build(TARGET SOURCES...): with KVN_UNITY_BUILD, the target's sources are compiled in
# batches of KVN_UNITY_BUILD_BATCH_SIZE. Of the sources given, those that include X11 headers,
# directly or through a test helper named X11*.hpp, are compiled on their own.
function(kvn_unity_build target)
  if(NOT KVN_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KVN_UNITY_BUILD_BATCH_SIZE})
  foreach(src ${ARGN})
    file(STRINGS ${src} x11 REGEX "^#include (<X11/|\"(.*/)?support/X11)")
    if(x11)
      set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# Every object of every module, for executables that must carry all exported functions.
set(KVN_ALL_MODULES kvn_core kvn_script kvn_res kvn_gui3 kvn_gfx kvn_sfx kvn_net kvn_game kvn_gog kvn_steam kvn_discord kvn_mumble kvn_app CACHE INTERNAL "")
