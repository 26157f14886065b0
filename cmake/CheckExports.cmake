# Fails unless the module's dynamic symbol table defines exactly the symbols in EXPECTED
# (a semicolon-separated list, in any order).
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
list(SORT names)
set(expected ${EXPECTED})
list(SORT expected)

if(NOT names STREQUAL expected)
    message(FATAL_ERROR "${MODULE} must export only ${expected}; it exports: ${names}")
endif()
message(STATUS "${MODULE} exports only ${expected}")
