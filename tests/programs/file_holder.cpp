// Holds a file open the way a running program holds its own files: readers may share it,
// nobody may write, rename or delete it. Tests use it to lock a file from another process.
//
//   file_holder <file> <ready event> <release event>
//
// Opens the file (exit 2 when it cannot), signals the named ready event, then keeps the
// file open until the named release event is signalled or a minute has passed, whichever
// comes first, and exits 0. Plain Win32 only.
#include <windows.h>
#include <shellapi.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 4) return 87;
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, argv[3]);
    HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE || !release) return 2;
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
    if (!ready) return 3;
    SetEvent(ready);
    WaitForSingleObject(release, 60000);
    CloseHandle(file);
    return 0;
}
