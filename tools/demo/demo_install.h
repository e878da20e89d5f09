// Installs and removes the demo set (tools/demo/demo_set.h) in the running Windows: folders,
// copied demo executables, uninstall registrations in their root and view, publisher
// keys, and a marker that makes a second installation a no-op. demo_install.exe is a thin
// command line over these; tests link them to build their fixtures.
#pragma once
#include <string>
#include <vector>

#include "tools/demo/demo_set.h"

// Empty on success, else what went wrong (the first failure; the rest is not tried).
struct DemoStatus {
    std::string error;
    bool ok() const { return error.empty(); }
};

// sourceDir: the folder that holds the built demo executables, icons and the uninstaller
// stub (demo\ next to demo_install.exe). Installing a program replaces any earlier copy of
// its keys, so the registry ends up holding exactly what the row describes.
DemoStatus installDemoProgram(const DemoProgram& p, const std::string& sourceDir);
// Deletes the program's registration and publisher keys (and a publisher key left empty),
// its installed files, and its folders up to the base folder as far as they are empty.
// Anything it did not create stays. Missing pieces are not an error.
DemoStatus removeDemoProgram(const DemoProgram& p);

// Every program of the set, then the marker.
DemoStatus installDemoSet(const std::string& sourceDir);
// Every program of the set, then the marker.
DemoStatus removeDemoSet();
bool demoSetInstalled();

// The command line: "--install" (does nothing while the marker is present, unless
// "--force" is given too) or "--remove". Returns the process exit code and appends what
// happened to `out`.
int demoInstallerMain(const std::vector<std::string>& args, const std::string& sourceDir,
                      std::string& out);
