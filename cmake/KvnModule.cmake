# kvn_module(NAME DEPS...): an OBJECT library from every .cpp below the current folder.
# OBJECT libraries keep every exported kvnC_* function in the executable even when nothing
# in C++ references it (a static archive would drop it).
function(kvn_module name)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(NOT srcs)
    set(srcs ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(kvn_${name} OBJECT ${srcs})
  target_include_directories(kvn_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(kvn_${name} PUBLIC ${ARGN})
endfunction()

# Every object of every module, for executables that must carry all exported functions.
set(KVN_ALL_MODULES kvn_core kvn_script kvn_res kvn_gui3 kvn_gfx kvn_sfx kvn_net kvn_game kvn_gog kvn_steam kvn_discord kvn_mumble kvn_app CACHE INTERNAL "")
