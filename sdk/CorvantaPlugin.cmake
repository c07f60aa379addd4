# Builds BV Corvanta plug-ins. Reach it with find_package(CorvantaPlugin) (the SDK's folder in
# CMAKE_PREFIX_PATH or CorvantaPlugin_DIR) or include() it, then:
#
#   corvanta_add_plugin(<target>
#       SOURCES <files...>                  sources, also .rc files of the plug-in's own
#       VERSION <a.b.c.d>                   four numbers: FILEVERSION and "FileVersion"
#       [ICON <file.ico>]                   the picture the host shows for the plug-in
#       [DESCRIPTION <text>]                "FileDescription"
#       [COMPANY <text>] [PRODUCT <text>] [COPYRIGHT <text>]
#       [OUTPUT_NAME <name>]                file name without ".cvp"; default <target>
#       [OUTPUT_DIRECTORY <dir>]            default ${CORVANTA_PLUGIN_DIR}, else the binary dir
#       [LIBS <libraries...>]               e.g. comctl32
#       [ALLOW_IMPORTS <dll names...>]      further libraries the plug-in may import
#       [STDCALL_ADAPTER]                   the exports come from CorvantaStdcallAdapter.c
#       [LOAD_ON_DEMAND])                   "CorvantaLoad" = "OnDemand": loaded at its first use
#
# The result is <OUTPUT_NAME>.cvp, a library that finds CorvantaPlugin.h on its include path:
#
#   - The compiler's runtime is linked into it (MinGW: -static; Microsoft's compiler: /MT), and
#     after every link the helper lists the libraries it imports: one that is not part of
#     Windows (CORVANTA_SYSTEM_LIBRARIES, plus ALLOW_IMPORTS) fails the build. The host loads
#     the plug-in by its full path, so Windows does not look for a library beside it: a plug-in
#     that needs libstdc++-6.dll or libgcc_s_dw2-1.dll is never catalogued.
#   - Release and MinSizeRel builds are stripped of symbols and debugging information.
#   - "cmake --install <build> --prefix <the host's folder>" puts the .cvp into the host's
#     "plugins" folder (CORVANTA_PLUGIN_INSTALL, on when the helper came through find_package;
#     the host's own build includes the helper without it).
#   - The icon becomes icon resource 1, the module's first icon. Give it 16 x 16 and 32 x 32
#     images: the host shows the 16-pixel one in its tree, menus and tool bar, and its
#     properties dialog the 32-pixel one. Give any other icons of the plug-in higher numbers
#     and no names, so that this one stays the first. Without ICON the tree shows the host's
#     generic plug-in picture and the menus show none.
#   - The version resource is German (0407, code page 1252); the texts given here are UTF-8
#     (as CMake reads its files) and reach the resource as Unicode, so "Müller GmbH" is kept.
#   - LOAD_ON_DEMAND lets the host load the plug-in at its first use instead of at its start:
#     its DllMain and "InitPlugin" run right before its first "ShowChildWindow" or
#     "ShowInfoDialog" (GUIDE.md, "Loaded on demand").
#
# The 32-bit plug-in is the one to deliver: the host is a 32-bit program and loads 32-bit
# plug-ins only. A 64-bit plug-in serves the 64-bit build of the host.

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
    message(FATAL_ERROR "BV Corvanta plug-ins are Windows libraries: configure with one of the "
                        "SDK's toolchain files, e.g. -DCMAKE_TOOLCHAIN_FILE=<SDK>/toolchains/toolchain-i686.cmake")
endif()
if(NOT CMAKE_RC_COMPILER_LOADED)
    enable_language(RC)
endif()

set(CORVANTA_SDK_DIR ${CMAKE_CURRENT_LIST_DIR})

