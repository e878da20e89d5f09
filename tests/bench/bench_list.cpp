// Times what the program list does on every sort, marks update and keystroke: sortEntries
// followed by applyFilter (which refills the visible list view), for 2,000 programs of
// which 500 are marked, against the same work with nothing marked, in one run.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/program_list.h"
#include "marks/identity.h"
#include "marks/mark_set.h"
#include "support/gui.h"

namespace {

constexpr int kPrograms = 2000;
constexpr int kMarked = 500;
constexpr int kRepetitions = 7;

EntryList makeEntries() {
    EntryList list;
    for (int i = 0; i < kPrograms; ++i) {
        auto e = std::make_shared<Entry>();
        char id[16];
        std::snprintf(id, sizeof id, "%04d", (i * 7919) % kPrograms);  // not in name order
        e->Name = std::string("Bench 程序 ") + id;
        e->Publisher = "Bench Vendor " + std::to_string(i % 97);
        e->Version = std::to_string(1 + i % 9) + "." + std::to_string(i % 31);
        e->SizeKB = static_cast<std::uint32_t>(1024 + i * 37);
        e->InstallDateRaw = "20230115";
        e->InstallDate = "2023/1/15";
        e->IconIndex = 0;
        // As the scan worker leaves them.
        e->Ident = identOf(e->Name, e->Publisher);
        e->NameIdent = nameIdent(e->Name);
        list.push_back(std::move(e));
    }
    return list;
}

double timeOnce() {
    const auto t0 = std::chrono::steady_clock::now();
    sortEntries();
    applyFilter();
    pump();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Figures {
    double best, median;
};
Figures run(const EntryList& entries) {
    std::vector<double> t;
    for (int r = 0; r < kRepetitions; ++r) {
        allEntries = entries;  // the scan's order each time
        t.push_back(timeOnce());
    }
    std::sort(t.begin(), t.end());
    return {t.front(), t[t.size() / 2]};
}

}  // namespace

int main() {
    if (!testMainWindow()) {
        std::fprintf(stderr, "bench_list: no main window\n");
        return 1;
    }
    const EntryList entries = makeEntries();
    std::vector<cloudMark> marks;
    for (int i = 0; i < kMarked; ++i) marks.push_back({"", entries[i * 4]->Name, entries[i * 4]->Publisher, 0});

    replaceMarkSet({});
    run(entries);  // warm-up: first refill grows the list view's storage
    const Figures plain = run(entries);
    replaceMarkSet(marks);
    const Figures marked = run(entries);
    int diamonds = 0;
    for (const auto& e : viewEntries) diamonds += isMarkedIdents(e->Ident, e->NameIdent) ? 1 : 0;

    std::printf("program list: sortEntries + applyFilter, %d programs (%d rows shown)\n", kPrograms,
                listCount());
    std::printf("  no marks      best %.3f s  median %.3f s\n", plain.best, plain.median);
    std::printf("  %d marked    best %.3f s  median %.3f s  (%d rows marked)\n", kMarked, marked.best, marked.median,
                diamonds);
    std::printf("  ratio marked / no marks: best %.2f  median %.2f  (goal <= 1.5)\n", marked.best / plain.best,
                marked.median / plain.median);
    DestroyWindow(hwndMain);
    return 0;
}
