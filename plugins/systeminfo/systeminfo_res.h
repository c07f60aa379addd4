// Resource numbers of the Systeminfo plug-in.
#pragma once

#define IDD_SYSTEMINFO 100
#define IDC_OS 101
#define IDC_PROCESSORS 102
#define IDC_MEMORY 103
#define IDC_SCREEN 104
#define IDC_COMPUTER 105
