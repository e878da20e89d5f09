// Jobs that uninstall several programs one after another on one worker (the batch and the
// administrator's sweep). While one runs, `busy` keeps every other uninstall, and a second
// job, from starting; the worker ends it by posting msgJobFinished.
#pragma once
#include <windows.h>

#include <string>
#include <string_view>

#include "base/channel.h"
#include "inventory/entry.h"

// The note a job leaves for the status line after its rescan. The worker puts it just
// before it posts msgJobFinished; onJobFinished takes it.
extern OneSlot<std::string> jobNoteCh;

// Window thread: an uninstall of any kind (single, batch, force or sweep) is running.
bool uninstallJobRunning();
// Window thread: claims the job (sets busy, disables the Uninstall button). False, with
// nothing changed, when a job runs already: a confirmation box keeps dispatching posted
// messages, so another job may have started while it was up.
bool beginUninstallJob();

// What one program's turn in a job came to.
struct ProgramCleanup {
    // The uninstaller did not start, or its registration stayed and could not be deleted.
    bool mayNeedAdmin = false;
    int removed = 0;       // residue items removed
    int removeFailed = 0;  // residue items that could not be removed
};
// Worker: program `index` of `count` (from 1). Runs its uninstaller and waits for it and
// its registration, then removes what the residue scan finds, without review, whether or
// not the uninstaller started. Each step is announced on the status line.
ProgramCleanup uninstallAndClean(HWND owner, const Entry& entry, int index, int count);
// Worker: shows the job's last status text, leaves `note` for after the rescan, and posts
// msgJobFinished to `owner`.
void finishUninstallJob(HWND owner, std::string_view summary, std::string note);

// msgJobFinished: the job has ended. Clears busy, leaves its note as the next status note,
// gives the Uninstall button the state the list allows, then rescans.
void onJobFinished();
