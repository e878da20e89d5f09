// The program's private window messages, control ids and menu command ids: one table, so
// that no two windows ever read the same number differently. The ids are plain numbers,
// so portable decisions (the context menu's contents) can name them too.
#pragma once

#ifdef _WIN32
#include <windows.h>

// Private messages of the main window. Each is posted with wParam = lParam = 0; the data
// travels through a one-slot channel or a mutex-guarded variable.
enum : UINT {
    msgScanDone = WM_APP + 1,
    msgUninstallDone = WM_APP + 2,
    msgOrphansDone = WM_APP + 3,
    msgForceDone = WM_APP + 4,
    msgProgressUpdate = WM_APP + 5,  // to the progress dialog only
    msgProgressClose = WM_APP + 6,   // to the progress dialog only
    msgSetStatus = WM_APP + 7,
    msgShowBox = WM_APP + 8,
    msgRescan = WM_APP + 9,
    msgResort = WM_APP + 10,
    // WM_APP + 11 is not used.
    msgJobFinished = WM_APP + 12,
};
#endif

// Control ids.
enum : int {
    idFilter = 1001,
    idList = 1002,
    idRefresh = 1003,
    idUninstall = 1004,
    idStatus = 1005,
    idSweep = 1006,
};

// Context-menu command ids (2004 is not assigned).
enum : int {
    cmdUninstall = 2001,
    cmdOpenLocation = 2002,
    cmdCopyName = 2003,
    cmdRelaunchAsAdmin = 2005,
    cmdScanOrphans = 2006,
    cmdForceUninstall = 2007,
    cmdMarkJunk = 2008,
    cmdUnmarkJunk = 2009,
    cmdEnterAdmin = 2010,
    cmdExitAdmin = 2011,
};
