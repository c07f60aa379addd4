# find_package(CorvantaPlugin): the BV Corvanta plug-in SDK. Defines corvanta_add_plugin()
# (see CorvantaPlugin.cmake) and CORVANTA_SDK_DIR, the folder of CorvantaPlugin.h. Plug-ins
# built through it get an install rule into the host's "plugins" folder.
if(NOT DEFINED CORVANTA_PLUGIN_INSTALL)
    set(CORVANTA_PLUGIN_INSTALL ON)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/CorvantaPlugin.cmake)
