// Finding and deleting registrations whose program is gone.
#pragma once

// The menu command: starts the search for invalid registrations on a worker.
void scanOrphans();
// Takes the orphan scan's list off its channel, confirms and deletes.
void onOrphansDone();
