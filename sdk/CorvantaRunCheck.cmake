# Run by the target "check" of corvanta_add_check():
#   cmake -DRUNNER=<wine or empty> -DTOOL=<cvpcheck.exe> -DARGS=<options> -DREPORT=<file>
#         -DPLUGIN=<file.cvp> -DBITS=<32|64> -DHOST_WIN32=<bool> -P CorvantaRunCheck.cmake
# Runs cvpcheck and passes only when it ended with 0 and wrote a report that says every check
# passed: a tool that could not run (no Wine, a Wine without 32-bit support) fails the target
# with the reason, and never reports success.
cmake_minimum_required(VERSION 3.20)

set(hint "")
if(NOT HOST_WIN32)
    if(BITS STREQUAL "32")
        string(CONCAT hint " A 32-bit plug-in is checked by the 32-bit cvpcheck, which needs 32-bit "
               "Windows or a Wine that runs 32-bit programs (Debian: dpkg --add-architecture i386, "
               "then the packages wine and wine32).")
    else()
        set(hint " The 64-bit cvpcheck needs 64-bit Windows or Wine (Debian: the package wine64).")
    endif()
    if(NOT RUNNER)
        message(FATAL_ERROR "cvpcheck cannot run: no Wine was found (CORVANTA_WINE).${hint}")
    endif()
endif()
if(NOT EXISTS "${TOOL}")
    message(FATAL_ERROR "cvpcheck cannot run: ${TOOL} does not exist (CORVANTA_CVPCHECK)")
endif()

file(REMOVE "${REPORT}")
execute_process(COMMAND ${RUNNER} "${TOOL}" ${ARGS} --report "${REPORT}" "${PLUGIN}"
                RESULT_VARIABLE result)
set(summary "")
if(EXISTS "${REPORT}")
    file(STRINGS "${REPORT}" summary REGEX "^[0-9]+ checks: ")
    string(REPLACE "\\;" ";" summary "${summary}")
endif()
if(NOT summary)
    message(FATAL_ERROR "cvpcheck did not run: it wrote no report (${REPORT}; exit code "
                        "${result}).${hint}")
endif()
if(NOT result EQUAL 0 OR NOT summary MATCHES " 0 failed" OR summary MATCHES "not loaded")
    message(FATAL_ERROR "cvpcheck: ${summary} (exit code ${result}); the report: ${REPORT}")
endif()
message(STATUS "cvpcheck: ${summary}")
