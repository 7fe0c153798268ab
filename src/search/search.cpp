// Placeholder: the real code of this file comes with its own change.
#include "search/search.h"

void qsearch(SearchState&) {}
void search(WorkerThread&) {}
