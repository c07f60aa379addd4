# Packs the plug-in SDK:
#   cmake -DSOURCE_DIR=<tree> -DVERSION=<a.b.c.d> -DSTAGING=<empty folder> -DZIP=<file> -P package.cmake
# The zip holds one folder, BV-Corvanta-SDK-<version>, that is itself the CMake package:
# CMAKE_PREFIX_PATH=<that folder> lets find_package(CorvantaPlugin) find it.
cmake_minimum_required(VERSION 3.20)
include(CMakePackageConfigHelpers)

set(name BV-Corvanta-SDK-${VERSION})
set(root ${STAGING}/${name})
file(REMOVE_RECURSE ${STAGING})
file(MAKE_DIRECTORY ${root})

set(sdk ${SOURCE_DIR}/sdk)
file(COPY_FILE ${sdk}/GUIDE.md ${root}/README.md)
file(COPY ${sdk}/CorvantaPlugin.h ${sdk}/CorvantaMdiChild.h ${sdk}/CorvantaPlugin.cmake ${sdk}/CorvantaPlugin.rc.in
          ${sdk}/CorvantaCheckImports.cmake ${sdk}/CorvantaRunCheck.cmake ${sdk}/CorvantaPluginConfig.cmake
          ${sdk}/CorvantaStdcallAdapter.c
     DESTINATION ${root})
write_basic_package_version_file(${root}/CorvantaPluginConfigVersion.cmake
    VERSION ${VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)

file(COPY ${SOURCE_DIR}/cmake/toolchain-i686.cmake ${SOURCE_DIR}/cmake/toolchain-x86_64.cmake
          ${SOURCE_DIR}/cmake/mingw-common.cmake
     DESTINATION ${root}/toolchains)
file(COPY ${sdk}/template/ DESTINATION ${root}/template)
file(COPY ${SOURCE_DIR}/plugins/ DESTINATION ${root}/samples PATTERN make-icons.sh EXCLUDE)

# The adapter compiled for Microsoft's linker.
file(MAKE_DIRECTORY ${root}/adapter)
foreach(arch i686 x86_64)
    find_program(gcc_${arch} NAMES ${arch}-w64-mingw32-gcc-posix ${arch}-w64-mingw32-gcc REQUIRED)
    # Compiled from inside the folder, so that the object names its source without a path.
    execute_process(COMMAND ${gcc_${arch}} -c CorvantaStdcallAdapter.c
                            -o ${root}/adapter/CorvantaStdcallAdapter-${arch}.obj
                    WORKING_DIRECTORY ${sdk} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Cannot compile the stdcall adapter for ${arch}")
    endif()
endforeach()

# cvpcheck of each build handed in (-DCVPCHECK_i686=<exe> -DCVPCHECK_x86_64=<exe>), in bin/<arch>.
foreach(arch i686 x86_64)
    if(CVPCHECK_${arch} AND EXISTS "${CVPCHECK_${arch}}")
        find_program(strip_${arch} NAMES ${arch}-w64-mingw32-strip REQUIRED)
        file(MAKE_DIRECTORY ${root}/bin/${arch})
        execute_process(COMMAND ${strip_${arch}} -o ${root}/bin/${arch}/cvpcheck.exe ${CVPCHECK_${arch}}
                        RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "Cannot strip ${CVPCHECK_${arch}}")
        endif()
    endif()
endforeach()

# The zip is the same bytes from the same sources: its entries in sorted order, each dated at
# SOURCE_DATE_EPOCH (else the last commit; in UTC, as zip stores local times), with the same
# permissions whatever the umask, and no owner or access times.
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    set(stamp $ENV{SOURCE_DATE_EPOCH})
else()
    execute_process(COMMAND git -C ${SOURCE_DIR} log -1 --format=%ct
                    OUTPUT_VARIABLE stamp OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE result ERROR_QUIET)
    if(NOT result EQUAL 0 OR NOT stamp MATCHES "^[0-9]+$")
        string(TIMESTAMP stamp "%s" UTC)
    endif()
endif()
file(REMOVE ${ZIP})
find_program(zip_program zip)
if(zip_program)
    file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${STAGING} ${root}/*)
    list(APPEND entries ${name})
    list(SORT entries)
    list(JOIN entries "\n" listing)
    file(WRITE ${STAGING}.list "${listing}\n")
    execute_process(COMMAND chmod -R u=rwX,go=rX ${root} RESULT_VARIABLE result)
    if(result EQUAL 0)
        execute_process(COMMAND find ${root} -exec touch -h -d @${stamp} {} +
                        RESULT_VARIABLE result)
    endif()
    if(result EQUAL 0)
        execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${zip_program} -q -X -@ ${ZIP}
                        INPUT_FILE ${STAGING}.list WORKING_DIRECTORY ${STAGING}
                        RESULT_VARIABLE result)
    endif()
    file(REMOVE ${STAGING}.list)
else()
    message(STATUS "No zip program: the SDK package is packed by CMake and differs from build "
                   "to build (apt-get install zip)")
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip ${name}
                    WORKING_DIRECTORY ${STAGING} RESULT_VARIABLE result)
endif()
if(NOT result EQUAL 0)
    message(FATAL_ERROR "Cannot write ${ZIP}")
endif()
