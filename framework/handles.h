// One small non-copyable owner per handle kind, all from one template. The owner closes what it
// holds when it goes out of scope; Release() hands the handle over without closing it.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <utility>

template <typename T, typename Traits>
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(T value) : value_(value) {}
    ~UniqueHandle() { Reset(); }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : value_(other.Release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }

    T Get() const { return value_; }
    bool IsValid() const { return Traits::IsValid(value_); }
    explicit operator bool() const { return IsValid(); }
    T Release() { return std::exchange(value_, Traits::Empty()); }
    void Reset(T value = Traits::Empty()) {
        if (Traits::IsValid(value_)) Traits::Close(value_);
        value_ = value;
    }
    // For APIs that fill a handle through a pointer; closes what was held before.
    T* Put() {
        Reset();
        return &value_;
    }

private:
    T value_ = Traits::Empty();
};

// Files and processes: both NULL and INVALID_HANDLE_VALUE mean "no handle".
struct KernelHandleTraits {
    static HANDLE Empty() { return nullptr; }
    static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { CloseHandle(h); }
};
using UniqueKernelHandle = UniqueHandle<HANDLE, KernelHandleTraits>;

struct FindHandleTraits {
    static HANDLE Empty() { return INVALID_HANDLE_VALUE; }
    static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { FindClose(h); }
};
using UniqueFindHandle = UniqueHandle<HANDLE, FindHandleTraits>;

struct RegKeyTraits {
    static HKEY Empty() { return nullptr; }
    static bool IsValid(HKEY k) { return k != nullptr; }
    static void Close(HKEY k) { RegCloseKey(k); }
};
using UniqueRegKey = UniqueHandle<HKEY, RegKeyTraits>;

struct ModuleTraits {
    static HMODULE Empty() { return nullptr; }
    static bool IsValid(HMODULE m) { return m != nullptr; }
    static void Close(HMODULE m) { FreeLibrary(m); }
};
using UniqueModule = UniqueHandle<HMODULE, ModuleTraits>;

struct GdiObjectTraits {
    static HGDIOBJ Empty() { return nullptr; }
    static bool IsValid(HGDIOBJ o) { return o != nullptr; }
    static void Close(HGDIOBJ o) { DeleteObject(o); }
};
using UniqueGdiObject = UniqueHandle<HGDIOBJ, GdiObjectTraits>;

// Bitmaps come in two kinds: UniqueBitmap owns one and deletes it; BorrowedBitmap only names one
// that somebody else owns and deletes (a control that shows a dialog's bitmap).
struct BitmapTraits {
    static HBITMAP Empty() { return nullptr; }
    static bool IsValid(HBITMAP b) { return b != nullptr; }
    static void Close(HBITMAP b) { DeleteObject(b); }
};
using UniqueBitmap = UniqueHandle<HBITMAP, BitmapTraits>;

class BorrowedBitmap {
public:
    BorrowedBitmap() = default;
    explicit BorrowedBitmap(HBITMAP bitmap) : bitmap_(bitmap) {}
    HBITMAP Get() const { return bitmap_; }
    explicit operator bool() const { return bitmap_ != nullptr; }

private:
    HBITMAP bitmap_ = nullptr;
};

// A cursor or icon made by the program (CopyIcon, CreateIconIndirect). Never for the shared ones
// LoadCursor(nullptr, ...) hands out: those belong to the system and must not be destroyed.
struct CursorTraits {
    static HCURSOR Empty() { return nullptr; }
    static bool IsValid(HCURSOR c) { return c != nullptr; }
    static void Close(HCURSOR c) { DestroyCursor(c); }
};
using UniqueCursor = UniqueHandle<HCURSOR, CursorTraits>;

// A window the holder created and destroys (from the thread that made it). A window its owner
// already took down with it is left alone.
struct WindowTraits {
    static HWND Empty() { return nullptr; }
    static bool IsValid(HWND w) { return w != nullptr; }
    static void Close(HWND w) {
        if (IsWindow(w)) DestroyWindow(w);
    }
};
using UniqueWindow = UniqueHandle<HWND, WindowTraits>;

struct GlobalMemoryTraits {
    static HGLOBAL Empty() { return nullptr; }
    static bool IsValid(HGLOBAL g) { return g != nullptr; }
    static void Close(HGLOBAL g) { GlobalFree(g); }
};
using UniqueGlobalMemory = UniqueHandle<HGLOBAL, GlobalMemoryTraits>;

// A COM interface pointer that is released with the owner.
template <typename I>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { Reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    I* Get() const { return ptr_; }
    I* operator->() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }
    I** Put() {
        Reset();
        return &ptr_;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }
    void Reset() {
        if (ptr_) ptr_->Release();
        ptr_ = nullptr;
    }

private:
    I* ptr_ = nullptr;
};

// COM initialised for the lifetime of the object, on this thread.
class ComInitializer {
public:
    ComInitializer() : hr_(CoInitialize(nullptr)) {}
    ~ComInitializer() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    ComInitializer(const ComInitializer&) = delete;
    ComInitializer& operator=(const ComInitializer&) = delete;
    bool Succeeded() const { return SUCCEEDED(hr_); }

private:
    HRESULT hr_;
};
