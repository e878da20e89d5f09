// The demo installation: a set of made-up installed programs that fills an empty Wine
// prefix with realistic uninstall registrations, install folders, executables with their
// own icons and publisher keys. The table is plain data; the functions below turn one row
// into the registry keys and files it stands for, so the installer, its removal and the
// tests all agree on what a row means.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Where a registration (and a publisher key) lives. A 32-bit registration is what a
// 32-bit installer writes on 64-bit Windows: HKLM's 32-bit view, stored under
// Wow6432Node. HKCU is shared between the views.
enum class DemoHive { Machine64, Machine32, User };

// The folder an install folder is created in; removal never climbs above it.
enum class DemoBase { ProgramFiles, ProgramFilesX86, UserPrograms };

// The forms a registration's "DisplayIcon" takes in the wild.
enum class DemoIcon {
    None,            // no value
    Exe,             // C:\...\app.exe
    ExeIndex,        // C:\...\app.exe,0
    QuotedExe,       // "C:\...\app.exe"
    QuotedExeIndex,  // "C:\...\app.exe",0
    IcoFile,         // C:\...\app.ico, installed beside the program
};

// The forms of "UninstallString".
enum class DemoUninstall {
    None,         // no value (updates often have none)
    Uninstaller,  // "C:\...\unins000.exe", the quoted stub in the install folder
    AppSelf,      // "C:\...\app.exe" --uninstall: the program uninstalls itself
    Msi,          // MsiExec.exe /X{product code}; the registration's key is the code
};

enum DemoFlag : unsigned {
    demoSystemComponent = 1u << 0,  // SystemComponent = 1 (REG_DWORD): not listed
    demoSecurityUpdate = 1u << 1,   // ReleaseType "Security Update": not listed
    demoExpandLocation = 1u << 2,   // InstallLocation as REG_EXPAND_SZ holding the variable
    demoTrailingSlash = 1u << 3,    // InstallLocation ends in a backslash
    demoQuiet = 1u << 4,            // a QuietUninstallString as well
    demoGone = 1u << 5,             // registered, but nothing of it is on disk
    demoNoUninstaller = 1u << 6,    // installed, but the uninstaller it names was deleted
};

struct DemoProgram {
    const char* key;          // subkey below the Uninstall key
    DemoHive hive;
    const char* name;         // DisplayName
    const char* publisher;    // nullptr: no value ("" is written as an empty value)
    const char* version;      // nullptr: no value
    std::int64_t sizeKB;      // EstimatedSize as REG_DWORD; -1: no value
    const char* installDate;  // nullptr: no value; may be empty or malformed on purpose
    DemoBase base;
    const char* folder;       // install folder below base; nullptr: none at all
    const char* exe;          // stem of the demo executable, installed as <folder>\<exe>.exe
    const char* uninstaller;  // file name of the uninstaller stub in the folder; nullptr: none
    DemoIcon icon;
    DemoUninstall uninstall;
    const char* product;      // Software\<publisher>\<product> keys; nullptr: none
    const char* parent;       // ParentKeyName (a child entry, not listed); nullptr: none
    unsigned flags;
};

// The whole set, in installation order.
std::span<const DemoProgram> demoSet();

// A row by its registration key and hive; nullptr when there is none.
const DemoProgram* findDemoProgram(std::string_view key, DemoHive hive);

// Whether the program's own registration should be listed by an uninstaller: not a system
// component, not an update, not a child entry. (A program registered in two views is
// still listed once; that is the list's business, not the row's.)
bool demoListed(const DemoProgram& p);

inline constexpr const char* kDemoUninstallKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// The marker the installer leaves so that a second run does nothing.
inline constexpr const char* kDemoMarkerKey = "Software\\QuillmoreDemo";
inline constexpr const char* kDemoMarkerValue = "Installed";
// The file the uninstaller stubs are copied from.
inline constexpr const char* kDemoUninstallerStub = "demo_uninstaller.exe";

struct DemoValue {
    enum Type { Sz, ExpandSz, Dword };
    std::string name;
    Type type = Sz;
    std::string text;        // Sz and ExpandSz
    std::uint32_t number = 0;  // Dword
};

struct DemoKey {
    DemoHive hive;
    std::string path;  // below the root, no leading backslash
    std::vector<DemoValue> values;
};

struct DemoFile {
    std::string source;   // file name in the folder of the built demo programs; empty for
                          // a file the program writes itself (settings, logs)
    std::string target;   // full path it is installed to
    std::string content;  // what a file without a source holds
};

// The install folder as a full path (environment variables expanded, no trailing
// backslash), and the base it sits in; both empty when the row has no folder.
std::string demoFolder(const DemoProgram& p);
std::string demoBaseFolder(const DemoProgram& p);

// The registration key with every value the row writes, in writing order.
DemoKey demoRegistration(const DemoProgram& p);

// Publisher keys: Software\<publisher>\<product> under HKCU, and under HKLM in the
// registration's view for machine-wide programs.
std::vector<DemoKey> demoPublisherKeys(const DemoProgram& p);

// The files the row installs; empty for a row without a folder or marked demoGone. Besides
// the executables, a program with an executable keeps a settings file and a log in a
// subfolder: what a real program writes while it runs and its uninstaller leaves behind.
std::vector<DemoFile> demoFiles(const DemoProgram& p);
