# The product as it installs: one folder "Mirelund.app" (the Applications folder is /opt) holding the programs
# in Contents/MacOS, the information record Contents/Info.json, the system and user units in
# Contents/Library/systemd, and the pages' assets, fonts and icons, the polkit action, the desktop entry, the
# AppStream record, the manual pages and the bash completion in Contents/Resources.
# `cmake --install <build> --component Bundle --prefix <folder>` lays it out under <folder>; scripts/install
# puts it in /opt and the files in Resources where the system finds them. Build the target MirelundBundle
# first: the rules install what it builds.
set(bundle "Mirelund.app/Contents")
set(packaging "${PROJECT_SOURCE_DIR}/Packaging")
set(bundle_programs Mirelund MirelundCommand MirelundDaemon MirelundFilter MirelundKeeper MirelundWidgets mirelund-pf
    mirelund-services)
add_custom_target(MirelundBundle DEPENDS ${bundle_programs} MirelundWebResources)

install(TARGETS ${bundle_programs} RUNTIME DESTINATION "${bundle}/MacOS" COMPONENT Bundle)
configure_file("${packaging}/bundle/Info.json.in" "${PROJECT_BINARY_DIR}/generated/Info.json" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/generated/Info.json" DESTINATION "${bundle}" COMPONENT Bundle)
# The system units are the ones mirelund-services installs byte for byte; the keeper's are the user's.
foreach(entry IN LISTS MIRELUND_SYSTEM_UNITS)
    string(REGEX REPLACE ":.*" "" unit "${entry}")
    install(FILES "${packaging}/systemd/${unit}" DESTINATION "${bundle}/Library/systemd" COMPONENT Bundle)
endforeach()
install(FILES "${packaging}/systemd/com.example.mirelund.keeper.path"
              "${packaging}/systemd/com.example.mirelund.keeper.service"
              "${packaging}/systemd/com.example.mirelund.widgets.service"
    DESTINATION "${bundle}/Library/systemd/user" COMPONENT Bundle)
install(DIRECTORY "${MIRELUND_WEB_RESOURCES}/" DESTINATION "${bundle}/Resources/Web" COMPONENT Bundle)
install(FILES "${packaging}/polkit/com.example.mirelund.services.policy"
    DESTINATION "${bundle}/Resources/polkit-1/actions" COMPONENT Bundle)
# The application's desktop entry, which also takes the "mirelund:" links, and its icons in the hicolor theme.
install(FILES "${packaging}/desktop/com.example.mirelund.app.desktop"
    DESTINATION "${bundle}/Resources/applications" COMPONENT Bundle)
install(DIRECTORY "${packaging}/icons/" DESTINATION "${bundle}/Resources/icons" COMPONENT Bundle)
# The `mirelund` command's completion for bash; scripts/install puts it where bash-completion looks, and the
# command on every user's PATH.
install(FILES "${packaging}/completion/mirelund"
    DESTINATION "${bundle}/Resources/bash-completion/completions" COMPONENT Bundle)
# The manual pages of the command and of the application, and the AppStream record software centres read,
# each carrying this build's version.
foreach(page mirelund.1 Mirelund.1)
    configure_file("${packaging}/man/${page}" "${PROJECT_BINARY_DIR}/generated/man/${page}" @ONLY)
    install(FILES "${PROJECT_BINARY_DIR}/generated/man/${page}" DESTINATION "${bundle}/Resources/man/man1"
        COMPONENT Bundle)
endforeach()
configure_file("${packaging}/metainfo/com.example.mirelund.app.metainfo.xml"
    "${PROJECT_BINARY_DIR}/generated/com.example.mirelund.app.metainfo.xml" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/generated/com.example.mirelund.app.metainfo.xml"
    DESTINATION "${bundle}/Resources/metainfo" COMPONENT Bundle)
