#include "marks/marks_refresh.h"

// The marks service client does not exist yet: there is nothing to fetch, so the list keeps
// the marks it has (none, or those set locally).
void startMarksRefresh() {}
