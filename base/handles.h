// Move-only owners for Win32 handles: every handle is closed by the scope that opened it.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <utility>

// The empty value of a handle type: null for most, INVALID_HANDLE_VALUE for find and file
// handles. A function, because a cast pointer cannot be a template argument.
template <typename T>
constexpr T nullHandle() {
    return T{};
}
inline HANDLE invalidHandle() { return INVALID_HANDLE_VALUE; }

template <typename T, auto Close, auto Invalid = &nullHandle<T>>
class Owned {
public:
    Owned() = default;
    explicit Owned(T h) : h_(h) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Owned(Owned&& o) noexcept : h_(std::exchange(o.h_, Invalid())) {}
    Owned& operator=(Owned&& o) noexcept {
        if (this != &o) reset(std::exchange(o.h_, Invalid()));
        return *this;
    }
    ~Owned() { reset(); }

    T get() const { return h_; }
    explicit operator bool() const { return h_ != Invalid(); }
    // For out-parameters: closes what is held and hands out the slot.
    T* put() {
        reset();
        return &h_;
    }
    T release() { return std::exchange(h_, Invalid()); }
    void reset(T h = Invalid()) {
        if (h_ != Invalid()) Close(h_);
        h_ = h;
    }

private:
    T h_ = Invalid();
};

namespace handles_detail {
inline void closeKey(HKEY h) { RegCloseKey(h); }
inline void closeHandle(HANDLE h) { CloseHandle(h); }
inline void closeIcon(HICON h) { DestroyIcon(h); }
inline void closeFont(HFONT h) { DeleteObject(h); }
inline void closeImageList(HIMAGELIST h) { ImageList_Destroy(h); }
inline void closeMenu(HMENU h) { DestroyMenu(h); }
inline void closeFind(HANDLE h) { FindClose(h); }
inline void closeWindow(HWND h) { DestroyWindow(h); }
}  // namespace handles_detail

using KeyHandle = Owned<HKEY, handles_detail::closeKey>;
// A process or thread handle is empty at null.
using ProcessHandle = Owned<HANDLE, handles_detail::closeHandle>;
using IconHandle = Owned<HICON, handles_detail::closeIcon>;
using FontHandle = Owned<HFONT, handles_detail::closeFont>;
using ImageListHandle = Owned<HIMAGELIST, handles_detail::closeImageList>;
using MenuHandle = Owned<HMENU, handles_detail::closeMenu>;
using WindowHandle = Owned<HWND, handles_detail::closeWindow>;
// A find handle, like a file handle, is empty at INVALID_HANDLE_VALUE.
using FindHandle = Owned<HANDLE, handles_detail::closeFind, invalidHandle>;
using FileHandle = Owned<HANDLE, handles_detail::closeHandle, invalidHandle>;
