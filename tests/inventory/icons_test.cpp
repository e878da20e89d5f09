// Program icons against real files: every test copies the icon test programs into folders
// of its own and checks, pixel by pixel, which picture each lookup returns. The pictures
// come from <build>/testicons: icon_pair.exe holds "first" (group 1) and "second" (group
// 101), icon_single.exe holds "other", and loose.ico is an icon file of its own.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/program_list.h"
#include "base/env.h"
#include "base/handles.h"
#include "base/text.h"
#include "inventory/icons.h"
#include "support/files.h"
#include "support/icon_pixels.h"
#include "support/scoped_env.h"

namespace {

const std::string kSources = QLM_TEST_ICON_DIR;
const std::string kPairExe = kSources + "\\icon_pair.exe";
const std::string kSingleExe = kSources + "\\icon_single.exe";
constexpr std::uint64_t MiB = 1024 * 1024;

using Picture = IconPixels;
Picture pictureOf(HICON icon) { return iconPixels(icon); }

// The picture an .ico file holds at one size, loaded without any of the code under test.
Picture icoPicture(const std::string& name, int side) {
    IconHandle icon(static_cast<HICON>(
        LoadImageW(nullptr, u16(kSources + "\\" + name + ".ico"), IMAGE_ICON, side, side, LR_LOADFROMFILE)));
    return pictureOf(icon.get());
}

// Takes an owned icon, returns its picture and destroys it.
Picture takePicture(HICON icon) {
    IconHandle owned(icon);
    return pictureOf(owned.get());
}

HICON sharedIcon() { return LoadIconW(nullptr, IDI_APPLICATION); }

// The picture of image `index` of a list, as the list view would draw it.
Picture listPicture(HIMAGELIST list, int index) {
    return takePicture(ImageList_GetIcon(list, index, ILD_NORMAL));
}

// A folder of the test's own below `base`, removed with everything in it at the end.
class TempDir {
public:
    explicit TempDir(const std::string& base) {
        static int counter = 0;
        path_ = base + "\\qlm-icons-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
        removeTree(path_);
        CreateDirectoryW(u16(path_), nullptr);
    }
    ~TempDir() { removeTree(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // A subfolder, made on the way.
    std::string dir(const std::string& name) const {
        const std::string p = path_ + "\\" + name;
        CreateDirectoryW(u16(p), nullptr);
        return p;
    }

private:
    std::string path_;
};

std::string tempBase() {
    wchar_t buf[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
    std::string base = fromWide(buf, n);
    while (!base.empty() && base.back() == '\\') base.pop_back();
    return base;
}

// Copies a file and grows the copy with zero bytes to `size` (0: as it is). Bytes after
// the last section of a program are an overlay the loader ignores, so the copy stays a
// valid program with the same icons.
void copyFile(const std::string& from, const std::string& to, std::uint64_t size = 0) {
    ASSERT_TRUE(CopyFileW(u16(from), u16(to), FALSE)) << from << " -> " << to;
    if (size == 0) return;
    HANDLE h = CreateFileW(u16(to), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << to;
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    const bool ok = SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h);
    CloseHandle(h);
    ASSERT_TRUE(ok) << to;
}

// A file of zero bytes of the given size: named like a program, but none.
void writeZeros(const std::string& path, std::uint64_t size) {
    HANDLE h = CreateFileW(u16(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    const bool ok = SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h);
    CloseHandle(h);
    ASSERT_TRUE(ok) << path;
}

// Sets the main window's DPI for a scope.
class ScopedDpi {
public:
    explicit ScopedDpi(int value) : old_(dpi) { dpi = value; }
    ~ScopedDpi() { dpi = old_; }

private:
    int old_;
};

// Runs the test in its own current folder, so that a relative path would find files if it
// were (wrongly) followed.
class ScopedCurrentDir {
public:
    explicit ScopedCurrentDir(const std::string& dir) {
        wchar_t buf[MAX_PATH + 1];
        const DWORD n = GetCurrentDirectoryW(MAX_PATH + 1, buf);
        old_ = fromWide(buf, n);
        SetCurrentDirectoryW(u16(dir));
    }
    ~ScopedCurrentDir() { SetCurrentDirectoryW(u16(old_)); }

private:
    std::string old_;
};

class IconTest : public ::testing::Test {
protected:
    void SetUp() override {
        first = icoPicture("first", 16);
        second = icoPicture("second", 16);
        other = icoPicture("other", 16);
        loose = icoPicture("loose", 16);
        // Comparisons below mean something only when every source looks different.
        const Picture* all[] = {&first, &second, &other, &loose};
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(all[i]->width, 16) << i;
            ASSERT_EQ(all[i]->height, 16) << i;
            for (int j = i + 1; j < 4; ++j) ASSERT_NE(*all[i], *all[j]) << i << " " << j;
        }
    }

    TempDir temp{tempBase()};
    Picture first, second, other, loose;
};

TEST_F(IconTest, DisplayIconForms) {
    const std::string app = temp.dir("App Dir");
    copyFile(kPairExe, app + "\\app.exe");
    copyFile(kSources + "\\loose.ico", app + "\\loose.ico");
    const std::string comma = temp.dir("Vendor, Inc");
    copyFile(kPairExe, comma + "\\app.exe");
    ScopedEnv var("QLM_ICON_TEST_DIR", app);

    struct Case {
        std::string text;
        const Picture* want;  // nullptr: no icon
    } cases[] = {
        {app + "\\app.exe,0", &first},
        {app + "\\app.exe,-101", &second},
        {app + "\\app.exe,1", &second},  // the second group in resource order
        {app + "\\app.exe", &first},
        {"\"" + app + "\\app.exe\"", &first},
        {"\"" + app + "\\app.exe\",-101", &second},
        {"  \"" + app + "\\app.exe\" , -101  ", &second},
        {comma + "\\app.exe", &first},
        {"\"" + comma + "\\app.exe\"", &first},
        {comma + "\\app.exe,-101", &second},
        {"%QLM_ICON_TEST_DIR%\\app.exe,-101", &second},
        {app + "\\loose.ico", &loose},
        {app + "\\LOOSE.ICO", &loose},
        {app + "\\loose.Ico,5", &loose},  // no fifth icon anywhere: the index is ignored
        {"\"" + app + "\\loose.ico\",-101", &loose},
        {"", nullptr},
        {"   ", nullptr},
        {"\"\"", nullptr},
        {app + "\\missing.exe,0", nullptr},
        {app + "\\missing.ico", nullptr},
        {app + "\\app.exe,7", nullptr},     // there is no eighth group
        {app + "\\app.exe,-102", nullptr},  // nor a group 102
        {app + "\\app.exe,1x", nullptr},    // not an index, so the path is "…app.exe,1x"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const HICON h = iconFromDisplayIcon(c.text, 96);
        if (!c.want) {
            EXPECT_EQ(h, nullptr);
            if (h) DestroyIcon(h);
            continue;
        }
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(takePicture(h), *c.want);
    }
}

TEST_F(IconTest, IcoFileSizeFollowsTheDpiThreshold) {
    const std::string ico = kSources + "\\loose.ico";
    const Picture loose20 = icoPicture("loose", 20);
    ASSERT_EQ(loose20.width, 20);
    const struct {
        int dpi;
        const Picture* want;
    } cases[] = {{0, &loose}, {96, &loose}, {120, &loose}, {121, &loose20}, {144, &loose20}, {192, &loose20}};
    for (const auto& c : cases) {
        EXPECT_EQ(takePicture(loadIconFile(ico, c.dpi)), *c.want) << c.dpi;
    }
}

TEST_F(IconTest, ExtractIconTakesIndexOrResourceId) {
    EXPECT_EQ(takePicture(extractIcon(kPairExe, 0)), first);
    EXPECT_EQ(takePicture(extractIcon(kPairExe, 1)), second);
    // (-1 is left out: Wine takes it as a request for the number of icons and returns no
    // icon, where Windows gives the one with id 1.)
    EXPECT_EQ(takePicture(extractIcon(kPairExe, -101)), second);
    EXPECT_EQ(takePicture(extractIcon(kSingleExe, 0)), other);
    EXPECT_EQ(extractIcon(kPairExe, 2), nullptr);
    EXPECT_EQ(extractIcon(temp.path() + "\\missing.exe", 0), nullptr);
}

TEST_F(IconTest, InstallDirPrefersTheProgramToALargerUninstaller) {
    const std::string dir = temp.dir("Program");
    copyFile(kPairExe, dir + "\\app.exe", 3 * MiB);
    copyFile(kSingleExe, dir + "\\unins000.exe", 10 * MiB);
    temp.dir("Program\\zz-larger.exe");  // a folder named like a program is no program
    writeZeros(dir + "\\data.bin", 20 * MiB);
    // The padded copies are still programs with their own pictures.
    ASSERT_EQ(takePicture(extractIcon(dir + "\\unins000.exe", 0)), other);
    ASSERT_EQ(takePicture(extractIcon(dir + "\\app.exe", 0)), first);

    ScopedEnv var("QLM_ICON_TEST_DIR", temp.path());
    std::string slashed = dir;
    for (char& ch : slashed)
        if (ch == '\\') ch = '/';
    for (const std::string& folder : {dir, dir + "\\", "  " + dir + "\t", slashed,
                                      std::string("%QLM_ICON_TEST_DIR%\\Program")}) {
        SCOPED_TRACE(folder);
        const HICON h = iconFromInstallDir(folder);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(takePicture(h), first);
    }
}

TEST_F(IconTest, QuotedInstallLocationIsTheFolderInside) {
    // Installers often store the folder in double quotes.
    const std::string app = temp.dir("Quoted App");
    copyFile(kPairExe, app + "\\app.exe");
    const std::string un = temp.dir("Un");
    copyFile(kSingleExe, un + "\\unins000.exe");
    for (const std::string& location : {"\"" + app + "\"", "  \"" + app + "\\\"\t"}) {
        SCOPED_TRACE(location);
        EXPECT_EQ(takePicture(iconFromInstallDir(location)), first);
        // The install folder's program wins over the uninstaller's folder.
        Entry e;
        e.Name = "quoted";
        e.InstallLocation = location;
        e.UninstallString = "\"" + un + "\\unins000.exe\" /S";
        const iconRes r = iconForEntry(e, 96);
        ASSERT_TRUE(r.own);
        EXPECT_EQ(takePicture(r.h), first);
    }
}

TEST_F(IconTest, InstallDirGivesNothing) {
    // The same folder content, in the right place, does give an icon.
    const std::string rel = temp.dir("rel");
    copyFile(kPairExe, rel + "\\app.exe");
    ASSERT_EQ(takePicture(iconFromInstallDir(rel)), first);
    ScopedCurrentDir cwd(temp.path());

    const std::string windir = getEnv("windir");
    ASSERT_FALSE(windir.empty());
    TempDir inWindows(windir + "\\temp");
    copyFile(kPairExe, inWindows.path() + "\\app.exe");
    ASSERT_EQ(windir.substr(0, 3), "C:\\");
    // "C:\Program Files\..\windows\temp\qlm-icons-…", which cleans to the folder above.
    const std::string roundabout = "C:\\Program Files\\.." + inWindows.path().substr(2);
    std::string upper = inWindows.path();
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

    const std::string noExe = temp.dir("no exe");
    copyFile(kSources + "\\loose.ico", noExe + "\\app.ico");
    // The largest program is no program at all: no smaller one is tried instead.
    const std::string broken = temp.dir("broken");
    copyFile(kPairExe, broken + "\\app.exe");
    writeZeros(broken + "\\big.exe", 4 * MiB);

    const std::string cases[] = {
        "",
        "   ",
        "rel",                           // relative to the current folder, where it exists
        ".\\rel",
        rel.substr(2),                   // "\users\…\rel": rooted, but on the current drive
        temp.path() + "\\missing",
        noExe,
        inWindows.path(),
        upper,
        roundabout,
        broken,
    };
    ASSERT_EQ(rel.substr(0, 2), "C:");
    for (const auto& folder : cases) {
        SCOPED_TRACE(folder);
        const HICON h = iconFromInstallDir(folder);
        EXPECT_EQ(h, nullptr);
        if (h) DestroyIcon(h);
    }
}

TEST_F(IconTest, EntryFallsThroughToTheSharedIcon) {
    const std::string app = temp.dir("App");
    copyFile(kPairExe, app + "\\app.exe");
    // The uninstaller's folder holds the program too, which it prefers to the uninstaller.
    const std::string unins = temp.dir("Un Dir");
    copyFile(kPairExe, unins + "\\app.exe");
    copyFile(kSingleExe, unins + "\\unins000.exe");
    // In the Windows folder only the uninstaller's own icon may be taken.
    TempDir inWindows(getEnv("windir") + "\\temp");
    copyFile(kPairExe, inWindows.path() + "\\app.exe");
    copyFile(kSingleExe, inWindows.path() + "\\unins000.exe");
    // Relative paths would find these if they were followed.
    copyFile(kSingleExe, temp.path() + "\\unins000.exe");
    copyFile(kPairExe, temp.dir("rel") + "\\app.exe");
    ScopedCurrentDir cwd(temp.path());
    const std::string gone = temp.path() + "\\gone";

    struct Case {
        const char* what;
        std::string displayIcon, installLocation, uninstallString;
        const Picture* want;  // nullptr: the shared application icon
    } cases[] = {
        {"the registration's icon comes first", app + "\\app.exe,-101", unins, "\"" + unins + "\\unins000.exe\"", &second},
        {"then the install folder", app + "\\missing.exe", app, "\"" + unins + "\\unins000.exe\"", &first},
        {"then the uninstaller's folder", "", gone, "\"" + unins + "\\unins000.exe\" /SILENT", &first},
        {"unquoted uninstaller", "", "", unins + "\\unins000.exe /S", &first},
        {"then the uninstaller itself", "", inWindows.path(), "\"" + inWindows.path() + "\\unins000.exe\" /x", &other},
        {"nothing anywhere", gone + "\\app.ico", "rel", "unins000.exe /S", nullptr},
        {"an uninstaller that is gone", "", "", "\"" + gone + "\\unins000.exe\"", nullptr},
        {"a Windows Installer registration", "", "", "MsiExec.exe /X{11111111-2222-3333-4444-555555555555}", nullptr},
        {"an empty registration", "", "", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Entry e;
        e.Name = c.what;
        e.DisplayIcon = c.displayIcon;
        e.InstallLocation = c.installLocation;
        e.UninstallString = c.uninstallString;
        const iconRes r = iconForEntry(e, 96);
        ASSERT_NE(r.h, nullptr);
        if (!c.want) {
            EXPECT_EQ(r.h, sharedIcon());
            EXPECT_FALSE(r.own);
            continue;
        }
        EXPECT_TRUE(r.own);
        EXPECT_NE(r.h, sharedIcon());
        EXPECT_EQ(takePicture(r.h), *c.want);
    }
}

// A set of entries with known sources, and the list of what each should show.
struct Scenario {
    EntryList entries;
    std::vector<HICON> expected;  // one per entry, for the reference list
    std::vector<IconHandle> owned;
};

class IconListTest : public IconTest {
protected:
    void SetUp() override {
        IconTest::SetUp();
        app = temp.dir("App");
        copyFile(kPairExe, app + "\\app.exe");
        copyFile(kSources + "\\loose.ico", app + "\\loose.ico");
        single = temp.dir("Single");
        copyFile(kSingleExe, single + "\\setup.exe");
    }

    // kinds: 'f' first, 's' second, 'o' other, 'l' loose, '-' nothing (the shared icon).
    // looseSide: the size an .ico file is loaded at for the window's DPI.
    Scenario scenario(const std::string& kinds, int looseSide = 16) {
        Scenario s;
        for (char k : kinds) {
            auto e = std::make_shared<Entry>();
            e->Name = std::string(1, k);
            e->IconIndex = 99;  // stale, from some earlier list
            switch (k) {
                case 'f': e->DisplayIcon = app + "\\app.exe,0"; break;
                case 's': e->DisplayIcon = "\"" + app + "\\app.exe\",-101"; break;
                case 'o': e->InstallLocation = single; break;
                case 'l': e->DisplayIcon = app + "\\loose.ico"; break;
                default: e->UninstallString = temp.path() + "\\gone\\unins000.exe"; break;
            }
            s.entries.push_back(e);
            if (k == '-') {
                s.expected.push_back(sharedIcon());
                continue;
            }
            const char* name = k == 'f' ? "first" : k == 's' ? "second" : k == 'o' ? "other" : "loose";
            const int side = k == 'l' ? looseSide : 16;
            s.owned.emplace_back(static_cast<HICON>(LoadImageW(
                nullptr, u16(kSources + "\\" + name + ".ico"), IMAGE_ICON, side, side, LR_LOADFROMFILE)));
            s.expected.push_back(s.owned.back().get());
        }
        return s;
    }

    // Every entry's image in `list` looks as its expected source does when put into a list
    // of the same kind (the list scales and masks both the same way).
    void expectImages(HIMAGELIST list, const Scenario& s, int side) {
        int cx = 0, cy = 0;
        ASSERT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
        EXPECT_EQ(cx, side);
        EXPECT_EQ(cy, side);
        ImageListHandle ref(ImageList_Create(side, side, ILC_COLOR32 | ILC_MASK, 32, 512));
        for (std::size_t i = 0; i < s.entries.size(); ++i) {
            SCOPED_TRACE("entry " + std::to_string(i) + " (" + s.entries[i]->Name + ")");
            const int index = ImageList_AddIcon(ref.get(), s.expected[i]);
            ASSERT_EQ(index, static_cast<int>(i));
            const Picture want = listPicture(ref.get(), index);
            ASSERT_EQ(want.width, side);
            EXPECT_EQ(listPicture(list, s.entries[i]->IconIndex), want);
        }
    }

    std::string app, single;
};

TEST_F(IconListTest, ImagesFollowTheEntryOrder) {
    for (int dpiValue : {96, 144}) {
        // An .ico file is loaded at the size for the DPI the list is built for.
        const Scenario s = scenario("fsol-lofs-ffoss-l", dpiValue > 120 ? 20 : 16);
        for (int workers : {1, 8}) {
            SCOPED_TRACE("dpi " + std::to_string(dpiValue) + ", " + std::to_string(workers) + " workers");
            for (const auto& e : s.entries) e->IconIndex = 99;
            ImageListHandle list(buildIconListFor(s.entries, dpiValue, workers));
            ASSERT_TRUE(list);
            // Every entry has an icon, the shared one at worst; each icon of its own is a
            // new image, added in entry order.
            const int count = ImageList_GetImageCount(list.get());
            int previous = -1;
            for (const auto& e : s.entries) {
                EXPECT_GE(e->IconIndex, 0) << e->Name;
                EXPECT_LT(e->IconIndex, count) << e->Name;
                if (e->Name == "-") continue;
                EXPECT_GT(e->IconIndex, previous) << e->Name;
                previous = e->IconIndex;
            }
            expectImages(list.get(), s, dpiValue == 96 ? 16 : 30);
        }
    }
}

TEST_F(IconListTest, AnEntryWithoutAHandleKeepsIndexZero) {
    // With no worker to fill them every slot stays empty: no image is added and every
    // stale index is reset, so each row shows the list's first image.
    const Scenario s = scenario("fs-");
    ImageListHandle list(buildIconListFor(s.entries, 96, 0));
    ASSERT_TRUE(list);
    EXPECT_EQ(ImageList_GetImageCount(list.get()), 0);
    for (const auto& e : s.entries) EXPECT_EQ(e->IconIndex, 0) << e->Name;
}

TEST_F(IconListTest, RebuildReplacesTheListAndKeepsTheSharedIcon) {
    const HICON shared = sharedIcon();
    const Picture sharedBefore = pictureOf(shared);
    ASSERT_FALSE(sharedBefore.empty());

    Scenario s = scenario("-f-s");
    ImageListHandle firstList(buildIconListFor(s.entries, 96, 8));
    expectImages(firstList.get(), s, 16);
    firstList.reset();

    // A rescan in another order, built the way the window builds it: from allEntries at
    // the window's DPI.
    Scenario again = scenario("s--lf", 20);
    ScopedDpi d(144);
    allEntries = again.entries;
    ImageListHandle secondList(buildIconList());
    allEntries.clear();
    ASSERT_TRUE(secondList);
    expectImages(secondList.get(), again, 30);

    // The shared icon was never destroyed: still the same handle, still drawable. (Wine
    // reports success for DestroyIcon on a shared icon but keeps it, so under Wine this
    // guards against a handle that changes rather than against the DestroyIcon call.)
    EXPECT_EQ(sharedIcon(), shared);
    EXPECT_EQ(pictureOf(shared), sharedBefore);
}

}  // namespace
