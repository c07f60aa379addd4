# Builds BV Corvanta plug-ins: include() this file, then
#
#   corvanta_add_plugin(<target>
#       SOURCES <files...>                  sources, also .rc files of the plug-in's own
#       VERSION <a.b.c.d>                   four numbers: FILEVERSION and "FileVersion"
#       [ICON <file.ico>]                   the picture the host shows for the plug-in
#       [DESCRIPTION <text>]                "FileDescription"
#       [COMPANY <text>] [PRODUCT <text>] [COPYRIGHT <text>]
#       [OUTPUT_NAME <name>]                file name without ".cvp"; default <target>
#       [OUTPUT_DIRECTORY <dir>]            default ${CORVANTA_PLUGIN_DIR}, else the binary dir
#       [LIBS <libraries...>])              e.g. comctl32
#
# The result is <OUTPUT_NAME>.cvp, a library that finds CorvantaPlugin.h on its include path.
# The icon becomes icon resource 1, the module's first icon: give any other icons of the
# plug-in higher numbers and no names, so that it stays the first. The version resource is
# German (0407) in code page 1252; the texts given here must be plain ASCII.

set(CORVANTA_SDK_DIR ${CMAKE_CURRENT_LIST_DIR})

function(corvanta_add_plugin target)
    cmake_parse_arguments(P "" "VERSION;ICON;DESCRIPTION;COMPANY;PRODUCT;COPYRIGHT;OUTPUT_NAME;OUTPUT_DIRECTORY"
                          "SOURCES;LIBS" ${ARGN})
    if(NOT P_SOURCES)
        message(FATAL_ERROR "corvanta_add_plugin(${target}): SOURCES is required")
    endif()
    if(NOT P_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
        message(FATAL_ERROR "corvanta_add_plugin(${target}): VERSION must have four parts, e.g. 1.0.0.0")
    endif()
    set(CVP_VERSION_COMMAS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},${CMAKE_MATCH_4}")
    set(CVP_VERSION "${P_VERSION}")
    if(NOT P_OUTPUT_NAME)
        set(P_OUTPUT_NAME ${target})
    endif()
    if(NOT P_OUTPUT_DIRECTORY)
        if(CORVANTA_PLUGIN_DIR)
            set(P_OUTPUT_DIRECTORY ${CORVANTA_PLUGIN_DIR})
        else()
            set(P_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
        endif()
    endif()
    foreach(field DESCRIPTION COMPANY PRODUCT COPYRIGHT)
        string(REPLACE "\"" "\"\"" CVP_${field} "${P_${field}}")
    endforeach()
    if(NOT CVP_DESCRIPTION)
        set(CVP_DESCRIPTION "${P_OUTPUT_NAME}")
    endif()
    if(NOT CVP_PRODUCT)
        set(CVP_PRODUCT "BV Corvanta Plugin")
    endif()
    set(CVP_INTERNAL_NAME "${P_OUTPUT_NAME}")
    set(CVP_ICON_LINE "")
    if(P_ICON)
        get_filename_component(icon "${P_ICON}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        if(NOT EXISTS "${icon}")
            message(FATAL_ERROR "corvanta_add_plugin(${target}): icon ${icon} not found")
        endif()
        set(CVP_ICON_LINE "1 ICON \"${icon}\"")
    endif()

    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_plugin.rc)
    configure_file(${CORVANTA_SDK_DIR}/CorvantaPlugin.rc.in ${rc} @ONLY)

    add_library(${target} MODULE ${P_SOURCES} ${rc})
    target_include_directories(${target} PRIVATE ${CORVANTA_SDK_DIR})
    target_link_libraries(${target} PRIVATE ${P_LIBS})
    if(P_ICON)
        set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS "${icon}")
    endif()
    set_target_properties(${target} PROPERTIES
        PREFIX ""
        SUFFIX ".cvp"
        OUTPUT_NAME ${P_OUTPUT_NAME}
        LIBRARY_OUTPUT_DIRECTORY ${P_OUTPUT_DIRECTORY})
endfunction()
