// The residue review: a modal, resizable window listing every item with a check box, all
// checked at first. OK accepts the check marks, Cancel or closing removes nothing.
#pragma once
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "residue/item.h"

struct residueDialog {
    HWND hwnd = nullptr;
    HWND list = nullptr;
    HWND tip = nullptr;
    HWND btnOK = nullptr;
    HWND btnCancel = nullptr;
    ResidueList items;
    std::vector<bool> checked;  // filled when OK is pressed: flag i is row i's check mark
    bool result = false;
    bool closed = false;
};
extern residueDialog residueDlg;

enum : int {
    idResidueList = 3101,
    idResidueOK = 3102,
    idResidueCancel = 3103,
    idResidueTip = 3104,
};

// UI thread; blocks, pumping messages, until the dialog closes. True when OK was pressed;
// residueDlg.checked then holds one flag per row.
bool showResidueDialog(HWND owner, const ResidueList& items, std::string_view title);
LRESULT CALLBACK residueWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
