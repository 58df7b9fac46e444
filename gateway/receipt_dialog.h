// Identifiers of the receipt dialog resource (shared by the resource script
// and the code).
#pragma once

#define IDD_RECEIPT 2000
#define IDC_RECEIPT_TEXT 1002
