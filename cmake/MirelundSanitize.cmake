# The sanitizer build: everything compiled with AddressSanitizer and UndefinedBehaviorSanitizer, for the
# end-to-end suites, which run our programs as root and as another user with an environment of their own.
# Options given through the environment would not reach them, so each program and library we link carries its
# own (SanitizerOptions.cpp), and every report, from whichever process, lands in one folder as a file that
# scripts/test looks for after the run.
#
#   cmake -S . -B build/sanitize -G Ninja -DMIRELUND_SANITIZE=ON
#   cmake --build build/sanitize --target ApplicationEndToEndTests DaemonEndToEndTests

set(MIRELUND_SANITIZER_REPORTS "${PROJECT_BINARY_DIR}/SanitizerReports" CACHE PATH
    "The folder the sanitizers write their reports into; every user our programs run as must be able to write it")

# -O1 with line tables: a report's stack needs no more, and the build is a third quicker than at -O2.
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
# Without the vptr check: to read a vtable it first probes the memory through a pipe, which a process out of
# descriptors cannot make, so it reports every type as broken in the daemon that its flood tests starve of them.
# AddressSanitizer still catches the freed objects it would.
set(sanitizers -fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer)
add_compile_options(${sanitizers})
add_link_options(${sanitizers})

add_library(SanitizerOptions OBJECT "${CMAKE_CURRENT_LIST_DIR}/SanitizerOptions.cpp")
target_compile_definitions(SanitizerOptions PRIVATE MIRELUND_SANITIZER_REPORTS="${MIRELUND_SANITIZER_REPORTS}")
# Position-independent, as the preloaded libraries of the tests take it too.
set_target_properties(SanitizerOptions PROPERTIES POSITION_INDEPENDENT_CODE ON)

# Gives the options to every program and shared library of `folder` and of the folders below it.
function(mirelund_sanitizer_options folder)
    get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE" OR type STREQUAL "SHARED_LIBRARY")
            target_link_libraries(${target} PRIVATE SanitizerOptions)
        endif()
    endforeach()
    get_property(folders DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
    foreach(below IN LISTS folders)
        mirelund_sanitizer_options("${below}")
    endforeach()
endfunction()
cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL mirelund_sanitizer_options "${PROJECT_SOURCE_DIR}")
