// Quillmore.exe's resources as Windows reads them: icon group, version and manifest.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "app/main_window.h"
#include "base/text.h"

namespace {

// For example, "/b/Quillmore.exe" becomes "Z:\b\Quillmore.exe". Each byte is widened alone, so the
// path must be plain ASCII.
std::wstring exePath() {
    // QLM_EXE is the Linux path of the build's Quillmore.exe; Wine maps / to drive Z:.
    std::wstring p = L"Z:";
    for (char c : std::string(QLM_EXE)) p += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    return p;
}

class Resources : public testing::Test {
protected:
    void SetUp() override {
        // Maps the file for its resources only, so none of its code runs.
        module = LoadLibraryExW(exePath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module, nullptr) << GetLastError();
    }
    void TearDown() override { FreeLibrary(module); }

    // Returns an empty view when the resource is missing. The view points into the mapped module
    // and is valid only until TearDown frees it.
    std::string_view resource(const wchar_t* type, int id) {
        HRSRC r = FindResourceW(module, MAKEINTRESOURCEW(id), type);
        if (!r) return {};
        return {static_cast<const char*>(LockResource(LoadResource(module, r))), SizeofResource(module, r)};
    }
    HMODULE module = nullptr;
};

#pragma pack(push, 2)
// Matches the 14-byte icon-group directory entry on disk. Packing to 2 keeps the DWORD at offset 8
// with no padding.
struct GroupIconEntry {
    BYTE width, height, colors, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

}  // namespace

TEST_F(Resources, IconGroupHoldsSevenThirtyTwoBitImages) {
    const std::string_view group = resource(RT_GROUP_ICON, 1);
    ASSERT_GE(group.size(), 6u);
    // The 6-byte header holds reserved, type and count words, so the count is at offset 4. Seven
    // entries make 6 + 14 × 7 = 104 bytes.
    const WORD count = *reinterpret_cast<const WORD*>(group.data() + 4);
    ASSERT_EQ(count, 7);
    ASSERT_EQ(group.size(), 6u + 14u * count);
    const int sizes[] = {256, 128, 64, 48, 32, 24, 16};
    for (int i = 0; i < count; ++i) {
        GroupIconEntry e;
        memcpy(&e, group.data() + 6 + 14 * i, sizeof(e));
        // A width byte cannot hold 256, so 0 stands for it. Entries are expected from largest to
        // smallest.
        EXPECT_EQ(e.width == 0 ? 256 : e.width, sizes[i]);
        EXPECT_EQ(e.bitCount, 32);
    }

    for (int size : {32, 16, 48}) {
        HICON icon = loadResIcon(module, 1, size);
        ASSERT_NE(icon, nullptr) << size;
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bm{};
        GetObjectW(info.hbmColor, sizeof(bm), &bm);
        EXPECT_EQ(bm.bmWidth, size);
        // GetIconInfo hands its bitmaps to the caller, so both are deleted.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
}

TEST_F(Resources, MissingIconFallsBackAndMayBeNone) {
    EXPECT_EQ(loadResIcon(module, 77, 32), nullptr);
}

TEST_F(Resources, VersionResource) {
    const std::string_view ver = resource(RT_VERSION, 1);
    ASSERT_FALSE(ver.empty());
    std::string copy(ver);  // VerQueryValueW may write into its buffer
    void* block = copy.data();

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(block, L"\\", reinterpret_cast<void**>(&fixed), &len));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00040000u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010002u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00040000u);

    struct {
        WORD lang, codepage;
    }* tr = nullptr;
    ASSERT_TRUE(VerQueryValueW(block, L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&tr), &len));
    wchar_t prefix[64];
    // The string table's path is the language and code page as eight hex digits.
    swprintf(prefix, 64, L"\\StringFileInfo\\%04x%04x\\", tr->lang, tr->codepage);

    const std::pair<const wchar_t*, const char*> strings[] = {
        {L"FileDescription", "Quillmore - minimal uninstaller"},
        {L"FileVersion", "1.2.4"},
        {L"ProductName", "Quillmore"},
        {L"ProductVersion", "1.2.4"},
    };
    for (const auto& [key, want] : strings) {
        wchar_t* value = nullptr;
        ASSERT_TRUE(VerQueryValueW(block, (std::wstring(prefix) + key).c_str(), reinterpret_cast<void**>(&value), &len))
            << fromWide(key);
        EXPECT_EQ(fromWide(value), want);
    }
}

TEST_F(Resources, ManifestDeclaresSystemsDpiLevelAndCommonControls) {
    // Type 24 is RT_MANIFEST. The checks are substring searches, so attribute order and quoting
    // must match exactly.
    const std::string manifest(resource(MAKEINTRESOURCEW(24), 1));
    ASSERT_FALSE(manifest.empty());
    for (const char* needle : {
             "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
             "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
             ">true</dpiAware>", ">permonitorv2,system</dpiAwareness>",
             "level=\"asInvoker\" uiAccess=\"false\"", "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""})
        EXPECT_NE(manifest.find(needle), std::string::npos) << needle;
}