# Libraries that every Windows from 7 on carries. Names in lower case.
set(CORVANTA_SYSTEM_LIBRARIES
    kernel32.dll user32.dll gdi32.dll comctl32.dll comdlg32.dll shell32.dll shlwapi.dll
    advapi32.dll ole32.dll oleaut32.dll version.dll winmm.dll imm32.dll uxtheme.dll dwmapi.dll
    msimg32.dll gdiplus.dll winspool.drv ws2_32.dll rpcrt4.dll crypt32.dll secur32.dll
    bcrypt.dll psapi.dll setupapi.dll ntdll.dll msvcrt.dll
    CACHE STRING "Libraries a BV Corvanta plug-in may import")

# The runtime of the toolchain: MinGW's C runtime is Windows' own msvcrt.dll; with a UCRT
# toolchain the C runtime is ucrtbase.dll and its api-ms-win-crt-* forwarders, part of
# Windows 10 and later (and of every updated Windows 7).
set(CORVANTA_RUNTIME_LIBRARY_PATTERN "^(ucrtbase\\.dll|api-ms-win-crt-[a-z0-9-]+\\.dll)$")

function(corvanta_add_plugin target)
    cmake_parse_arguments(P "STDCALL_ADAPTER;LOAD_ON_DEMAND"
                          "VERSION;ICON;DESCRIPTION;COMPANY;PRODUCT;COPYRIGHT;OUTPUT_NAME;OUTPUT_DIRECTORY"
                          "SOURCES;LIBS;ALLOW_IMPORTS" ${ARGN})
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
    if(NOT P_DESCRIPTION)
        set(P_DESCRIPTION "${P_OUTPUT_NAME}")
    endif()
    if(NOT P_PRODUCT)
        set(P_PRODUCT "BV Corvanta Plugin")
    endif()
    set(P_INTERNAL_NAME "${P_OUTPUT_NAME}")
    # Resource strings: a backslash starts an escape and a quote is written twice.
    foreach(field DESCRIPTION COMPANY PRODUCT COPYRIGHT INTERNAL_NAME)
        string(REPLACE "\\" "\\\\" text "${P_${field}}")
        string(REPLACE "\"" "\"\"" CVP_${field} "${text}")
    endforeach()
    set(CVP_ICON_LINE "")
    if(P_ICON)
        get_filename_component(icon "${P_ICON}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        if(NOT EXISTS "${icon}")
            message(FATAL_ERROR "corvanta_add_plugin(${target}): icon ${icon} not found")
        endif()
        set(CVP_ICON_LINE "1 ICON \"${icon}\"")
    endif()

    set(CVP_LOAD_LINE "")
    if(P_LOAD_ON_DEMAND)
        set(CVP_LOAD_LINE "VALUE \"CorvantaLoad\", \"OnDemand\"")
    endif()

    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_plugin.rc)
    configure_file(${CORVANTA_SDK_DIR}/CorvantaPlugin.rc.in ${rc} @ONLY)

    set(sources ${P_SOURCES} ${rc})
    if(P_STDCALL_ADAPTER)
        if(MSVC)
            # Microsoft's compiler cannot build the adapter: the package's compiled object.
            if(CMAKE_SIZEOF_VOID_P EQUAL 8)
                set(adapter ${CORVANTA_SDK_DIR}/adapter/CorvantaStdcallAdapter-x86_64.obj)
            else()
                set(adapter ${CORVANTA_SDK_DIR}/adapter/CorvantaStdcallAdapter-i686.obj)
            endif()
        else()
            set(adapter ${CORVANTA_SDK_DIR}/CorvantaStdcallAdapter.c)
        endif()
        list(APPEND sources ${adapter})
    endif()
    add_library(${target} MODULE ${sources})
    target_include_directories(${target} PRIVATE ${CORVANTA_SDK_DIR})
    # version: CvpGetOwnFileVersion. A library the plug-in calls nothing of is not imported.
    target_link_libraries(${target} PRIVATE ${P_LIBS} version)
    if(P_ICON)
        set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS "${icon}")
    endif()
    set_target_properties(${target} PROPERTIES
        PREFIX ""
        SUFFIX ".cvp"
        OUTPUT_NAME ${P_OUTPUT_NAME}
        LIBRARY_OUTPUT_DIRECTORY ${P_OUTPUT_DIRECTORY})
    if(MSVC)
        set_target_properties(${target} PROPERTIES MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
    else()
        target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++
                            $<$<CONFIG:Release,MinSizeRel>:-s>)
    endif()

    # After every link: only system libraries among the imports.
    set(objdump "${CMAKE_OBJDUMP}")
    if(NOT objdump)
        find_program(objdump NAMES objdump llvm-objdump)
    endif()
    if(objdump)
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND ${CMAKE_COMMAND} "-DPLUGIN=$<TARGET_FILE:${target}>" "-DOBJDUMP=${objdump}"
                    "-DALLOWED=${CORVANTA_SYSTEM_LIBRARIES};${P_ALLOW_IMPORTS}"
                    "-DALLOWED_PATTERN=${CORVANTA_RUNTIME_LIBRARY_PATTERN}"
                    -P ${CORVANTA_SDK_DIR}/CorvantaCheckImports.cmake
            VERBATIM)
    else()
        message(WARNING "corvanta_add_plugin(${target}): no objdump found; the imports of "
                        "${P_OUTPUT_NAME}.cvp are not checked")
    endif()

    if(CORVANTA_PLUGIN_INSTALL)
        # A module that the running host has loaded cannot be overwritten, but it can be
        # renamed: it is moved aside to <name>.cvp.<time>.old (not a module the host reads), so
        # that the new build can be written; "Plugins neu einlesen" then loads the new one. Old
        # copies no longer loaded are removed at the next install.
        install(CODE "
            set(module \"\${CMAKE_INSTALL_PREFIX}/plugins/${P_OUTPUT_NAME}.cvp\")
            file(GLOB olds \"\${module}.*.old\")
            foreach(old IN LISTS olds)
                execute_process(COMMAND \${CMAKE_COMMAND} -E rm -f \"\${old}\" RESULT_VARIABLE ignored ERROR_QUIET)
            endforeach()
            if(EXISTS \"\${module}\")
                string(TIMESTAMP now \"%Y%m%d%H%M%S\")
                file(RENAME \"\${module}\" \"\${module}.\${now}.old\")
            endif()")
        install(TARGETS ${target} LIBRARY DESTINATION plugins)
    endif()
endfunction()

# corvanta_add_check(<target> [ARGS <cvpcheck options...>])
#
# Adds the target "check", which runs cvpcheck on the plug-in <target> after building it:
# directly on Windows, under Wine when cross-building elsewhere (Wine needs a display; on a
# build server run it under xvfb-run). It fails when a check fails, so a pipeline stops there.
# The SDK carries cvpcheck in bin/i686 and bin/x86_64; CORVANTA_CVPCHECK names another one.
function(corvanta_add_check target)
    cmake_parse_arguments(C "" "" "ARGS" ${ARGN})
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(arch x86_64)
    else()
        set(arch i686)
    endif()
    if(TARGET cvpcheck)
        set(tool $<TARGET_FILE:cvpcheck>)
    else()
        set(CORVANTA_CVPCHECK ${CORVANTA_SDK_DIR}/bin/${arch}/cvpcheck.exe CACHE FILEPATH
            "cvpcheck.exe of the plug-in's processor")
        set(tool ${CORVANTA_CVPCHECK})
    endif()
    set(runner "")
    if(NOT CMAKE_HOST_WIN32)
        find_program(CORVANTA_WINE NAMES wine wine64)
        if(NOT CORVANTA_WINE)
            message(WARNING "corvanta_add_check(${target}): no Wine found; the check target cannot run cvpcheck")
        endif()
        set(runner ${CORVANTA_WINE})
    endif()
    add_custom_target(check
        COMMAND ${runner} ${tool} ${C_ARGS} --report ${CMAKE_CURRENT_BINARY_DIR}/cvpcheck-report.txt
                $<TARGET_FILE:${target}>
        DEPENDS ${target}
        COMMENT "Checking ${target} with cvpcheck"
        VERBATIM USES_TERMINAL)
endfunction()
