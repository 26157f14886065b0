# Fails unless the module's dynamic symbol table defines exactly one symbol: clap_entry.
execute_process(COMMAND "${NM}" -D --defined-only "${MODULE}"
    OUTPUT_VARIABLE symbols
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm -D failed on ${MODULE}")
endif()

string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(names "")
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^.* " "" name "${line}")
    list(APPEND names "${name}")
endforeach()

if(NOT names STREQUAL "clap_entry")
    message(FATAL_ERROR "Korvath.clap must export only clap_entry; it exports: ${names}")
endif()
message(STATUS "Korvath.clap exports only clap_entry")
