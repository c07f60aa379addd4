# corvanta_add_test(<name> SOURCES <files...> [LIBS <targets...>] [DEPENDS <targets...>])
#
# Builds a GoogleTest executable with the project's test main (COM and common controls
# initialised on the test thread) and registers it with CTest; CTest runs it under Wine.
# DEPENDS names targets (fixture plug-ins and libraries) that must be built before it runs.
function(corvanta_add_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE corvanta_testmain ${T_LIBS})
    # A test program that holds the catalogue can stand in for the program as its probe.
    foreach(lib corvanta_catalogue corvanta_dialogs corvanta_shell)
        if(lib IN_LIST T_LIBS)
            target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common/probe_serve.cpp)
            target_link_libraries(${name} PRIVATE corvanta_probe)
            break()
        endif()
    endforeach()
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    if(T_DEPENDS)
        add_dependencies(${name} ${T_DEPENDS})
    endif()
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()

# corvanta_add_test_folder(<prefix> [LIBS <targets...>] [DEPENDS <targets...>])
#
# Every *_test.cpp of the calling folder becomes a test executable of its own, named
# <prefix>_<file stem>, so that suites of one folder run in parallel and can be added
# without touching this list.
function(corvanta_add_test_folder prefix)
    cmake_parse_arguments(T "" "" "LIBS;DEPENDS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
    foreach(source ${sources})
        get_filename_component(stem ${source} NAME_WE)
        string(REGEX REPLACE "_test$" "" stem ${stem})
        corvanta_add_test(${prefix}_${stem} SOURCES ${source} LIBS ${T_LIBS} DEPENDS ${T_DEPENDS})
    endforeach()
endfunction()

# The layers of the program and what each may see. Code of a layer sees the headers of its own
# folder, of the layers named here for it and those of the SDK, spelt "layer/file.h"; any other
# header is not found, so an include against the order fails to compile. The base (handles,
# registry, INI files, paths, text, errors) is below everything; the widgets and the support
# units (the settings store, files, the maker libraries) stand on it alone; the guard (the call boundary,
# the stack walk, the hang site) stands on the base alone; the catalogue stands on the base,
# the support units and the guard, never on the widgets; the probe, which tries modules in a
# process of their own, stands on the catalogue, which sees it only through the trial it is
# handed (catalogue/moduletrial.h). Tests see the whole tree.
set(CORVANTA_LAYERS base toolkit support guard catalogue probe dialogs shell)
set(CORVANTA_SEES_base "")
set(CORVANTA_SEES_toolkit base)
set(CORVANTA_SEES_support base)
set(CORVANTA_SEES_guard base)
set(CORVANTA_SEES_catalogue base support guard)
set(CORVANTA_SEES_probe base support guard catalogue)
set(CORVANTA_SEES_dialogs base toolkit support guard catalogue probe)
set(CORVANTA_SEES_shell base toolkit support guard catalogue probe dialogs)

# corvanta_layer_include_root(<layer> <variable>)
#
# Sets <variable> to the include root of the layer: a folder of the build that holds links to
# the source folders the layer may see (itself, the layers it stands on and sdk), and nothing
# else.
function(corvanta_layer_include_root layer variable)
    list(FIND CORVANTA_LAYERS ${layer} position)
    if(position EQUAL -1)
        message(FATAL_ERROR "corvanta_layer_include_root: ${layer} is no layer of ${CORVANTA_LAYERS}")
    endif()
    set(root ${CMAKE_BINARY_DIR}/layers/${layer})
    # Made anew, so that a layer that no longer sees another loses its link.
    file(REMOVE_RECURSE ${root})
    file(MAKE_DIRECTORY ${root})
    foreach(folder sdk ${layer} ${CORVANTA_SEES_${layer}})
        file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
    endforeach()
    set(${variable} ${root} PARENT_SCOPE)
endfunction()

# corvanta_add_layer(<target> [LIBS <targets and system libraries...>])
#
# A static library of every .cpp in the calling folder: one library per layer of the
# program (base, toolkit, support, guard, catalogue, probe, dialogs), each file a unit of its own. The folder's
# name is the layer's; its code and the code that links the library include through the
# layer's include root.
function(corvanta_add_layer target)
    cmake_parse_arguments(L "" "" "LIBS" ${ARGN})
    get_filename_component(layer ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    corvanta_layer_include_root(${layer} root)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    if(sources)
        add_library(${target} STATIC ${sources} ${headers})
        # The root is the layer's own: a layer above reaches these headers through its root.
        target_include_directories(${target} PRIVATE ${root})
        target_link_libraries(${target} PUBLIC ${L_LIBS})
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${root})
        target_link_libraries(${target} INTERFACE ${L_LIBS})
    endif()
endfunction()
