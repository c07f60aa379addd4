# corvanta_add_test(<name> SOURCES <files...> [LIBS <targets...>] [DEPENDS <targets...>])
#
# Builds a GoogleTest executable with the project's test main (COM and common controls
# initialised on the test thread) and registers it with CTest; CTest runs it under Wine.
# DEPENDS names targets (fixture plug-ins and libraries) that must be built before it runs.
function(corvanta_add_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE corvanta_testmain ${T_LIBS})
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

# corvanta_add_layer(<target> [LIBS <targets and system libraries...>])
#
# A static library of every .cpp in the calling folder: one library per layer of the
# program (toolkit, support, catalogue, dialogs), each file a unit of its own.
function(corvanta_add_layer target)
    cmake_parse_arguments(L "" "" "LIBS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    if(sources)
        add_library(${target} STATIC ${sources} ${headers})
        target_link_libraries(${target} PUBLIC ${L_LIBS})
    else()
        add_library(${target} INTERFACE)
        target_link_libraries(${target} INTERFACE ${L_LIBS})
    endif()
endfunction()
