// Resource numbers of the Notizen plug-in. Number 1 is the plug-in's icon (corvanta_add_plugin).
#pragma once

#define IDD_INFO 100
#define IDC_VERSION 101
