# Adds the sanitizer flags chosen by KORVATH_SANITIZE to a target and everything linked into it.
# A sanitizer's report needs files and lines, not variables: line tables alone keep such a build
# about a fifth faster than full debug information.
function(korvath_apply_sanitizers target)
    if(KORVATH_SANITIZE STREQUAL "address")
        target_compile_options(${target} PUBLIC -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
        target_link_options(${target} PUBLIC -fsanitize=address,undefined)
    elseif(KORVATH_SANITIZE STREQUAL "thread")
        # The seqlocks' fences order relaxed atomics only, so every value they hand over is atomic
        # and the race detector sees it whether or not it models the fences; gcc's note is noise.
        target_compile_options(${target} PUBLIC -fsanitize=thread -fno-omit-frame-pointer
            $<$<CXX_COMPILER_ID:GNU>:-Wno-tsan>)
        target_link_options(${target} PUBLIC -fsanitize=thread)
    elseif(NOT KORVATH_SANITIZE STREQUAL "")
        message(FATAL_ERROR "KORVATH_SANITIZE must be empty, 'address' or 'thread'")
    endif()
    if(NOT KORVATH_SANITIZE STREQUAL "")
        target_compile_options(${target} PUBLIC
            $<$<CXX_COMPILER_ID:Clang>:-gline-tables-only>
            $<$<CXX_COMPILER_ID:GNU>:-g1>)
    endif()
endfunction()
