// Finding and deleting registrations whose program is gone.
#pragma once

// Takes the orphan scan's list off its channel, confirms and deletes.
void onOrphansDone();
