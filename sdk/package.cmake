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
file(COPY ${sdk}/CorvantaPlugin.h ${sdk}/CorvantaPlugin.cmake ${sdk}/CorvantaPlugin.rc.in
          ${sdk}/CorvantaCheckImports.cmake ${sdk}/CorvantaPluginConfig.cmake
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
    execute_process(COMMAND ${gcc_${arch}} -c ${sdk}/CorvantaStdcallAdapter.c
                            -o ${root}/adapter/CorvantaStdcallAdapter-${arch}.obj
                    RESULT_VARIABLE result)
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

file(REMOVE ${ZIP})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip ${name}
                WORKING_DIRECTORY ${STAGING} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "Cannot write ${ZIP}")
endif()
