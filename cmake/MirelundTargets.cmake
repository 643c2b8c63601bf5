# Each module is one folder: its sources are every .cpp below it, its headers are included rooted at Sources/.
# Adding a module is a folder and one mirelund_library (or mirelund_program) line.

set(MIRELUND_SOURCES_DIR "${PROJECT_SOURCE_DIR}/Sources")

# The heavy headers are precompiled once, in MirelundPch, and every target reuses that one header instead of
# building its own copy. GCC takes a precompiled header only where the compile flags and the macros it depends
# on match, so the Asio macros are set on every target that reuses it, not only on those linking the runtime;
# targets with flags of their own (shared libraries, built position-independent) must not reuse it. Only the
# targets that include these headers take it (PCH): loading it costs a unit that never includes them more than
# the unit itself.
set(MIRELUND_PCH_DEFINITIONS ASIO_STANDALONE ASIO_NO_DEPRECATED)
if(NOT TARGET MirelundPch)
    set(pch_source "${CMAKE_CURRENT_BINARY_DIR}/MirelundPch.cpp")
    file(CONFIGURE OUTPUT "${pch_source}" CONTENT "// Only here to carry the shared precompiled header.\n")
    add_library(MirelundPch OBJECT "${pch_source}")
    target_link_libraries(MirelundPch PRIVATE nlohmann_json::nlohmann_json)
    target_compile_definitions(MirelundPch PRIVATE ${MIRELUND_PCH_DEFINITIONS})
    target_precompile_headers(MirelundPch PRIVATE <nlohmann/json.hpp> <asio.hpp>)
endif()

function(mirelund_apply_pch target)
    target_compile_definitions(${target} PRIVATE ${MIRELUND_PCH_DEFINITIONS})
    target_precompile_headers(${target} REUSE_FROM MirelundPch)
endfunction()

# mirelund_library(<name> DIR <folder under Sources> [PCH] [DEPS <targets...>] [EXCLUDE <regex>])
function(mirelund_library name)
    cmake_parse_arguments(ARG "PCH" "DIR;EXCLUDE" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${MIRELUND_SOURCES_DIR}/${ARG_DIR}/*.cpp")
    if(ARG_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${MIRELUND_SOURCES_DIR}")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    if(ARG_PCH)
        mirelund_apply_pch(${name})
    endif()
endfunction()

# mirelund_tests(<name>Tests DEPS <targets under test...> [PCH]) builds Tests/<name>Tests/*.cpp into one
# executable and registers each test with CTest, labelled <name>.
function(mirelund_tests name)
    cmake_parse_arguments(ARG "PCH" "" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/Tests/${name}/*.cpp")
    add_executable(${name} ${sources})
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/Tests")
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} PlatformTesting GTest::gmock GTest::gtest_main)
    if(ARG_PCH)
        mirelund_apply_pch(${name})
    endif()
    string(REGEX REPLACE "Tests$" "" label "${name}")
    gtest_discover_tests(${name} PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60)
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
