# Run by corvanta_add_plugin() after every link:
#   cmake -DPLUGIN=<file> -DOBJDUMP=<objdump> -DALLOWED=<dll names> [-DALLOWED_PATTERN=<regex>]
#         -P CorvantaCheckImports.cmake
# Fails when the plug-in imports a library that is not part of Windows: the host would skip
# such a plug-in without a word on any machine that lacks that library beside the host.
cmake_minimum_required(VERSION 3.20)

execute_process(COMMAND "${OBJDUMP}" -p "${PLUGIN}"
                OUTPUT_VARIABLE dump ERROR_VARIABLE error RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "Cannot list the imports of ${PLUGIN} with ${OBJDUMP}: ${error}")
endif()

string(TOLOWER "${ALLOWED}" allowed)
string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
set(foreign "")
set(imports "")
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^DLL Name: *" "" name "${line}")
    string(STRIP "${name}" name)
    string(TOLOWER "${name}" lower)
    list(APPEND imports "${name}")
    if(lower IN_LIST allowed)
        continue()
    endif()
    if(ALLOWED_PATTERN AND lower MATCHES "${ALLOWED_PATTERN}")
        continue()
    endif()
    list(APPEND foreign "${name}")
endforeach()

get_filename_component(file "${PLUGIN}" NAME)
if(foreign)
    list(JOIN foreign ", " foreign_text)
    message(FATAL_ERROR
        "${file} imports ${foreign_text}, which Windows does not provide.\n"
        "The host loads a plug-in by its full path and skips one whose libraries are missing, "
        "without a message. Link the compiler's runtime statically (corvanta_add_plugin does "
        "so for MinGW and Microsoft's compiler; check options that undo it) and link other "
        "libraries statically too. A library the target machines are known to have in their "
        "system folder can be named with ALLOW_IMPORTS.")
endif()
list(JOIN imports ", " imports_text)
message(STATUS "${file} imports only system or allowed libraries: ${imports_text}")
