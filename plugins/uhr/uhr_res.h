// Resource numbers of the Uhr plug-in.
#pragma once

#define IDD_ABOUT 100
#define IDC_VERSION 101
