#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "base/env.h"
#include "base/path.h"
#include "base/text.h"
#include "inventory/registry.h"
#include "residue/protected_dirs.h"

namespace {

// Folders of the current user and of the machine that hold other programs or the user's
// own files. Several name the same folder; the list only has to cover, not be short.
const KNOWNFOLDERID* const kKnownFolders[] = {
    // The user's profile and everything the shell keeps in it.
    &FOLDERID_Profile, &FOLDERID_Desktop, &FOLDERID_Documents, &FOLDERID_Downloads, &FOLDERID_Music,
    &FOLDERID_Pictures, &FOLDERID_Videos, &FOLDERID_Favorites, &FOLDERID_Contacts, &FOLDERID_Links,
    &FOLDERID_SavedGames, &FOLDERID_SavedSearches, &FOLDERID_Objects3D, &FOLDERID_OneDrive,
    &FOLDERID_CameraRoll, &FOLDERID_Screenshots,
    &FOLDERID_RoamingAppData, &FOLDERID_LocalAppData, &FOLDERID_LocalAppDataLow,
    &FOLDERID_UserProgramFiles, &FOLDERID_UserProgramFilesCommon,
    &FOLDERID_StartMenu, &FOLDERID_Programs, &FOLDERID_Startup, &FOLDERID_SendTo, &FOLDERID_Recent,
    &FOLDERID_Templates, &FOLDERID_Cookies, &FOLDERID_History, &FOLDERID_InternetCache,
    &FOLDERID_NetHood, &FOLDERID_PrintHood, &FOLDERID_AdminTools,
    // Shared by every user.
    &FOLDERID_UserProfiles, &FOLDERID_Public, &FOLDERID_PublicDesktop, &FOLDERID_PublicDocuments,
    &FOLDERID_PublicDownloads, &FOLDERID_PublicMusic, &FOLDERID_PublicPictures, &FOLDERID_PublicVideos,
    &FOLDERID_ProgramData, &FOLDERID_CommonStartMenu, &FOLDERID_CommonPrograms, &FOLDERID_CommonStartup,
    &FOLDERID_CommonTemplates, &FOLDERID_CommonAdminTools,
    // Programs of every view, and Windows.
    &FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86, &FOLDERID_ProgramFilesX64,
    &FOLDERID_ProgramFilesCommon, &FOLDERID_ProgramFilesCommonX86, &FOLDERID_ProgramFilesCommonX64,
    &FOLDERID_Windows, &FOLDERID_System, &FOLDERID_SystemX86, &FOLDERID_Fonts,
};

// The same folders as the environment names them; a process may have been started with
// values of its own.
const char* const kVariables[] = {
    "ProgramFiles", "ProgramFiles(x86)", "ProgramW6432",
    "CommonProgramFiles", "CommonProgramFiles(x86)", "CommonProgramW6432",
    "ProgramData", "ALLUSERSPROFILE", "PUBLIC", "USERPROFILE", "APPDATA", "LOCALAPPDATA",
    "TEMP", "TMP", "OneDrive", "OneDriveConsumer", "OneDriveCommercial", "SystemRoot", "windir",
};

// Where Windows records the Program Files folders of both views.
const char* const kProgramDirValues[] = {
    "ProgramFilesDir", "ProgramFilesDir (x86)", "ProgramW6432Dir",
    "CommonFilesDir", "CommonFilesDir (x86)", "CommonW6432Dir",
};

std::string knownFolder(const KNOWNFOLDERID& id) {
    PWSTR path = nullptr;
    std::string out;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path) out = fromWide(path);
    CoTaskMemFree(path);
    return out;
}

void addIfSet(std::vector<std::string>& out, std::string folder) {
    folder = trim(folder);
    if (!folder.empty()) out.push_back(std::move(folder));
}

}  // namespace

ProtectedDirs protectedDirs() {
    ProtectedDirs dirs;
    for (const KNOWNFOLDERID* id : kKnownFolders) addIfSet(dirs.folders, knownFolder(*id));
    for (const char* name : kVariables) addIfSet(dirs.folders, getEnv(name));
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (n > 0 && n <= MAX_PATH) addIfSet(dirs.folders, fromWide(temp, n));
    // Where a user installs programs for himself alone, whether or not the known folder
    // is defined on this system.
    const std::string local = getEnv("LOCALAPPDATA");
    if (!local.empty()) {
        dirs.folders.push_back(joinPath(local, "Programs"));
        dirs.folders.push_back(joinPath(local, "Programs\\Common"));
        dirs.folders.push_back(joinPath(local, "Temp"));
    }
    for (std::uint32_t view : {kView64, kView32}) {
        const RegOpenResult cv = regOpen(kHiveLocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", view);
        if (!cv.ok()) continue;
        for (const char* value : kProgramDirValues) addIfSet(dirs.folders, regGetString(cv.key.get(), value));
    }
    // Every profile on the machine, wherever it lies, not only those in the users folder.
    const RegOpenResult profiles =
        regOpen(kHiveLocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", kView64);
    if (profiles.ok()) {
        for (const char* value : {"ProfilesDirectory", "Default", "Public", "ProgramData"})
            addIfSet(dirs.folders, regGetString(profiles.key.get(), value));
        for (const std::string& sid : regEnumKeys(profiles.key.get())) {
            const RegOpenResult profile = regOpenSub(profiles.key.get(), sid, kView64);
            if (profile.ok()) addIfSet(dirs.folders, regGetString(profile.key.get(), "ProfileImagePath"));
        }
    }
    dirs.usersDir = knownFolder(FOLDERID_UserProfiles);
    if (dirs.usersDir.empty()) {
        const std::string profile = getEnv("USERPROFILE");
        if (isAbsolutePath(profile)) dirs.usersDir = parentPath(profile);
    }
    return dirs;
}
