# What a user takes away: plug-ins that expose only their entry points, and install rules that
# put each deliverable in a folder of its own choosing. scripts/install.sh installs each component
# (vst3, clap, standalone) with the prefix a Linux host looks in.

if(UNIX AND NOT APPLE AND TARGET Korvath_VST3)
    # Without this the module exports the weak C++ library symbols it instantiates, which a host
    # could bind to another module's copies.
    target_link_options(Korvath_VST3 PRIVATE
        "-Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/vst3-exports.map")
    set_property(TARGET Korvath_VST3 APPEND PROPERTY LINK_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/vst3-exports.map")

    install(TARGETS Korvath_VST3
        LIBRARY DESTINATION "Korvath.vst3/Contents/x86_64-linux" COMPONENT vst3 EXCLUDE_FROM_ALL)
    install(TARGETS Korvath_CLAP
        LIBRARY DESTINATION "." COMPONENT clap EXCLUDE_FROM_ALL)
    install(TARGETS Korvath_Standalone
        RUNTIME DESTINATION "." COMPONENT standalone EXCLUDE_FROM_ALL)
endif()
