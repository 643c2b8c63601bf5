# Each module is one folder: its sources are every .cpp below it, its headers are included rooted at Sources/.
# Adding a module is a folder and one mirelund_library (or mirelund_program) line.

set(MIRELUND_SOURCES_DIR "${PROJECT_SOURCE_DIR}/Sources")

# Heavy headers precompiled once per target that asks for them.
set(MIRELUND_PCH_JSON <nlohmann/json.hpp>)
set(MIRELUND_PCH_ASIO <asio.hpp>)

# Takes the same arguments as the functions below and acts only on the JSON and ASIO flags among them.
function(mirelund_apply_pch target)
    cmake_parse_arguments(ARG "JSON;ASIO" "" "" ${ARGN})
    set(headers)
    if(ARG_JSON)
        list(APPEND headers ${MIRELUND_PCH_JSON})
    endif()
    if(ARG_ASIO)
        list(APPEND headers ${MIRELUND_PCH_ASIO})
    endif()
    if(headers)
        target_precompile_headers(${target} PRIVATE ${headers})
    endif()
endfunction()

# mirelund_library(<name> DIR <folder under Sources> [JSON] [ASIO] [DEPS <targets...>] [EXCLUDE <regex>])
function(mirelund_library name)
    cmake_parse_arguments(ARG "JSON;ASIO" "DIR;EXCLUDE" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${MIRELUND_SOURCES_DIR}/${ARG_DIR}/*.cpp")
    if(ARG_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${MIRELUND_SOURCES_DIR}")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    mirelund_apply_pch(${name} ${ARGN})
endfunction()

# mirelund_tests(<name>Tests DEPS <targets under test...> [JSON] [ASIO]) builds Tests/<name>Tests/*.cpp into one
# executable and registers each test with CTest, labelled <name>.
function(mirelund_tests name)
    cmake_parse_arguments(ARG "JSON;ASIO" "" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/Tests/${name}/*.cpp")
    add_executable(${name} ${sources})
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/Tests")
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} PlatformTesting GTest::gmock GTest::gtest_main)
    mirelund_apply_pch(${name} ${ARGN})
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
