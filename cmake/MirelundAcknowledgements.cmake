# The open-source notices the application shows, taken from what the build really puts into it:
# - the linked works: every library in the link closure of the `Mirelund` program as CMake knows it (its
#   targets' link items, followed through every target down to the system's files), each file traced to the
#   Debian package that owns it, one notice per source package, with that package's copyright file;
# - the copied-in works: the files the bundle copies from elsewhere (the icon set, the page library and the
#   font), each with its own licence file.
# The C and C++ runtimes of the toolchain are the system's and are not listed.
#
# At configure time this writes the manifest (which works, from which packages and link items) and the link
# items it followed; at build time a script reads each licence file named there into the notices' C++ source.

set(MIRELUND_ACKNOWLEDGEMENTS_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/AcknowledgementTexts.cmake")
set(MIRELUND_SYSTEM_RUNTIME_PACKAGES libc6 libstdc++6 libgcc-s1)

# Every link item below `target` that is not one of this project's targets: imported targets, library files and
# plain names.
function(mirelund_link_closure target out)
    set(queue ${target})
    set(seen "")
    set(external "")
    while(queue)
        list(POP_FRONT queue item)
        if(item IN_LIST seen OR item MATCHES "^::@")
            continue()
        endif()
        list(APPEND seen "${item}")
        if(NOT TARGET "${item}")
            list(APPEND external "${item}")
            continue()
        endif()
        get_target_property(imported "${item}" IMPORTED)
        if(imported)
            list(APPEND external "${item}")
        endif()
        get_target_property(type "${item}" TYPE)
        set(links "")
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(direct "${item}" LINK_LIBRARIES)
            if(direct)
                list(APPEND links ${direct})
            endif()
        endif()
        get_target_property(interface "${item}" INTERFACE_LINK_LIBRARIES)
        if(interface)
            list(APPEND links ${interface})
        endif()
        foreach(link IN LISTS links)
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
            if(link MATCHES "^\\$<")
                message(FATAL_ERROR "Acknowledgements: cannot follow the link item ${link} of ${item}")
            endif()
            list(APPEND queue "${link}")
        endforeach()
    endwhile()
    set(${out} ${external} PARENT_SCOPE)
endfunction()

# The files an external link item stands for: an imported library's file, a library path, or, for a library of
# headers only, the folder of the package configuration that declared it.
function(mirelund_link_item_files item out)
    set(files "")
    if(TARGET "${item}")
        get_target_property(configurations "${item}" IMPORTED_CONFIGURATIONS)
        foreach(property IN ITEMS IMPORTED_LOCATION IMPORTED_LOCATION_RELEASE IMPORTED_LOCATION_RELWITHDEBINFO
                                  IMPORTED_LOCATION_NOCONFIG IMPORTED_LOCATION_DEBUG)
            get_target_property(location "${item}" ${property})
            if(location)
                list(APPEND files "${location}")
                break()
            endif()
        endforeach()
        if(NOT files)
            string(REGEX REPLACE "::.*$" "" namespace "${item}")
            string(REGEX REPLACE "^.*::" "" name "${item}")
            foreach(variable IN ITEMS ${namespace}_${name}_DIR ${name}_DIR ${namespace}_DIR)
                string(TOLOWER "${variable}" lower)
                foreach(candidate IN ITEMS ${variable} ${lower})
                    if(${candidate})
                        list(APPEND files "${${candidate}}")
                        break()
                    endif()
                endforeach()
                if(files)
                    break()
                endif()
            endforeach()
        endif()
    elseif(IS_ABSOLUTE "${item}")
        list(APPEND files "${item}")
    endif()
    set(${out} ${files} PARENT_SCOPE)
endfunction()

# The binary and source package that own `file` (followed through symbolic links), or nothing.
function(mirelund_owning_package file out_binary out_source)
    get_filename_component(real "${file}" REALPATH)
    execute_process(COMMAND dpkg-query -S "${real}" OUTPUT_VARIABLE owner RESULT_VARIABLE failed ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(binary "")
    set(source "")
    if(NOT failed)
        string(REGEX REPLACE ":.*$" "" binary "${owner}")
        string(REGEX REPLACE ",.*$" "" binary "${binary}")
        execute_process(COMMAND dpkg-query -W "-f=\${source:Package}" "${binary}" OUTPUT_VARIABLE source ERROR_QUIET
                        OUTPUT_STRIP_TRAILING_WHITESPACE)
    endif()
    set(${out_binary} "${binary}" PARENT_SCOPE)
    set(${out_source} "${source}" PARENT_SCOPE)
endfunction()

# Writes the manifest of `program`'s notices and hands `consumer` the C++ source the build makes from it.
function(mirelund_acknowledgements program consumer)
    set(generated "${PROJECT_BINARY_DIR}/generated")
    mirelund_link_closure(${program} items)
    set(packages "")
    set(item_lines "")
    foreach(item IN LISTS items)
        mirelund_link_item_files("${item}" files)
        if(NOT files AND TARGET "${item}")
            # A target that only gathers other link items (pkg-config's) stands for nothing of its own.
            get_target_property(gathered "${item}" INTERFACE_LINK_LIBRARIES)
            if(gathered)
                continue()
            endif()
        endif()
        set(binary "")
        set(source "")
        foreach(file IN LISTS files)
            mirelund_owning_package("${file}" binary source)
            if(binary)
                break()
            endif()
        endforeach()
        if(NOT binary)
            # Plain names the compiler's driver resolves (-pthread, dl) and the threads flag: the C runtime's own.
            if((NOT TARGET "${item}" AND NOT IS_ABSOLUTE "${item}") OR item STREQUAL "Threads::Threads")
                set(binary libc6)
                set(source glibc)
            else()
                message(FATAL_ERROR "Acknowledgements: no Debian package owns ${item} (${files})")
            endif()
        endif()
        string(APPEND item_lines "${item}\t${binary}\n")
        if(NOT binary IN_LIST MIRELUND_SYSTEM_RUNTIME_PACKAGES AND NOT source IN_LIST packages)
            list(APPEND packages "${source}")
            set(package_of_${source} "${binary}")
        endif()
    endforeach()
    file(WRITE "${generated}/MirelundLinkItems.txt" "${item_lines}")

    set(manifest "")
    set(licences "")
    foreach(source IN LISTS packages)
        set(binary "${package_of_${source}}")
        execute_process(COMMAND dpkg-query -W "-f=\${Version}\t\${Homepage}" "${binary}" OUTPUT_VARIABLE fields
                        OUTPUT_STRIP_TRAILING_WHITESPACE)
        string(REPLACE "\t" ";" fields "${fields}")
        list(GET fields 0 version)
        list(LENGTH fields count)
        set(homepage "")
        if(count GREATER 1)
            list(GET fields 1 homepage)
        endif()
        set(copyright "/usr/share/doc/${binary}/copyright")
        string(APPEND manifest "linked\t${source}\t${binary}\t${version}\t${homepage}\t${copyright}\n")
        list(APPEND licences "${copyright}")
    endforeach()
    # The works the bundle copies in: the icon set and the page library are vendored in the sources, the font
    # is copied from its Debian package (the web resources' rules copy these very files).
    execute_process(COMMAND dpkg-query -W "-f=\${Version}\t\${Homepage}" fonts-inter OUTPUT_VARIABLE inter
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(APPEND manifest
        "copied\tTabler Icons\t\t\thttps://tabler.io/icons\t${MIRELUND_SOURCES_DIR}/Platform/UiHtml/Icons/LICENSE\n"
        "copied\tmorphdom\t\t\thttps://github.com/patrick-steele-idem/morphdom\t${MIRELUND_SOURCES_DIR}/Platform/UiWeb/Assets/morphdom.LICENSE\n"
        "copied\tInter\tfonts-inter\t${inter}\t/usr/share/doc/fonts-inter/copyright\n")
    list(APPEND licences "${MIRELUND_SOURCES_DIR}/Platform/UiHtml/Icons/LICENSE"
        "${MIRELUND_SOURCES_DIR}/Platform/UiWeb/Assets/morphdom.LICENSE" /usr/share/doc/fonts-inter/copyright)
    # Replaced only when it changes: a manifest merely written again would have the licences read again, and
    # one source unit of the application compiled and the program linked again, at every configure.
    file(WRITE "${generated}/Acknowledgements.manifest.written" "${manifest}")
    file(COPY_FILE "${generated}/Acknowledgements.manifest.written" "${generated}/Acknowledgements.manifest"
         ONLY_IF_DIFFERENT)
    file(REMOVE "${generated}/Acknowledgements.manifest.written")

    add_custom_command(OUTPUT "${generated}/AcknowledgementTexts.inc"
        COMMAND "${CMAKE_COMMAND}" "-DMANIFEST=${generated}/Acknowledgements.manifest"
                "-DOUTPUT=${generated}/AcknowledgementTexts.inc" -P "${MIRELUND_ACKNOWLEDGEMENTS_SCRIPT}"
        DEPENDS "${generated}/Acknowledgements.manifest" "${MIRELUND_ACKNOWLEDGEMENTS_SCRIPT}" ${licences}
        COMMENT "Reading the licences of the works the application contains"
        VERBATIM)
    target_sources(${consumer} PRIVATE "${generated}/AcknowledgementTexts.inc")
    target_include_directories(${consumer} PRIVATE "${generated}")
endfunction()
