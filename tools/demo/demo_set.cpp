/*
 * Holds a fixed table of invented installed programs and turns any one row into the registry keys
 * and files it stands for. demoRegistration builds the row's Uninstall key from the expanded
 * install folder (demoFolder) and the displayIcon and uninstallString helpers, and uses
 * findDemoProgram to name a child entry's parent. demoPublisherKeys and demoFiles derive the
 * publisher keys and the file list from the same row. The table is constexpr and nothing here
 * keeps mutable state, so the functions can be called in any order and any number of times with
 * the same result.
 */
#include "tools/demo/demo_set.h"

#include <utility>

#include "base/env.h"

namespace {

using H = DemoHive;
using B = DemoBase;
using I = DemoIcon;
using U = DemoUninstall;

// Names and publishers are invented. The mix is what real machines show: Chinese and
// Latin names, publishers shared by several programs, one generic system publisher,
// empty and missing values, sizes from nothing to tens of gigabytes, dates valid,
// malformed and empty, all three registry locations, per-user installs, Windows
// Installer products, entries that must stay hidden, a program registered in both HKLM
// views and one whose files are gone.
constexpr DemoProgram kDemoSet[] = {
    {"Inkpad_is1", H::Machine64, "Inkpad 记事本", "青柠软件", "3.2.1", 2840, "20230507",
     B::ProgramFiles, "青柠软件\\Inkpad", "inkpad", "unins000.exe", I::Exe, U::Uninstaller,
     "Inkpad", nullptr, demoQuiet},
    {"ZipBox", H::Machine32, "ZipBox 压缩工具", "青柠软件", "6.11", 9120, "20221130",
     B::ProgramFilesX86, "ZipBox", "zipbox", "uninstall.exe", I::ExeIndex, U::Uninstaller,
     "ZipBox", nullptr, 0},
    // The same product registered again in the 64-bit view, as some installers do.
    {"ZipBox", H::Machine64, "ZipBox 压缩工具", "青柠软件", "6.11", 9120, "20221130",
     B::ProgramFilesX86, "ZipBox", "zipbox", "uninstall.exe", I::ExeIndex, U::Uninstaller,
     "ZipBox", nullptr, 0},
    {"QingningPDF", H::Machine64, "青柠 PDF 阅读器", "青柠软件", "2.0.5.118", 156000, "20240115",
     B::ProgramFiles, "青柠软件\\PDF 阅读器", "qnpdf", "unins000.exe", I::QuotedExe,
     U::Uninstaller, "青柠 PDF 阅读器", nullptr, 0},
    {"Skyline", H::User, "Skyline Browser", "Northwind Labs", "121.0.6167.140", 512400,
     "20240201", B::UserPrograms, "Skyline", "skyline", nullptr, I::ExeIndex, U::AppSelf,
     "Skyline Browser", nullptr, 0},
    {"NorthwindSync", H::Machine64, "Northwind Sync 同步盘", "Northwind Labs", "4.7.2", 88064,
     "20230918", B::ProgramFiles, "Northwind Labs\\Sync", "nwsync", "unins000.exe", I::IcoFile,
     U::Uninstaller, "Northwind Sync", nullptr, 0},
    {"FjordMail", H::Machine32, "Fjord Mail", "Bluefjord Software AS", "102.15.1", 245760,
     "20231012", B::ProgramFilesX86, "Bluefjord\\Fjord Mail", "fjordmail", "uninstall.exe",
     I::None, U::Uninstaller, "Fjord Mail", nullptr, demoExpandLocation},
    {"FjordCalendar", H::Machine32, "Fjord Calendar", "Bluefjord Software AS", "1.4", 0, "",
     B::ProgramFilesX86, "Bluefjord\\Fjord Calendar", "fjordcal", "uninstall.exe", I::Exe,
     U::Uninstaller, "Fjord Calendar", nullptr, 0},
    {"{0D3E9B5A-7C21-4F6B-A8E2-5B9C1D7F3A40}", H::Machine64,
     "Microsoft Visual C++ 2015-2022 Redistributable (x64) - 14.38.33130",
     "Microsoft Corporation", "14.38.33130.0", 20480, "20231101", B::ProgramFiles, nullptr,
     nullptr, nullptr, I::None, U::Msi, nullptr, nullptr, 0},
    {"{A1C4E7F2-3B6D-4E89-9C0A-6D2F8B4E1C73}", H::Machine64,
     "Microsoft Visual C++ 2022 X64 Minimum Runtime - 14.38.33130", "Microsoft Corporation",
     "14.38.33130", 2240, "20231101", B::ProgramFiles, nullptr, nullptr, nullptr, I::None,
     U::Msi, nullptr, nullptr, demoSystemComponent},
    {"{6F3C2A1E-8B4D-4C2A-9E71-3D5B0A9C4E12}", H::Machine64, "Kestrel 数据库工具",
     "Kestrel Data", "8.0.34", 301056, "20230620", B::ProgramFiles,
     "Kestrel Data\\Kestrel Workbench", "kestrel", nullptr, I::Exe, U::Msi,
     "Kestrel Workbench", nullptr, 0},
    {"Pixelmoor", H::Machine64, "Pixelmoor 图像编辑", "Pixelmoor Team", "2.10.36", 1258291,
     "20231207", B::ProgramFiles, "Pixelmoor", "pixelmoor", "unins000.exe", I::QuotedExeIndex,
     U::Uninstaller, "Pixelmoor", nullptr, 0},
    {"Starfall_is1", H::Machine32, "星河战记 Starfall Chronicles", "星河互娱", "1.0.7", 24117248,
     "20240301", B::ProgramFilesX86, "星河互娱\\星河战记", "starfall", "unins000.exe",
     I::ExeIndex, U::Uninstaller, "星河战记", nullptr, 0},
    {"TermiNest", H::User, "TermiNest 终端", "", "0.9.3-beta", 12288, "20240120",
     B::UserPrograms, "TermiNest", "terminest", "uninstall.exe", I::Exe, U::Uninstaller,
     nullptr, nullptr, demoTrailingSlash},
    {"MossMusic", H::Machine32, "Moss Music 苔藓音乐", "苔藓工作室", "5.3", 65536, "2023-05-07",
     B::ProgramFilesX86, "Moss Music", "mossmusic", "unins000.exe", I::Exe, U::Uninstaller,
     "Moss Music", nullptr, 0},
    {"CodeLantern_is1", H::User, "CodeLantern", "Lantern Dev", "1.86.2", 358400, "20240214",
     B::UserPrograms, "CodeLantern", "codelantern", "unins000.exe", I::ExeIndex,
     U::Uninstaller, "CodeLantern", nullptr, demoQuiet},
    {"FoxTranslate", H::Machine64, "小狐翻译", "小狐科技", "3.8.0", 45000, "20230301",
     B::ProgramFiles, "小狐科技\\小狐翻译", "foxtrans", "uninstall.exe", I::Exe, U::Uninstaller,
     "小狐翻译", nullptr, 0},
    {"DriftwoodVPN", H::Machine64, "Driftwood VPN", "Driftwood Networks", "2.2.0", 30720,
     "20221005", B::ProgramFiles, "Driftwood VPN", "driftwood", "uninstall.exe", I::QuotedExe,
     U::Uninstaller, "Driftwood VPN", nullptr, 0},
    {"TidalNotes", H::User, "Tidal Notes 潮汐笔记", "Tidal Apps", "2.4.1", 156672, "20231128",
     B::UserPrograms, "Tidal Notes", "tidalnotes", "uninstall.exe", I::Exe, U::Uninstaller,
     "Tidal Notes", nullptr, 0},
    {"PrintJet", H::Machine32, "PrintJet 打印助手", "", "1.0", -1, "20200115",
     B::ProgramFilesX86, "PrintJet", "printjet", "unins000.exe", I::IcoFile, U::Uninstaller,
     nullptr, nullptr, 0},
    {"OrbitRecorder", H::Machine64, "Orbit Screen Recorder", "Orbit Media", "12.1", 98304,
     "20231225", B::ProgramFiles, "Orbit Media\\Screen Recorder", "orbitrec", "unins000.exe",
     I::Exe, U::Uninstaller, "Screen Recorder", nullptr, 0},
    {"KiwiIME", H::Machine32, "Kiwi 输入法", "奇异果科技", "10.2.0.3345", 150528, "20240108",
     B::ProgramFilesX86, "KiwiIME", "kiwiime", "uninstall.exe", I::QuotedExe, U::Uninstaller,
     "Kiwi 输入法", nullptr, 0},
    {"HarborBackup", H::Machine64, "Harbor Backup 备份", "Harbor Systems", "7.0.1", 204800,
     "20230815", B::ProgramFiles, "Harbor Systems\\Backup", "harbor", "unins000.exe",
     I::ExeIndex, U::Uninstaller, "Harbor Backup", nullptr, 0},
    // Someone deleted its uninstaller by hand: only a force uninstall removes it.
    {"LumenViewer", H::Machine32, "Lumen Photo Viewer", "Lumen Soft", "1.9.2", 8192,
     "20190101", B::ProgramFilesX86, "Lumen Photo Viewer", "lumen", "uninstall.exe", I::None,
     U::Uninstaller, "Photo Viewer", nullptr, demoNoUninstaller},
    {"Ember", H::User, "Ember 聊天", "Ember Inc.", "3.9.1", 412000, "20240222",
     B::UserPrograms, "Ember", "ember", nullptr, I::Exe, U::AppSelf, "Ember", nullptr, 0},
    {"SparrowFTP", H::Machine32, "Sparrow FTP", nullptr, "3.6.5", 7000, nullptr,
     B::ProgramFilesX86, "Sparrow FTP", "sparrow", "uninstall.exe", I::ExeIndex,
     U::Uninstaller, nullptr, nullptr, 0},
    {"GraniteAV", H::Machine64, "Granite 杀毒", "Granite Security", "24.1", 1048576,
     "20240110", B::ProgramFiles, "Granite Security\\Antivirus", "granite", "uninstall.exe",
     I::Exe, U::Uninstaller, "Granite", nullptr, 0},
    {"Cobalt3D", H::Machine64, "Cobalt 3D 建模", "Cobalt Works", "2023.2", 5767168, "20231020",
     B::ProgramFiles, "Cobalt Works\\Cobalt 3D 2023", "cobalt3d", "unins000.exe",
     I::QuotedExeIndex, U::Uninstaller, "Cobalt 3D", nullptr, 0},
    {"{C7D2E9A4-1F5B-4B38-8E6A-2A9F4C0D7B15}", H::Machine64, "Juniper 电子表格",
     "Juniper Office", "16.0.1", 823000, "20230404", B::ProgramFiles,
     "Juniper Office\\Spreadsheet", "juniper", nullptr, I::Exe, U::Msi, "Juniper 电子表格",
     nullptr, 0},
    {"KB4011234", H::Machine64, "Security Update for Juniper 电子表格 (KB4011234)",
     "Juniper Office", nullptr, -1, "20240110", B::ProgramFiles, nullptr, nullptr, nullptr,
     I::None, U::None, nullptr, nullptr, demoSecurityUpdate},
    {"Inkpad_zh-CN", H::Machine64, "Inkpad 记事本 简体中文语言包", "青柠软件", "3.2.1", 512,
     "20230507", B::ProgramFiles, nullptr, nullptr, nullptr, I::None, U::None, nullptr,
     "Inkpad_is1", 0},
    // Uninstalled by hand long ago: the registration names files that are not there.
    {"WillowAlbum", H::Machine32, "Willow 旧版相册", "Willow Imaging", "1.2", 2000, "20150606",
     B::ProgramFilesX86, "Willow\\Album", "album", "unins000.exe", I::Exe, U::Uninstaller,
     "Album", nullptr, demoGone},
};

// Returns the base as unexpanded environment text; the return after the switch, which has no
// default, covers a value outside the three enumerators.
std::string baseText(DemoBase b) {
    switch (b) {
        case DemoBase::ProgramFiles: return "%ProgramFiles%";
        case DemoBase::ProgramFilesX86: return "%ProgramFiles(x86)%";
        case DemoBase::UserPrograms: return "%LOCALAPPDATA%\\Programs";
    }
    return {};
}

// The folder as the installer's environment spells it, variables not yet expanded.
std::string folderText(const DemoProgram& p) {
    // For the Inkpad row this gives "%ProgramFiles%\青柠软件\Inkpad"; a row with a null folder gives
    // an empty string.
    return p.folder ? baseText(p.base) + "\\" + p.folder : std::string();
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// The number is left at 0 for a string value, and dword below leaves the text empty.
DemoValue sz(std::string name, std::string text) {
    return {std::move(name), DemoValue::Sz, std::move(text), 0};
}
DemoValue dword(std::string name, std::uint32_t n) {
    return {std::move(name), DemoValue::Dword, {}, n};
}

// Builds from the already expanded folder: Pixelmoor's QuotedExeIndex gives
// "\"<folder>\pixelmoor.exe\",0". The exe path is concatenated before the switch, so p.exe must be
// set whenever this is called.
std::string displayIcon(const DemoProgram& p, const std::string& folder) {
    const std::string exe = folder + "\\" + p.exe + ".exe";
    switch (p.icon) {
        case DemoIcon::None: return {};
        case DemoIcon::Exe: return exe;
        case DemoIcon::ExeIndex: return exe + ",0";
        case DemoIcon::QuotedExe: return quoted(exe);
        case DemoIcon::QuotedExeIndex: return quoted(exe) + ",0";
        case DemoIcon::IcoFile: return folder + "\\" + p.exe + ".ico";
    }
    return {};
}

// demoRegistration calls this even for rows without a folder; the folder is then empty, which an
// Msi row never uses. Skyline's AppSelf gives "\"<folder>\skyline.exe\" --uninstall". An
// Uninstaller row needs p.uninstaller set.
std::string uninstallString(const DemoProgram& p, const std::string& folder) {
    switch (p.uninstall) {
        case DemoUninstall::None: return {};
        case DemoUninstall::Uninstaller: return quoted(folder + "\\" + p.uninstaller);
        case DemoUninstall::AppSelf: return quoted(folder + "\\" + p.exe + ".exe") + " --uninstall";
        // The key is used as the product code as it stands, braces included, e.g. "MsiExec.exe
        // /X{0D3E9B5A-...}".
        case DemoUninstall::Msi: return std::string("MsiExec.exe /X") + p.key;
    }
    return {};
}

}  // namespace

// Exposes the table in its written order, including both ZipBox rows.
std::span<const DemoProgram> demoSet() { return kDemoSet; }

// Linear search that needs both key and hive to match, so "ZipBox" resolves to a different row
// under Machine32 and under Machine64; the first match wins.
const DemoProgram* findDemoProgram(std::string_view key, DemoHive hive) {
    for (const DemoProgram& p : kDemoSet) {
        if (key == p.key && hive == p.hive) return &p;
    }
    return nullptr;
}

// Hides a row flagged as system component or security update, or one with a parent (Inkpad_zh-CN).
// Rows flagged demoGone or demoNoUninstaller are still listed.
bool demoListed(const DemoProgram& p) {
    return !(p.flags & (demoSystemComponent | demoSecurityUpdate)) && !p.parent;
}

// Full expanded path, or an empty string when the row has no folder; no trailing backslash is
// added here.
std::string demoFolder(const DemoProgram& p) { return p.folder ? expandEnv(folderText(p)) : ""; }

std::string demoBaseFolder(const DemoProgram& p) {
    return p.folder ? expandEnv(baseText(p.base)) : "";
}

// The path is the Uninstall key joined with the row's key; the hive decides which registry view it
// is written to.
DemoKey demoRegistration(const DemoProgram& p) {
    DemoKey k{p.hive, std::string(kDemoUninstallKey) + "\\" + p.key, {}};
    std::vector<DemoValue>& v = k.values;
    // Computed once and shared by InstallLocation, DisplayIcon and UninstallString; it is empty
    // for rows without a folder.
    const std::string folder = demoFolder(p);
    // DisplayName is always written, so every row needs a non-null name.
    v.push_back(sz("DisplayName", p.name));
    // An empty publisher (TermiNest) is still written as an empty value; only nullptr (SparrowFTP)
    // omits it.
    if (p.publisher) v.push_back(sz("Publisher", p.publisher));
    if (p.version) v.push_back(sz("DisplayVersion", p.version));
    // Only -1 and other negatives omit the value; 0 (FjordCalendar) is written. The largest size
    // in the table, 24117248, fits the 32-bit cast.
    if (p.sizeKB >= 0) v.push_back(dword("EstimatedSize", static_cast<std::uint32_t>(p.sizeKB)));
    // Written as given, so the empty date and the "2023-05-07" form reach the registry unchanged.
    if (p.installDate) v.push_back(sz("InstallDate", p.installDate));
    if (p.folder) {
        // FjordMail stores the unexpanded "%ProgramFiles(x86)%\Bluefjord\Fjord Mail" as
        // REG_EXPAND_SZ; every other row stores the expanded folder, with a backslash appended for
        // TermiNest.
        if (p.flags & demoExpandLocation) {
            v.push_back({"InstallLocation", DemoValue::ExpandSz, folderText(p), 0});
        } else {
            v.push_back(sz("InstallLocation", folder + (p.flags & demoTrailingSlash ? "\\" : "")));
        }
    }
    // The icon path always uses the expanded folder, even for a row whose InstallLocation is left
    // unexpanded.
    if (p.folder && p.icon != DemoIcon::None) v.push_back(sz("DisplayIcon", displayIcon(p, folder)));
    // Rows with DemoUninstall::None get neither value; the quiet string is only ever the normal
    // string plus " /SILENT".
    if (const std::string u = uninstallString(p, folder); !u.empty()) {
        v.push_back(sz("UninstallString", u));
        if (p.flags & demoQuiet) v.push_back(sz("QuietUninstallString", u + " /SILENT"));
    }
    // Windows Installer rows also get NoModify, which no other row writes.
    if (p.uninstall == DemoUninstall::Msi) {
        v.push_back(dword("WindowsInstaller", 1));
        v.push_back(dword("NoModify", 1));
    }
    if (p.flags & demoSystemComponent) v.push_back(dword("SystemComponent", 1));
    if (p.flags & demoSecurityUpdate) v.push_back(sz("ReleaseType", "Security Update"));
    // ParentKeyName is written even when no row matches; ParentDisplayName needs a row with that
    // key in the same hive, so Inkpad_zh-CN gets "Inkpad 记事本" from Inkpad_is1 in Machine64.
    if (p.parent) {
        v.push_back(sz("ParentKeyName", p.parent));
        if (const DemoProgram* parent = findDemoProgram(p.parent, p.hive)) {
            v.push_back(sz("ParentDisplayName", parent->name));
        }
    }
    return k;
}

// Nothing is produced without a product or with a missing or empty publisher, so TermiNest,
// SparrowFTP and the runtimes get no keys.
std::vector<DemoKey> demoPublisherKeys(const DemoProgram& p) {
    std::vector<DemoKey> keys;
    if (!p.product || !p.publisher || !*p.publisher) return keys;
    const std::string path = std::string("Software\\") + p.publisher + "\\" + p.product;
    // The HKCU key always comes first and carries the same two settings for every program.
    keys.push_back({DemoHive::User, path, {dword("Language", 2052), sz("Theme", "dark")}});
    // Machine-wide programs also get a key in their own view that records the expanded folder and,
    // when set, the version; per-user programs get only the HKCU key.
    if (p.hive != DemoHive::User) {
        std::vector<DemoValue> values{sz("InstallPath", demoFolder(p))};
        if (p.version) values.push_back(sz("Version", p.version));
        keys.push_back({p.hive, path, std::move(values)});
    }
    return keys;
}

// WillowAlbum's demoGone leaves it with a registration but an empty file list.
std::vector<DemoFile> demoFiles(const DemoProgram& p) {
    std::vector<DemoFile> files;
    if (!p.folder || (p.flags & demoGone)) return files;
    const std::string folder = demoFolder(p);
    // The source is the built executable's name, and the target puts it under the row's stem in
    // the install folder.
    if (p.exe) files.push_back({std::string(p.exe) + ".exe", folder + "\\" + p.exe + ".exe", ""});
    // Only IcoFile rows (NorthwindSync, PrintJet) get the .ico that their DisplayIcon names.
    if (p.exe && p.icon == DemoIcon::IcoFile) {
        files.push_back({std::string(p.exe) + ".ico", folder + "\\" + p.exe + ".ico", ""});
    }
    // The shared stub is copied under the name the row registers; demoNoUninstaller skips it, so
    // LumenViewer's UninstallString names a file that is absent.
    if (p.uninstaller && !(p.flags & demoNoUninstaller))
        files.push_back({kDemoUninstallerStub, folder + "\\" + p.uninstaller, ""});
    // These two files have no source and are written from the given content with CRLF line ends;
    // the log sits in a logs subfolder named after the exe stem.
    if (p.exe) {
        files.push_back({"", folder + "\\settings.ini", "[General]\r\nLanguage=zh-CN\r\n"});
        files.push_back({"", folder + "\\logs\\" + p.exe + ".log", "started\r\n"});
    }
    return files;
}
