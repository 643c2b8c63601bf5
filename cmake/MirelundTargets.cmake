# Each module is one folder: its sources are every .cpp below it, its headers are included rooted at Sources/.
# Adding a module is a folder and one mirelund_library (or mirelund_program) line.

set(MIRELUND_SOURCES_DIR "${PROJECT_SOURCE_DIR}/Sources")

# No precompiled headers. With GCC 12, loading one that holds the JSON and Asio headers costs each unit more
# than parsing what the unit itself includes, even in the units that include them; one that holds GoogleTest
# alone saved under half a second a batch of sixteen, about what building it cost.
#
# Test code is compiled at -Og with line tables only: it compiles a tenth faster than at -O1 and runs as fast,
# since the time of a test is spent in the code under test, which keeps the build type's flags. A Debug build
# keeps its own.
set(MIRELUND_TEST_COMPILE_OPTIONS $<$<NOT:$<CONFIG:Debug>>:-Og> $<$<CONFIG:RelWithDebInfo>:-g1>)

# mirelund_library(<name> DIR <folder under Sources> [DEPS <targets...>] [PRIVATE_DEPS <targets...>]
#                  [EXCLUDE <regex>]): a library's whole link, in one place.
function(mirelund_library name)
    cmake_parse_arguments(ARG "" "DIR;EXCLUDE" "DEPS;PRIVATE_DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${MIRELUND_SOURCES_DIR}/${ARG_DIR}/*.cpp")
    if(ARG_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
    endif()
    add_library(${name} STATIC ${sources})
    # Sixteen files to a batch: each batch parses the heavy headers and emits their templates once, and one batch
    # of sixteen costs a fifth less than two of eight. So the files of one library share a scope, as tests' do.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
    target_include_directories(${name} PUBLIC "${MIRELUND_SOURCES_DIR}")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# mirelund_tests(<name>Tests [SHARDS <n>] DEPS <targets under test...>) builds Tests/<name>Tests/*.cpp into one
# executable, compiled with the tests' flags, and registers it with CTest as <n> tests (two by default), labelled
# <name>: each runs one share of its GoogleTest tests, with GoogleTest's own sharding. Not a process per test:
# starting a test program costs more than most of its tests, and a thousand starts were most of the test run.
# SERIAL runs its shares alone, for programs whose outcome other tests' processes can change. One test alone:
# <program> --gtest_filter=<suite>.<test>.
#
# The sources are compiled in batches of sixteen (a unity build), as libraries are: each batch parses GoogleTest's
# templates and our headers once instead of once per file, which more than halves the tests' compile time. So the
# files of one test program share a scope: names in their anonymous namespaces must differ, and GoogleTest's
# `testing` is spelled `::testing` inside our namespaces, which have a `testing` of their own.
function(mirelund_tests name)
    cmake_parse_arguments(ARG "SERIAL" "SHARDS" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/Tests/${name}/*.cpp")
    add_executable(${name} ${sources})
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/Tests")
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} PlatformTesting GTest::gmock GTest::gtest_main)
    target_compile_options(${name} PRIVATE ${MIRELUND_TEST_COMPILE_OPTIONS})
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
    string(REGEX REPLACE "Tests$" "" label "${name}")
    set(serial FALSE)
    if(ARG_SERIAL)
        set(serial TRUE)
    endif()
    if(NOT ARG_SHARDS)
        set(ARG_SHARDS 2)
    endif()
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(index RANGE ${last})
        add_test(NAME ${name}.${index} COMMAND ${name})
        # Programs cut into more shares are the longer ones: theirs start first, so that a two-core run does not
        # end waiting on one of them.
        set_tests_properties(${name}.${index} PROPERTIES LABELS ${label} RUN_SERIAL ${serial}
            COST ${ARG_SHARDS} ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}")
    endforeach()
endfunction()

# mirelund_embed_identity(<program> IDENTIFIER <identifier> TEAM <team>) builds the identity record that the
# code-signing checks read back into <program>, in an ELF section of its own; the layout is described in
# Sources/Platform/CodeSigning/EmbeddedIdentity.h. Both values must be plain names, so the record needs no
# escaping and cannot be mistaken for two.
function(mirelund_embed_identity target)
    cmake_parse_arguments(ARG "" "IDENTIFIER;TEAM" "" ${ARGN})
    foreach(value IN ITEMS "${ARG_IDENTIFIER}" "${ARG_TEAM}")
        if(NOT value MATCHES "^[A-Za-z0-9.-]+$")
            message(FATAL_ERROR "mirelund_embed_identity(${target}): \"${value}\" is not a plain name")
        endif()
    endforeach()
    set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}Identity.cpp")
    file(CONFIGURE OUTPUT "${source}" @ONLY CONTENT [=[
// Written by mirelund_embed_identity. Kept even though nothing refers to it: checks read it from the file.
[[gnu::used, gnu::retain, gnu::section(".mirelund_identity")]]
static const char mirelundIdentity[] = "identifier=@ARG_IDENTIFIER@\nteam=@ARG_TEAM@\n";
]=])
    target_sources(${target} PRIVATE "${source}")
endfunction()

# mirelund_program(<name> SOURCES <files under Sources...> [DEPS <targets...>]) builds a program into bin/ of the
# build folder. Every program goes there, side by side, because the daemon finds the tools that stand in for
# system tools beside its own executable.
function(mirelund_program name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    list(TRANSFORM ARG_SOURCES PREPEND "${MIRELUND_SOURCES_DIR}/")
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin")
endfunction()
