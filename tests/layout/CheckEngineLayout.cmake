# Fails on an include that runs against the engine's layering: a file in engine/<folder>/ may
# include its own folder and folders of a lower layer only. Folders of one layer are independent
# of each other. The editor sits above the engine; only the processor, which creates it, includes it.
#
#   cmake -DROOT=<source tree> -P CheckEngineLayout.cmake
set(layers
    "records simd"
    "blocks"
    "analysis"
    "stages monitor"
    "learn"
    "params state"
    "processor")

set(rank 0)
foreach(layer IN LISTS layers)
    string(REPLACE " " ";" folders "${layer}")
    foreach(folder IN LISTS folders)
        set(rank_${folder} ${rank})
    endforeach()
    math(EXPR rank "${rank} + 1")
endforeach()

file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/engine/*")
set(faults "")
foreach(source IN LISTS sources)
    if(NOT source MATCHES "^engine/([^/]+)/")
        list(APPEND faults "${source}: outside the engine's folders")
        continue()
    endif()
    set(from "${CMAKE_MATCH_1}")
    if(NOT DEFINED rank_${from})
        list(APPEND faults "${source}: folder engine/${from} has no layer")
        continue()
    endif()

    file(STRINGS "${ROOT}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"(engine|editor)/")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" target "${line}")
        if(target MATCHES "^editor/")
            if(NOT from STREQUAL "processor")
                list(APPEND faults "${source}: includes ${target}")
            endif()
        elseif(target MATCHES "^engine/([^/]+)/")
            set(to "${CMAKE_MATCH_1}")
            if(NOT to STREQUAL from AND (NOT DEFINED rank_${to} OR NOT rank_${to} LESS rank_${from}))
                list(APPEND faults "${source}: engine/${from} includes ${target}")
            endif()
        else()
            list(APPEND faults "${source}: includes ${target}")
        endif()
    endforeach()
endforeach()

if(faults)
    list(JOIN faults "\n  " report)
    message(FATAL_ERROR "Includes against the engine's layers:\n  ${report}")
endif()
list(LENGTH sources count)
message(STATUS "${count} engine files include only their own or lower layers")
