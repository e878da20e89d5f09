// Marking and unmarking programs as junk on the marks service (administrator mode).
#pragma once

// The menu commands: marks (true) or unmarks (false) the first selected program.
void markSelected(bool marked);
