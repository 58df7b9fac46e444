// Identifiers of the emulator's dialog templates and controls.
#pragma once

// Dialog templates loaded from this module's resources: the property page and the settings dialog.
#define IDD_PROPPAGE 100
#define IDD_SETTINGS 101

// Controls on those templates, which the page's code addresses by these numbers.
#define IDC_LBLADDRESS 1001
#define IDC_BTNSETTINGS 1002
#define IDC_LBLURL 1003
#define IDC_LBLWEBSITE 1004
#define IDC_LBLSUPPORT 1005
#define IDC_LBLSUPPORTMAIL 1006
#define IDC_LBDESCRIPTION 1007
#define IDC_LBLFIRMNAME 1008
#define IDC_IMAGE1 1009
#define IDC_LABEL1 1010
#define IDC_BEVEL1 1011
#define IDC_LABEL2 1012
#define IDC_LBVERSION 1013
