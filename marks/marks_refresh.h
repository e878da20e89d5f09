// The marks refresh that follows every scan: fetch the service's marks on a worker, apply
// them, and ask the window to re-sort.
#pragma once

void startMarksRefresh();
