# hashbench_add_plugin(NAME SOURCES file... [OPTIONS flag...])
#
# Builds a hashbench kernel plug-in, a module library (NAME.so, NAME.dll) that a
# program loads with --plugin, with the flags of the ten kernels: -O2 with the
# loop alignment they use and no -march (baseline x86-64 or aarch64),
# position-independent, nothing exported but hashbench_plugin_entry, its calls
# bound to its own functions (-Wl,-Bsymbolic on Linux, so that a namesake in the
# host or another plug-in is never called instead) and, on MinGW, the runtime
# libraries linked in (a DLL that needs no libstdc++ or libgcc DLL beside it).
# OPTIONS adds flags (-march=native, say); they are recorded with the others.
#
# The sources see HASHBENCH_PLUGIN_PROVENANCE, a string for the descriptor's
# provenance field: the compiler's id and version, the flags, and the SHA-256
# of each source in order.
include_guard(GLOBAL)

function(hashbench_add_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;OPTIONS")
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "hashbench_add_plugin(${name}): no SOURCES")
  endif()
  list(GET arg_SOURCES 0 first)
  if(first MATCHES "\\.c$")
    set(lang C)
  else()
    set(lang CXX)
  endif()
  set(flags -O2 -falign-loops=64)
  if(CMAKE_${lang}_COMPILER_ID STREQUAL "GNU")
    list(APPEND flags --param=align-loop-iterations=1)
  endif()
  list(APPEND flags -fPIC -fvisibility=hidden ${arg_OPTIONS})
  set(link_flags)
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    list(APPEND link_flags -Wl,-Bsymbolic)
  elseif(MINGW)
    list(APPEND link_flags -static-libgcc -static-libstdc++ -static)
  endif()

  set(sums)
  foreach(source IN LISTS arg_SOURCES)
    get_filename_component(path ${source} ABSOLUTE)
    file(SHA256 ${path} sum)
    get_filename_component(file_name ${source} NAME)
    list(APPEND sums "${file_name} ${sum}")
  endforeach()
  list(JOIN flags " " flags_text)
  list(JOIN link_flags " " link_text)
  list(JOIN sums ", " sums_text)
  set(provenance
      "${CMAKE_${lang}_COMPILER_ID} ${CMAKE_${lang}_COMPILER_VERSION}, flags ${flags_text} ${link_text}, sha256 ${sums_text}")
  string(REPLACE "  " " " provenance "${provenance}")

  add_library(${name} MODULE ${arg_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON POSITION_INDEPENDENT_CODE ON)
  # After the build type's flags, so that -O2 is the one that counts.
  target_compile_options(${name} PRIVATE ${flags})
  target_link_options(${name} PRIVATE ${link_flags})
  target_compile_definitions(${name} PRIVATE "HASHBENCH_PLUGIN_PROVENANCE=\"${provenance}\"")
  target_link_libraries(${name} PRIVATE hashbench::plugin)
  # Also rebuilt when a source changes, so that the recorded sums stay true.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${arg_SOURCES})
endfunction()
