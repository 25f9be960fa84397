# hashbench_check --builtin exits 1 (the ten have known findings) and prints the
# table that the docs page shows, between its "builtin-table" markers. With SMALL,
# the small set of lengths gives the table's rows, up to the failures, that the
# page shows.
#
#   cmake -DPROGRAM=hashbench_check -DDOC=docs/plugins.md [-DSMALL=ON] -P builtin_table.cmake
set(lengths)
if(SMALL)
  set(lengths --small-lengths)
endif()
execute_process(COMMAND ${PROGRAM} --builtin ${lengths} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "exit status ${rc}, expected 1:\n${out}${err}")
endif()
file(READ ${DOC} doc)
string(REGEX MATCH "<!-- builtin-table -->\n```text\n(.*)```\n<!-- /builtin-table -->" found "${doc}")
if(NOT found)
  message(FATAL_ERROR "${DOC} has no builtin-table block")
endif()
set(expected "${CMAKE_MATCH_1}")
if(SMALL)
  string(REGEX REPLACE "\n\n.*" "\n" out "${out}")
  string(REGEX REPLACE "\n\n.*" "\n" expected "${expected}")
endif()
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "the table differs from the one in ${DOC}:\n${out}")
endif()
